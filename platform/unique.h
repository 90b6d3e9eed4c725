#ifndef PLATFORM_UNIQUE_H_
#define PLATFORM_UNIQUE_H_

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/fs.h"

/// Owners of a descriptor and of a stdio stream: whatever path a function leaves by, what
/// it opened is closed once. Release hands the resource on to a caller that keeps it.
namespace platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) close_fd(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct StreamCloser {
  void operator()(std::FILE* fp) const {
    if (fp) std::fclose(fp);
  }
};
/// A stream closed with fclose at the end of its owner; a caller that must see the
/// result of the close (a write-back) calls close_stream instead.
using UniqueFile = std::unique_ptr<std::FILE, StreamCloser>;

/// Closes the stream now and returns fclose's result (0, or EOF with errno set).
inline int close_stream(UniqueFile& fp) {
  std::FILE* f = fp.release();
  return f ? std::fclose(f) : 0;
}

}  // namespace platform

#endif  // PLATFORM_UNIQUE_H_

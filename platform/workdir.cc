/*
 * Asks the system for the working directory and for a descriptor's state, and replaces a
 * descriptor by /dev/null under the same number.
 */
#include "platform/workdir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

bool working_directory(std::string* out, std::string* err) {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) {
      *out = buf.data();
      return true;
    }
    // A deep directory is no failure: only an answer the system cannot give is.
    if (errno != ERANGE || buf.size() >= (1u << 20)) break;
    // Doubles from 4096 up to 1048576 bytes, at most eight times, before ERANGE counts as a
    // failure.
    buf.resize(buf.size() * 2);
  }
  if (err) *err = std::strerror(errno);
  return false;
}

bool descriptor_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

void park_on_null(int fd) {
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    ::close(fd);
    return;
  }
  // If fd was closed already, open may return that very number; closing null_fd would then undo
  // the work, so only its close-on-exec flag is cleared.
  if (null_fd != fd) {
    ::dup2(null_fd, fd);
    ::close(null_fd);
  } else {
    ::fcntl(fd, F_SETFD, 0);
  }
}

}  // namespace platform

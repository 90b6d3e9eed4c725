/*
 * Opens files as stdio streams by two routes: open_stream wraps its descriptor with fd_stream,
 * while open_read_stream uses plain fdopen and so keeps a descriptor that stream_fd can return.
 * The read route first consults the failure armed by fail_next_read_open.
 */
#include <errno.h>
#include <fcntl.h>

#include <cstring>

#include "platform/fs.h"
#include "platform/stream.h"

namespace platform {

int open_flags_of(const char* mode) {
  // The plus may stand anywhere after the letter, so "r+b" and "rb+" both give O_RDWR.
  bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r': return plus ? O_RDWR : O_RDONLY;
    case 'w': return (plus ? O_RDWR : O_WRONLY) | O_CREAT;
    case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return -1;
  }
}

std::FILE* open_stream(const std::string& path, const char* mode, int* fd_out, std::string* err) {
  int flags = open_flags_of(mode);
  if (flags < 0) {
    errno = EINVAL;
    if (err) *err = errno_text(EINVAL);
    return nullptr;
  }
  if (mode[0] == 'w') flags |= O_TRUNC;
  int fd = open_fd(path, flags | O_CLOEXEC, err);
  if (fd < 0) return nullptr;
  std::FILE* f = fd_stream(fd, mode);
  if (!f) {
    // Saved because closing the descriptor may change errno, which the caller is to see as
    // fd_stream left it.
    int e = errno;
    close_fd(fd);
    errno = e;
    if (err) *err = errno_text(e);
    return nullptr;
  }
  if (fd_out) *fd_out = fd;
  return f;
}

namespace {
std::string failing_read_path;
int failing_read_errno = 0;
}  // namespace

std::FILE* open_read_stream(const std::string& path, std::string* err) {
  if (!failing_read_path.empty() && path == failing_read_path) {
    // Disarmed before failing, so one call fails and the next goes through; opening a different
    // path leaves the hook armed.
    failing_read_path.clear();
    errno = failing_read_errno;
    if (err) *err = errno_text(errno);
    return nullptr;
  }
  int fd = open_regular(path, O_RDONLY, err);
  if (fd < 0) return nullptr;
  std::FILE* fp = ::fdopen(fd, "r");
  if (!fp) {
    const int e = errno;
    close_fd(fd);
    errno = e;
    if (err) *err = errno_text(e);
  }
  return fp;
}

void fail_next_read_open(const std::string& path, int err_no) {
  failing_read_path = path;
  failing_read_errno = err_no;
}

bool seek_stream(std::FILE* fp, int64_t offset) { return ::fseeko(fp, static_cast<off_t>(offset), SEEK_SET) == 0; }

int stream_fd(std::FILE* fp) { return ::fileno(fp); }

}  // namespace platform

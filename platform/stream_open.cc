#include <errno.h>
#include <fcntl.h>

#include <cstring>

#include "platform/fs.h"
#include "platform/stream.h"

namespace platform {

std::FILE* open_stream(const std::string& path, const char* mode, int* fd_out, std::string* err) {
  int flags;
  bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      flags = plus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      errno = EINVAL;
      if (err) *err = errno_text(EINVAL);
      return nullptr;
  }
  int fd = open_fd(path, flags | O_CLOEXEC, err);
  if (fd < 0) return nullptr;
  std::FILE* f = fd_stream(fd, mode);
  if (!f) {
    int e = errno;
    close_fd(fd);
    errno = e;
    if (err) *err = errno_text(e);
    return nullptr;
  }
  if (fd_out) *fd_out = fd;
  return f;
}

}  // namespace platform

#include <errno.h>
#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#include "platform/env.h"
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

bool arm_test_write_fault() {
  // Only once per process, so that a test can see a failed write followed by one that works.
  static bool armed_before = false;
  if (armed_before) return false;
  std::optional<std::string> v = get_env("ZELK_TEST_WRITE_FAULT");
  if (!v || v->empty()) return false;
  char* end = nullptr;
  long long n = std::strtoll(v->c_str(), &end, 10);
  if (*end != '\0' || n < 0) return false;
  armed_before = true;
  set_write_fault(n);
  return true;
}

}  // namespace platform

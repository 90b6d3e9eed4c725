/*
 * Builds a FILE* over a heap-allocated Cookie that holds the descriptor, with fopencookie routing
 * stdio's reads, writes, seeks and close to the callbacks here. Closing the stream closes the
 * descriptor and frees the Cookie, so neither may be used after fclose.
 */
#include "platform/stream.h"

#include <errno.h>
#include <unistd.h>

#include <string>

#include "platform/fs.h"

namespace platform {
namespace {

struct Cookie {
  int fd;
};

ssize_t cookie_read(void* c, char* buf, size_t len) {
  return read_some(static_cast<Cookie*>(c)->fd, buf, len, nullptr);
}

ssize_t cookie_write(void* c, const char* buf, size_t len) {
  std::string err;
  // 0, not -1: stdio takes a negative count as a huge one and reads past the caller's data.
  if (!write_all(static_cast<Cookie*>(c)->fd, buf, len, &err)) return 0;
  return static_cast<ssize_t>(len);
}

int cookie_seek(void* c, off64_t* pos, int whence) {
  int64_t r = seek_fd(static_cast<Cookie*>(c)->fd, *pos, whence);
  if (r < 0) return -1;
  *pos = r;
  return 0;
}

int cookie_close(void* c) {
  Cookie* k = static_cast<Cookie*>(c);
  int r = ::close(k->fd);
  delete k;
  return r;
}

}  // namespace

std::FILE* fd_stream(int fd, const char* mode) {
  if (fd < 0) {
    errno = EBADF;
    return nullptr;
  }
  Cookie* k = new Cookie{fd};
  cookie_io_functions_t io{cookie_read, cookie_write, cookie_seek, cookie_close};
  std::FILE* f = ::fopencookie(k, mode, io);
  if (!f) {
    // No stream took over the descriptor, so only the Cookie is freed; fd stays with the caller,
    // and open_stream closes it.
    delete k;
    return nullptr;
  }
  return f;
}

}  // namespace platform

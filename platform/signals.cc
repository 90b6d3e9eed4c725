/*
 * Sets what signals do and wraps the system calls that handlers need. Those that return save errno
 * and put it back, because the interrupted code may be about to read it.
 */
#include "platform/signals.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace platform {

void catch_signal(int sig, SignalHandler handler) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ::sigaction(sig, &sa, nullptr);
}

void ignore_signal(int sig) { ::signal(sig, SIG_IGN); }

void handler_write(int fd, const char* text) {
  int saved = errno;
  size_t n = std::strlen(text);
  // A write may take only part of the text, so the rest is sent again from where it stopped.
  while (n > 0) {
    ssize_t w = ::write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    text += w;
    n -= static_cast<size_t>(w);
  }
  errno = saved;
}

bool handler_path_missing(const char* path) {
  int saved = errno;
  bool missing = ::access(path, F_OK) != 0 && errno == ENOENT;
  errno = saved;
  return missing;
}

void handler_remove(const char* path) {
  int saved = errno;
  ::unlink(path);
  errno = saved;
}

void handler_exit(int status) { ::_exit(status); }

}  // namespace platform

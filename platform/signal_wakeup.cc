#include "platform/signal_wakeup.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {
int wake_fds[2] = {-1, -1};
}  // namespace

bool signal_wakeup_init() {
  if (wake_fds[0] >= 0) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wake_fds[0] = fds[0];
  wake_fds[1] = fds[1];
  return true;
}

int signal_wakeup_fd() { return wake_fds[0]; }

void signal_wakeup_notify() {
  if (wake_fds[1] < 0) return;
  int saved = errno;
  char c = 1;
  // A full pipe already holds a wake-up; nothing is lost by dropping this one.
  ssize_t n = ::write(wake_fds[1], &c, 1);
  (void)n;
  errno = saved;
}

void signal_wakeup_drain() {
  if (wake_fds[0] < 0) return;
  char buf[64];
  while (::read(wake_fds[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace platform

#include "platform/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/signal_wakeup.h"

namespace platform {

namespace {

// Kept in plain statics so that a signal handler can put the modes back.
termios saved_modes;
volatile sig_atomic_t saved_fd = -1;
termios user_modes;
bool have_user_modes = false;

int cc_value(const termios& t, int index) {
  cc_t c = t.c_cc[index];
  if (c == _POSIX_VDISABLE) return -1;
  return c;
}

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

bool terminal_chars(int fd, TermChars* chars) {
  termios t;
  if (!is_terminal(fd) || ::tcgetattr(fd, &t) != 0) return false;
  chars->erase = cc_value(t, VERASE);
  chars->kill = cc_value(t, VKILL);
  chars->werase = cc_value(t, VWERASE);
  chars->eof = cc_value(t, VEOF);
  chars->reprint = cc_value(t, VREPRINT);
  chars->lnext = cc_value(t, VLNEXT);
  return true;
}

void remember_terminal_modes(int fd) {
  have_user_modes = is_terminal(fd) && ::tcgetattr(fd, &user_modes) == 0;
}

RawMode::RawMode(int fd) {
  // Under a guard already in force (a prompt answered while a line is being edited) the
  // terminal is raw already, and only the outer guard may put the user's modes back.
  if (saved_fd >= 0) return;
  termios t;
  if (!is_terminal(fd) || ::tcgetattr(fd, &t) != 0) return;
  // A child that crashed or misbehaved may have left the terminal raw; what is put back
  // afterwards is then the user's own modes, not the child's leftovers.
  if (have_user_modes && (t.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO)) t = user_modes;
  saved_modes = t;
  saved_fd = fd;
  termios raw = t;
  // Signals stay on so that an interrupt still reaches zelk's handler; IEXTEN goes so
  // that the literal-next key reaches the editor.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSADRAIN, &raw) == 0) active_ = true;
  else saved_fd = -1;
}

RawMode::~RawMode() {
  if (active_) restore_terminal();
}

void restore_terminal() {
  int fd = saved_fd;
  if (fd < 0) return;
  ::tcsetattr(fd, TCSADRAIN, &saved_modes);
  saved_fd = -1;
}

namespace {
ByteSource byte_source = nullptr;
}  // namespace

void set_byte_source(ByteSource source) { byte_source = source; }

bool keys_from_terminal(int fd) { return byte_source != nullptr || is_terminal(fd); }

int read_byte(int fd) {
  if (byte_source) return byte_source(fd);
  int wake = signal_wakeup_fd();
  if (wake >= 0) {
    // A signal that came just before the wait has left a byte in the wake-up pipe.
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) return errno == EINTR ? -2 : -1;
    if (p[1].revents & POLLIN) {
      signal_wakeup_drain();
      return -2;
    }
  }
  unsigned char c;
  ssize_t n = ::read(fd, &c, 1);
  if (n == 1) return c;
  if (n < 0 && errno == EINTR) return -2;
  return -1;
}

bool byte_ready(int fd, int wait_ms) {
  if (byte_source) return true;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, wait_ms) > 0;
}

bool echoes_control_keys(int fd) {
  termios t;
  if (!is_terminal(fd) || ::tcgetattr(fd, &t) != 0) return false;
  return (t.c_lflag & (ECHO | ECHOCTL)) == (ECHO | ECHOCTL);
}

bool window_size(int fd, int* rows, int* cols) {
  winsize ws;
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  *rows = ws.ws_row;
  *cols = ws.ws_col;
  return true;
}

}  // namespace platform

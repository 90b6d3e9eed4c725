/*
 * Drives a serial line through termios, ioctl and poll. A descriptor is opened non-blocking and
 * then configured raw; reads return at once with what is there, and writes wait in poll when the
 * queue is full. Both rely on the non-blocking mode set at opening. Modem-line requests tolerate
 * devices that have no such lines, which lets a pseudo-terminal from open_pty stand in for a real
 * port.
 */
#include "platform/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace platform {
namespace {

// B0 marks a rate that is known but cannot be set. It must not reach termios, where it means hang
// up.
struct Rate {
  int bps;
  speed_t code;
};

// Rates without a termios code on Linux (1800 has one; 2000, 3600 and 7200 do not) map
// to nothing and leave the device at its speed, as an unaccepted speed does.
const Rate kRates[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2000, B0},
    {2400, B2400}, {3600, B0},      {4800, B4800},   {7200, B0},      {9600, B9600},
    {19200, B19200}, {38400, B38400},
};

// Reads errno, so call it before any close or other call that may change it.
void set_err(std::string* err, const std::string& what) {
  if (err) *err = what + ": " + std::strerror(errno);
}

bool no_modem_lines(int e) { return e == ENOTTY || e == EINVAL || e == ENOTSUP || e == EIO; }

}  // namespace

bool serial_speed_supported(int bps) {
  for (const Rate& r : kRates)
    if (r.bps == bps) return true;
  return false;
}

bool serial_speed_settable(int bps) {
  for (const Rate& r : kRates)
    if (r.bps == bps) return r.code != B0;
  return false;
}

// O_NONBLOCK also keeps the open itself from waiting for a carrier signal.
int serial_open(const std::string& path, std::string* err) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && err) *err = std::strerror(errno);
  return fd;
}

bool serial_configure(int fd, int bps, bool xonxoff, std::string* err) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) {
    set_err(err, "tcgetattr");
    return false;
  }
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
  // CLOCAL ignores the carrier line, so a device without one still works; HUPCL drops the modem
  // lines at the last close.
  t.c_cflag |= CS8 | CREAD | HUPCL | CLOCAL | CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (xonxoff) {
    t.c_iflag |= IXON | IXOFF;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
  }
  // With both at 0 a read never waits for bytes, and an empty queue reads as 0.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  // When no settable rate matches, t keeps the speed tcgetattr found: 7200 and 0 both leave it
  // alone.
  for (const Rate& r : kRates) {
    if (r.bps == bps && r.code != B0) {
      cfsetispeed(&t, r.code);
      cfsetospeed(&t, r.code);
    }
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    set_err(err, "tcsetattr");
    return false;
  }
  return true;
}

bool serial_set_dtr(int fd, bool on, std::string* err) {
  int bits = TIOCM_DTR;
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0 && !no_modem_lines(errno)) {
    set_err(err, "DTR");
    return false;
  }
  return true;
}

bool serial_break(int fd, int ms, std::string* err) {
  if (ioctl(fd, TIOCSBRK, 0) != 0) {
    if (!no_modem_lines(errno)) {
      set_err(err, "break");
      return false;
    }
    clock().sleep_ms(ms);  // no break on this device: keep the line quiet as long
    return true;
  }
  clock().sleep_ms(ms);
  ioctl(fd, TIOCCBRK, 0);
  return true;
}

int wait_readable(int fd, int timeout_ms) {
  struct pollfd p{fd, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) return 0;  // the caller rechecks its own deadline
    if (r < 0) return -1;
    // Tested before plain readability, so 2 is returned even when data is waiting as well.
    if (r > 0 && (p.revents & (POLLHUP | POLLERR))) return 2;
    return r > 0 ? 1 : 0;
  }
}

// Returns 0 both for an empty read and for EAGAIN, so callers should wait with wait_readable
// instead of looping on it.
ssize_t serial_read(int fd, void* buf, size_t len, std::string* err) {
  for (;;) {
    ssize_t n = ::read(fd, buf, len);
    if (n > 0) return n;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    set_err(err, "read");
    return -1;
  }
}

bool serial_write(int fd, const void* data, size_t len, std::string* err) {
  const char* p = static_cast<const char*>(data);
  // A line held up for this long (CTS never raised, a peer that stopped reading) is dead.
  constexpr int kStalledMs = 30000;
  // Counts 1000 for each poll since the last progress. After 30 polls in a row without a byte
  // accepted it reaches 30000, and the next refusal fails the write; any accepted byte resets it.
  int stalled_ms = 0;
  while (len > 0) {
    ssize_t n = ::write(fd, p, len);
    if (n > 0) {
      p += n;
      len -= static_cast<size_t>(n);
      stalled_ms = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (stalled_ms >= kStalledMs) {
        if (err) *err = "write: the line accepts no more output";
        return false;
      }
      struct pollfd q{fd, POLLOUT, 0};
      ::poll(&q, 1, 1000);
      stalled_ms += 1000;
      continue;
    }
    set_err(err, "write");
    return false;
  }
  return true;
}

void serial_close(int fd) {
  if (fd >= 0) ::close(fd);
}

// When the ioctl is refused, c goes back with its default zeros, so zero can also mean "not
// counted".
SerialCounters serial_counters(int fd) {
  SerialCounters c;
  struct serial_icounter_struct ic;
  std::memset(&ic, 0, sizeof ic);
  if (ioctl(fd, TIOCGICOUNT, &ic) == 0) {
    c.buffer_overflows = ic.buf_overrun;
    c.overruns = ic.overrun;
    c.breaks = ic.brk;
    c.framing = ic.frame;
    c.parity = ic.parity;
  }
  return c;
}

// The outputs are set only on success, and the caller then owns both descriptors. Each failure
// path records the error first and then closes the master.
bool open_pty(int* master, std::string* slave_name, int* slave_fd, std::string* err) {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
    set_err(err, "pty");
    if (m >= 0) ::close(m);
    return false;
  }
  char name[128];
  if (ptsname_r(m, name, sizeof name) != 0) {
    set_err(err, "ptsname");
    ::close(m);
    return false;
  }
  int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s < 0) {
    set_err(err, name);
    ::close(m);
    return false;
  }
  struct termios t;
  if (tcgetattr(s, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
  }
  // F_SETFL replaces the status flags, so the old ones are read and kept. The slave stays
  // blocking.
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  *master = m;
  *slave_name = name;
  *slave_fd = s;
  return true;
}

}  // namespace platform

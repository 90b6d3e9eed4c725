#include "transfer/serial.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/port_lock.h"
#include "platform/serial.h"
#include "sitecfg/log.h"

namespace trask {

using sitecfg::log_message;

namespace {

// The longest nap while the rest of a message arrives, in byte times: as long as a
// 64-byte packet takes, so a large packet on a line faster than its setting (a pty)
// waits no longer than a small one.
constexpr int kNapBytes = 70;

Line* installed = nullptr;
SerialLine serial_port;

}  // namespace

Line* current_line() { return installed; }
void set_line(Line* line) { installed = line; }

std::string device_path(const std::string& device, std::string* err) {
  if (!device.empty() && device[0] == '/') return device;
  if (device.size() > 3 && (device[0] == 'C' || device[0] == 'c') && (device[1] == 'O' || device[1] == 'o') &&
      (device[2] == 'M' || device[2] == 'm')) {
    const char* digits = device.c_str() + 3;
    char* end = nullptr;
    long n = std::strtol(digits, &end, 10);
    if (end != digits && *end == '\0' && n >= 1 && n <= 256) return "/dev/ttyS" + std::to_string(n - 1);
  }
  if (err) *err = "not a COMn port or a device path";
  return "";
}

int break_ms(int n, int bps) {
  if (n < 0) return -n;
  // A speed text that was no number would divide by zero; count it as the fastest rate.
  int32_t speed = bps > 0 ? bps : 38400;
  return static_cast<int>(static_cast<int32_t>(38400 / speed) * n / 4 + 1);
}

int openline(const char* device, const char* speed) {
  std::string err;
  std::string path = device_path(device, &err);
  int number = 0;
  if (std::sscanf(device, "%*1[Cc]%*1[Oo]%*1[Mm]%d", &number) != 1) number = 0;
  log_message(3, "openline: %s(%d), %s", device, number, speed);
  if (path.empty()) {
    log_message(0, "openline: %s: %s", device, err.c_str());
    std::fprintf(stderr, "openline: %s: %s\n", device, err.c_str());
    return 1;
  }
  log_message(4, "select_port: %d (%s)", number, number ? ("com" + std::to_string(number)).c_str() : path.c_str());
  if (serial_port.is_open()) serial_port.dropline();
  if (!serial_port.open(path, speed, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  set_line(&serial_port);
  return 0;
}

int sread(char* buf, int count, int timeout_s) {
  if (!installed) {
    platform::clock().sleep_ms(static_cast<int64_t>(timeout_s) * 1000);
    return 0;
  }
  return installed->sread(buf, count, timeout_s);
}

int sbuffered() { return installed ? installed->buffered() : 0; }

int linewrite(const char* data, int count) { return installed ? installed->linewrite(data, count) : count; }

void ssendbrk(int n) {
  if (installed) installed->ssendbrk(n);
}

void linespeed(const char* speed) {
  if (installed) installed->linespeed(speed);
}

void dropline() {
  if (installed) installed->dropline();
}

SerialLine::~SerialLine() {
  if (fd_ >= 0) {
    platform::serial_close(fd_);
    if (locked_) platform::unlock_port(path_);
  }
  if (log_fd_ >= 0) platform::close_fd(log_fd_);
}

bool SerialLine::open(const std::string& path, const char* speed, std::string* err) {
  path_ = path;
  speed_ = std::atoi(speed);
  std::string lock_err;
  if (!platform::lock_port(path, &lock_err)) {
    *err = "Can't lock " + path + ": " + lock_err;
    return false;
  }
  locked_ = true;
  if (!port_open(speed_, err)) {
    platform::unlock_port(path);
    locked_ = false;
    return false;
  }
  port_dtr(true);
  // Recording is switched on by an empty "LineData.Log" where trask runs; never created.
  std::string ignored;
  log_fd_ = platform::open_fd("LineData.Log", O_WRONLY | O_TRUNC, &ignored);
  if (log_fd_ >= 0) log_message(15, "logging serial line data to %s", "LineData.Log");
  return true;
}

bool SerialLine::port_open(int bps, std::string* err) {
  std::string e;
  fd_ = platform::serial_open(path_, &e);
  if (fd_ < 0) {
    *err = "Can't open " + path_ + " for r/w: " + e;
    return false;
  }
  if (!platform::serial_configure(fd_, bps, false, &e)) {
    *err = "Can't set up " + path_ + ": " + e;
    platform::serial_close(fd_);
    fd_ = -1;
    return false;
  }
  dead_ = false;
  drained_ = false;
  port_speed_ = platform::serial_speed_settable(bps) ? bps : 0;
  return true;
}

void SerialLine::port_dtr(bool on) {
  std::string e;
  if (fd_ >= 0 && !platform::serial_set_dtr(fd_, on, &e)) log_message(1, "%s: %s", path_.c_str(), e.c_str());
}

bool SerialLine::fill() {
  if (fd_ < 0 || dead_) return false;
  if (rpos_ > 0 && rpos_ == rbuf_.size()) {
    rbuf_.clear();
    rpos_ = 0;
  } else if (rpos_ > 4096) {
    rbuf_.erase(0, rpos_);
    rpos_ = 0;
  }
  char chunk[4096];
  for (;;) {
    std::string e;
    ssize_t n = platform::serial_read(fd_, chunk, sizeof chunk, &e);
    if (n < 0) {
      log_message(1, "%s: %s", path_.c_str(), e.c_str());
      dead_ = true;
      return false;
    }
    if (n == 0) {
      drained_ = true;
      return true;
    }
    log_message(20, "receive_com: w=%d, n=%d", static_cast<int>(sizeof chunk), static_cast<int>(n));
    rbuf_.append(chunk, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof chunk) {
      drained_ = true;
      return true;
    }
  }
}

void SerialLine::record(int direction, const char* data, int count) {
  if (log_fd_ < 0) return;
  log_buf_.clear();
  for (int i = 0; i < count; ++i) {
    log_buf_.push_back(static_cast<char>(direction));
    log_buf_.push_back(data[i]);
  }
  std::string e;
  platform::write_all(log_fd_, log_buf_.data(), log_buf_.size(), &e);
}

int SerialLine::sread(char* buf, int count, int timeout_s) {
  platform::Clock& clk = platform::clock();
  int64_t deadline = clk.monotonic_ms() + static_cast<int64_t>(timeout_s) * 1000;
  // After a read that emptied the driver, waiting in poll() comes before reading again:
  // one call fewer per packet than asking a drained driver first.
  bool checked = false;
  for (;;) {
    int pending = static_cast<int>(rbuf_.size() - rpos_);
    if (pending < count && (!drained_ || checked)) {
      fill();
      pending = static_cast<int>(rbuf_.size() - rpos_);
    }
    log_message(20, "sread: pending=%d, wanted=%d", pending, count);
    if (pending >= count) {
      std::memcpy(buf, rbuf_.data() + rpos_, static_cast<size_t>(count));
      rpos_ += static_cast<size_t>(count);
      record(1, buf, count);
      return pending;
    }
    int64_t left = deadline - clk.monotonic_ms();
    if (fd_ < 0 || dead_) {
      // A hung-up line keeps its timing (the callers' timers count on it) without spinning.
      if (left > 0) clk.sleep_ms(left);
      return pending;
    }
    if (left <= 0 && checked) return pending;
    if (checked && pending > 0 && port_speed_ > 0) {
      // Part of the message is here; the rest cannot come faster than the line's rate, so
      // sleep that long instead of waking for every few bytes.
      int64_t ms = static_cast<int64_t>(std::min(count - pending, kNapBytes)) * 10000 / port_speed_;
      if (ms > 1) clk.sleep_ms(ms < left ? ms : left);
    }
    int ready = platform::wait_readable(fd_, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0) dead_ = true;
    if (ready == 2) {
      // The far end hung up: keep what it sent last, then wait no more on this line.
      fill();
      log_message(1, "%s: line hung up", path_.c_str());
      dead_ = true;
    }
    checked = true;
  }
}

int SerialLine::linewrite(const char* data, int count) {
  if (fd_ >= 0 && !dead_ && count > 0) {
    std::string e;
    if (!platform::serial_write(fd_, data, static_cast<size_t>(count), &e)) {
      log_message(1, "%s: %s", path_.c_str(), e.c_str());
      dead_ = true;
    }
  }
  record(2, data, count);
  return count;
}

void SerialLine::ssendbrk(int n) {
  log_message(4, "ssendbrk: %d", n);
  int ms = break_ms(n, speed_);
  log_message(5, "break start");
  std::string e;
  if (fd_ >= 0 && !platform::serial_break(fd_, ms, &e)) log_message(1, "%s: %s", path_.c_str(), e.c_str());
  log_message(5, "break end");
}

void SerialLine::linespeed(const char* speed) {
  if (fd_ < 0) return;
  // The speed changes on the open port. Closing it to reopen at the new speed would
  // drop DTR here, and a modem hangs up the call it has just connected when DTR drops.
  int bps = std::atoi(speed);
  std::string e;
  if (!platform::serial_configure(fd_, bps, false, &e)) {
    log_message(0, "Can't set up %s: %s", path_.c_str(), e.c_str());
    return;
  }
  if (platform::serial_speed_settable(bps)) port_speed_ = bps;
}

void SerialLine::dropline() {
  platform::SerialCounters c;
  if (fd_ >= 0) {
    c = platform::serial_counters(fd_);
    port_dtr(false);
    platform::serial_close(fd_);
    fd_ = -1;
  }
  if (locked_) {
    platform::unlock_port(path_);
    locked_ = false;
  }
  if (log_fd_ >= 0) {
    platform::close_fd(log_fd_);
    log_fd_ = -1;
  }
  rbuf_.clear();
  rpos_ = 0;
  log_message(3, "\nBuffer overflows: %d", c.buffer_overflows);
  log_message(3, "Receive overruns: %d", c.overruns);
  log_message(3, "Break chars: %d", c.breaks);
  log_message(3, "Framing errors: %d", c.framing);
  log_message(3, "Parity errors: %d", c.parity);
  log_message(3, "Transmit errors: %d", 0);
  log_message(3, "DSR errors: %d", 0);
  log_message(3, "CTS errors: %d\n", 0);
}

}  // namespace trask

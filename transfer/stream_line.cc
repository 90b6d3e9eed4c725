/*
 * Carries a line over file descriptors: a TCP socket, the pipes of a started program, or standard
 * input and output. Each open function gets its descriptors and passes them to install, which
 * makes a StreamLine of them the current line. Incoming bytes go through fill into rbuf_, and
 * sread takes them out from rpos_ onwards. A failed read, write or wait sets dead_, which stays
 * set for the life of the object; bytes already buffered can still be taken after that.
 */
#include "transfer/stream_line.h"

#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/stream_link.h"
#include "platform/workdir.h"
#include "sitecfg/log.h"

namespace trask {

using sitecfg::log_message;

namespace {

// Bytes already read that may stay at the front of the buffer before it is compacted.
constexpr size_t kKeepRead = 65536;

// Owns the installed line, while set_line is given only a plain pointer to it.
std::unique_ptr<StreamLine> stream;

int install(int in_fd, int out_fd, int pid, const std::string& name) {
  // The assignment below destroys the previous StreamLine, so the current line must stop pointing
  // at it first.
  if (current_line() == stream.get()) set_line(nullptr);
  stream = std::make_unique<StreamLine>(in_fd, out_fd, pid, name);
  set_line(stream.get());
  return 0;
}

}  // namespace

StreamLine::StreamLine(int in_fd, int out_fd, int pid, std::string name)
    : in_fd_(in_fd), out_fd_(out_fd), pid_(pid), name_(std::move(name)) {}

StreamLine::~StreamLine() { dropline(); }

// False means the line is dead; true does not promise new bytes, so sread measures the buffer
// again afterwards.
bool StreamLine::fill() {
  if (dead_) return false;
  // An emptied buffer is reset at no cost. Otherwise the unread rest is moved to the front only
  // after more than kKeepRead bytes were consumed, so that small reads do not each shift it.
  if (rpos_ > 0 && rpos_ == rbuf_.size()) {
    rbuf_.clear();
    rpos_ = 0;
  } else if (rpos_ > kKeepRead) {
    rbuf_.erase(0, rpos_);
    rpos_ = 0;
  }
  char chunk[8192];
  for (;;) {
    std::string e;
    ssize_t n = platform::stream_read(in_fd_, chunk, sizeof chunk, &e);
    if (n < 0) {
      log_message(1, "%s: %s", name_.c_str(), e.c_str());
      dead_ = true;
      return false;
    }
    if (n == 0) return true;
    rbuf_.append(chunk, static_cast<size_t>(n));
    // A chunk that is not full is taken as the end of what is waiting: 10000 bytes may come as
    // 8192 and then 1808.
    if (static_cast<size_t>(n) < sizeof chunk) return true;
  }
}

// Returns the number of bytes that were pending, which may exceed count, but copies and consumes
// exactly count. If fewer came in time, nothing is copied or consumed: with count 4 and 3 bytes
// buffered the result is 3, and those 3 remain for the next call.
int StreamLine::sread(char* buf, int count, int timeout_s) {
  platform::Clock& clk = platform::clock();
  int64_t deadline = clk.monotonic_ms() + static_cast<int64_t>(timeout_s) * 1000;
  for (;;) {
    int pending = static_cast<int>(rbuf_.size() - rpos_);
    if (pending < count) {
      fill();
      pending = static_cast<int>(rbuf_.size() - rpos_);
    }
    if (pending >= count) {
      std::memcpy(buf, rbuf_.data() + rpos_, static_cast<size_t>(count));
      rpos_ += static_cast<size_t>(count);
      return pending;
    }
    // Worked out anew on each pass against the fixed deadline, so bytes trickling in cannot
    // stretch the timeout.
    int64_t left = deadline - clk.monotonic_ms();
    if (dead_) {
      // The callers' timers count on the time passing, as on a serial line that hung up.
      if (left > 0) clk.sleep_ms(left);
      return pending;
    }
    if (left <= 0) return pending;
    if (platform::wait_readable(in_fd_, static_cast<int>(left)) < 0) dead_ = true;
  }
}

// Returns count even when the write failed; a caller learns of the failure from hung_up, as
// tsendpkt does.
int StreamLine::linewrite(const char* data, int count) {
  std::string e;
  if (!dead_ && count > 0 && !platform::serial_write(out_fd_, data, static_cast<size_t>(count), &e)) {
    log_message(1, "%s: %s", name_.c_str(), e.c_str());
    dead_ = true;
  }
  return count;
}

// May be called again, as the destructor does: the descriptors and the pid are -1 after the first
// call, so nothing is released twice.
void StreamLine::dropline() {
  // A line on standard input and output leaves them on /dev/null, where a file opened
  // later cannot take their numbers and what is printed goes nowhere.
  auto release = [](int fd) {
    if (fd <= 2) platform::park_on_null(fd);
    else platform::serial_close(fd);
  };
  if (in_fd_ >= 0) release(in_fd_);
  // A socket serves as both descriptors and must be released once only.
  if (out_fd_ >= 0 && out_fd_ != in_fd_) release(out_fd_);
  in_fd_ = out_fd_ = -1;
  dead_ = true;
  if (pid_ > 0) {
    // Comes after the release above, because the program may be waiting for the end of its input
    // before it exits.
    int status = platform::end_piped(pid_, kProgramEndMs);
    log_message(3, "%s: ended with status %d", name_.c_str(), status);
    pid_ = -1;
  }
}

int open_tcp_line(const std::string& host, const std::string& port) {
  std::string p = port.empty() || port == "-" ? kUucpPort : port;
  log_message(3, "openline: tcp %s port %s", host.c_str(), p.c_str());
  std::string err;
  int fd = platform::tcp_connect(host, p, kConnectSeconds * 1000, &err);
  if (fd < 0) {
    log_message(0, "cannot connect to %s", err.c_str());
    return 1;
  }
  return install(fd, fd, -1, host + ":" + p);
}

int open_command_line(const std::vector<std::string>& argv) {
  log_message(3, "openline: command %s", argv.empty() ? "" : argv[0].c_str());
  int to = -1, from = -1, pid = -1;
  std::string err;
  if (!platform::spawn_piped(argv, &to, &from, &pid, &err)) {
    log_message(0, "cannot start %s", err.c_str());
    return 1;
  }
  // The program's output is what this line reads, hence from before to.
  return install(from, to, pid, argv[0]);
}

int open_stdio_line() {
  std::string err;
  // sread calls fill before it waits, so a blocking descriptor could hold it past its deadline.
  if (!platform::set_nonblocking(0, &err) || !platform::set_nonblocking(1, &err)) {
    log_message(0, "standard input and output: %s", err.c_str());
    return 1;
  }
  return install(0, 1, -1, "standard input and output");
}

// Empty arguments are kept: "a,,b" gives the program, "a", "" and "b". There is no way to quote a
// comma.
std::vector<std::string> command_words(const std::string& program, const std::string& args) {
  std::vector<std::string> words = {program};
  if (args.empty() || args == "-") return words;
  size_t start = 0;
  for (;;) {
    size_t comma = args.find(',', start);
    words.push_back(args.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return words;
    start = comma + 1;
  }
}

}  // namespace trask

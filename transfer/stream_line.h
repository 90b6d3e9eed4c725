#ifndef TRANSFER_STREAM_LINE_H_
#define TRANSFER_STREAM_LINE_H_

#include <string>
#include <vector>

#include "transfer/line.h"

/// Lines that are no serial port: a TCP connection, a program's standard input and
/// output, or this process's own (a called trask started by inetd, systemd or socat).
/// They have no modem, speed or break; the end of the stream is a dropped carrier.
namespace trask {

/// The conventional port of UUCP over TCP.
constexpr const char* kUucpPort = "540";
/// How long a call waits for its TCP connection.
constexpr int kConnectSeconds = 60;
/// How long a line's program may take to end once its input is closed.
constexpr int kProgramEndMs = 5000;

class StreamLine : public Line {
 public:
  /// Takes over both descriptors (one for a socket) and the program, when there is one.
  StreamLine(int in_fd, int out_fd, int pid, std::string name);
  ~StreamLine() override;
  StreamLine(const StreamLine&) = delete;
  StreamLine& operator=(const StreamLine&) = delete;

  int sread(char* buf, int count, int timeout_s) override;
  int buffered() const override { return static_cast<int>(rbuf_.size() - rpos_); }
  int linewrite(const char* data, int count) override;
  void ssendbrk(int) override {}
  void linespeed(const char*) override {}
  void dropline() override;
  bool hung_up() const override { return dead_; }

 private:
  bool fill();

  int in_fd_, out_fd_, pid_;
  std::string name_;
  bool dead_ = false;
  std::string rbuf_;
  size_t rpos_ = 0;
};

/// Installs a line to host:port (port "-" or empty: kUucpPort). 0 on success, 1 on
/// failure (logged).
int open_tcp_line(const std::string& host, const std::string& port);
/// Installs the line of a program started from its words. 0 or 1, as open_tcp_line.
int open_command_line(const std::vector<std::string>& argv);
/// Installs this process's standard input and output as the line.
int open_stdio_line();

/// The words of a command line's program: the program, then the arguments of a
/// systems-file field that separates them by commas ("-" for none).
std::vector<std::string> command_words(const std::string& program, const std::string& args);

}  // namespace trask

#endif  // TRANSFER_STREAM_LINE_H_

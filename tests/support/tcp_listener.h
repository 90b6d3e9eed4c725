#ifndef TESTS_SUPPORT_TCP_LISTENER_H_
#define TESTS_SUPPORT_TCP_LISTENER_H_

#include <map>
#include <string>
#include <vector>

/// A TCP port on the loopback address that hands each connection to a program as its
/// standard input and output, the way inetd or systemd socket activation start the
/// called trask.
namespace testing_support {

class TcpListener {
 public:
  TcpListener();
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }
  /// Waits up to timeout_s for one connection and returns it (-1 when none came).
  int accept_one(int timeout_s);
  /// Accepts one connection and starts argv (a path) on it with exactly `env` in `cwd`:
  /// its pid, or -1 when no connection came.
  int start_one(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const std::string& cwd, int timeout_s);
  /// As start_one, and returns the program's exit status (128 + a signal; -1 for none).
  int serve_one(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const std::string& cwd, int timeout_s);

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_TCP_LISTENER_H_

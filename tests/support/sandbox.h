#ifndef TESTS_SUPPORT_SANDBOX_H_
#define TESTS_SUPPORT_SANDBOX_H_

#include <chrono>
#include <map>
#include <string>
#include <vector>

/// Temporary directories and running the real programs inside them, for whole-program
/// tests. Nothing outside the sandbox is read or written by a program run this way
/// unless the test names it.
namespace testing_support {

/// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at the end.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }
  /// Writes a file (creating its directories); returns its full path.
  std::string write(const std::string& rel, const std::string& content) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  void mkdir(const std::string& rel) const;

 private:
  std::string root_;
};

struct RunResult {
  int status = -1;  // exit status, 128 + signal, or -1 when it could not run / timed out
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::vector<std::string> argv;            // argv[0] is the program path
  std::map<std::string, std::string> env;   // the whole environment (nothing inherited)
  std::string input;                        // standard input
  std::string cwd;
  std::chrono::seconds timeout{60};         // a safety net only; tests never wait on it
};

RunResult run_program(const RunOptions& opts);

/// The sample data directory of the source tree.
std::string samples_dir();

}  // namespace testing_support

#endif  // TESTS_SUPPORT_SANDBOX_H_

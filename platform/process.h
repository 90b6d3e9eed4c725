#ifndef PLATFORM_PROCESS_H_
#define PLATFORM_PROCESS_H_

#include <optional>
#include <string>
#include <vector>

/// Starting outside programs and waiting for them: the command interpreter for zelk's
/// commands and pipes, and programs run from their words (never through a shell) for
/// remote commands.
namespace platform {

struct RunSpec {
  std::vector<std::string> argv;  // argv[0] is searched in PATH when it has no "/"
  std::string stdin_path;         // empty: inherit
  std::string stdout_path;        // empty: inherit
  bool stdout_append = false;
  std::string stderr_path;        // empty: inherit; "&1" joins standard output
  std::optional<std::vector<std::string>> env;  // the whole environment; none: inherit
  std::string cwd;                // empty: inherit
};

/// Runs a program and waits for it. Returns its exit status (0 to 255), 128 + the signal
/// number when a signal ended it, or -1 when it could not be started (err says why).
int run_and_wait(const RunSpec& req, std::string* err);

/// The system command interpreter, "/bin/sh".
const std::string& shell_program();
/// Runs `command` through "/bin/sh -c"; the rest of `req` (redirections) applies.
int run_shell(const std::string& command, RunSpec req, std::string* err);

/// Quotes a word so that /bin/sh takes it as one literal word, whatever it holds.
std::string shell_quote(const std::string& word);

}  // namespace platform

#endif  // PLATFORM_PROCESS_H_

/*
 * Starts a program with fork and exec, waits for it and folds its end into one int. A
 * close-on-exec pipe tells a failed start from a program's own exit status: a successful exec
 * closes it empty, while a child that fails earlier sends its errno through it. Shell commands
 * take the same path, wrapped as arguments of "sh -c".
 */
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/fs.h"

namespace platform {
namespace {

[[noreturn]] void child_fail(int err_pipe, int e) {
  ssize_t n = ::write(err_pipe, &e, sizeof e);
  (void)n;
  _exit(127);
}

void redirect(const std::string& path, int target, int flags, int err_pipe) {
  if (path.empty()) return;
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) child_fail(err_pipe, errno);
  if (fd != target) {
    ::dup2(fd, target);
    ::close(fd);
  }
}

}  // namespace

int run_and_wait(const RunSpec& req, std::string* err) {
  if (req.argv.empty()) {
    if (err) *err = "no command";
    return -1;
  }
  // Built before the fork, so the child need not allocate. The pointers refer to strings owned by
  // req.
  std::vector<char*> argv;
  for (const auto& a : req.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (req.env) {
    for (const auto& e : *req.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    if (err) *err = last_error_text();
    return -1;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    if (err) *err = last_error_text();
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(pipefd[0]);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGCHLD, SIG_DFL);
    // The signal mask survives exec, so a signal blocked here would stay blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!req.cwd.empty() && ::chdir(req.cwd.c_str()) != 0) child_fail(pipefd[1], errno);
    // Opened after the chdir, so relative paths are taken from req.cwd.
    redirect(req.stdin_path, 0, O_RDONLY, pipefd[1]);
    redirect(req.stdout_path, 1, O_WRONLY | O_CREAT | (req.stdout_append ? O_APPEND : O_TRUNC), pipefd[1]);
    // Standard output is already redirected here, so "&1" follows it to its file.
    if (req.stderr_path == "&1")
      ::dup2(1, 2);
    else
      redirect(req.stderr_path, 2, O_WRONLY | O_CREAT | O_APPEND, pipefd[1]);
    if (req.env)
      ::execvpe(argv[0], argv.data(), envp.data());
    else
      ::execvp(argv[0], argv.data());
    child_fail(pipefd[1], errno);
  }
  ::close(pipefd[1]);
  // The parent's write end had to be closed first, or this read would never see end of file.
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(pipefd[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (err) *err = last_error_text();
      return -1;
    }
  }
  // Checked only after waitpid, so a child that failed to start is reaped too.
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    if (err) *err = req.argv[0] + ": " + errno_text(child_errno);
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

const std::string& shell_program() {
  static const std::string sh = "/bin/sh";
  return sh;
}

int run_shell(const std::string& command, RunSpec req, std::string* err) {
  req.argv = {shell_program(), "-c", command};
  return run_and_wait(req, err);
}

// A single quote cannot stand inside single quotes, so each one closes the word, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'. An empty word becomes '', which the shell still
// counts as an argument.
std::string shell_quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += "'";
  return out;
}

}  // namespace platform

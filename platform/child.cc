/*
 * Starts programs with fork and execv, then collects their exit status and CPU time with wait4. A
 * pid from spawn_child goes to either wait function; once one returns true the child is reaped and
 * its pid must not be waited for or signalled again.
 */
#include "platform/child.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

void fill(int st, const struct rusage& ru, int* status, double* user_s, double* sys_s) {
  // A child ended by SIGTERM, signal 15, reports 143.
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  if (user_s) *user_s = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6;
  if (sys_s) *sys_s = ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

}  // namespace

int spawn_child(const std::vector<std::string>& argv, const std::string& out_path, std::string* err) {
  if (argv.empty()) return -1;
  std::vector<char*> av;
  for (const std::string& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    if (err) *err = std::strerror(errno);
    return -1;
  }
  if (pid == 0) {
    if (!out_path.empty()) {
      int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        ::close(fd);
      }
    }
    execv(av[0], av.data());
    // _exit skips the stdio buffers copied from the parent, which exit would write out a second
    // time.
    _exit(127);
  }
  return pid;
}

bool wait_child_usage(int pid, int* status, double* user_s, double* sys_s) {
  int st = 0;
  struct rusage ru;
  for (;;) {
    pid_t r = ::wait4(pid, &st, 0, &ru);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
  fill(st, ru, status, user_s, sys_s);
  return true;
}

bool wait_child_for(int pid, int timeout_ms, int* status, double* user_s, double* sys_s) {
  // Counts naps, not measured time: a timeout of 25 polls at 0, 10, 20 and 30 before giving up.
  for (int waited = 0;; waited += 10) {
    int st = 0;
    struct rusage ru;
    pid_t r = ::wait4(pid, &st, WNOHANG, &ru);
    if (r == pid) {
      fill(st, ru, status, user_s, sys_s);
      return true;
    }
    if (r < 0 && errno != EINTR) return false;
    if (waited >= timeout_ms) return false;
    struct timespec ts{0, 10 * 1000000};
    nanosleep(&ts, nullptr);
  }
}

void terminate_child(int pid) {
  // kill takes zero and negative pids to mean groups of processes.
  if (pid > 0) ::kill(pid, SIGTERM);
}

}  // namespace platform

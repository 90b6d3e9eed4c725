/*
 * Finds the account to act as and runs a callback under it in a forked child, so the test process
 * itself stays root.
 */
#include "tests/support/as_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

bool unprivileged_user(LocalUser* user, std::string* why) {
  if (::geteuid() != 0) {
    *why = "needs root, to act as another local user";
    return false;
  }
  struct passwd* pw = ::getpwnam("nobody");
  if (!pw) {
    *why = "the system has no user \"nobody\"";
    return false;
  }
  user->uid = pw->pw_uid;
  user->gid = pw->pw_gid;
  return true;
}

bool run_as(const LocalUser& user, const std::function<void()>& fn) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Groups go first, because after setuid has given up root the other two calls would be
    // refused. Exit status 99 makes run_as return false.
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) ::_exit(99);
    fn();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_support

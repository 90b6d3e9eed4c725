#ifndef TESTS_SUPPORT_AS_USER_H_
#define TESTS_SUPPORT_AS_USER_H_

#include <sys/types.h>

#include <functional>
#include <string>

/// A local user without privileges, for tests of what such a user can do to the
/// programs that run as root. Only a test process run as root can become one.
namespace testing_support {

struct LocalUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

/// The user "nobody", when this process runs as root and the system has that user;
/// otherwise false and why not (for GTEST_SKIP).
bool unprivileged_user(LocalUser* user, std::string* why);

/// Runs `fn` in a child process that has dropped to `user`; true when it ended normally.
bool run_as(const LocalUser& user, const std::function<void()>& fn);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_AS_USER_H_

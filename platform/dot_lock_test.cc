/*
 * Checks dot locks against real files in a temporary sandbox, through DotLock and through the free
 * functions beneath it. The cases cover which existing locks may be taken over, that a lock moves
 * with its object and blocks further attempts in the same process, and what happens where the
 * directory is not writable. The last two tests act as another user in a child process, which
 * reports through its exit status, and skip when no such user can be had.
 */
#include "platform/dot_lock.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "tests/support/as_user.h"
#include "tests/support/sandbox.h"

namespace platform {
namespace {

// The pid of a process that has ended.
pid_t gone_pid() {
  // The child exits at once and waitpid reaps it. Without the wait it would stay a zombie, whose
  // pid still counts as existing, and the lock naming it would not look stale.
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(DotLock, TakesFreeAndStaleLocksButNotLiveOnes) {
  testing_support::Sandbox box;
  const std::string mailbox = box.write("ann", "");
  const std::string lock = box.path("ann.lock");
  const int64_t now = ::time(nullptr);
  struct Case {
    const char* name;
    std::string existing;  // content of the lock already there, when one is
    // Tells a missing lock from an empty one, since both have an empty `existing`.
    bool present;
    int64_t age;  // seconds
    bool taken;
  } cases[] = {
      {"free", "", false, 0, true},
      {"process gone", std::to_string(gone_pid()) + "\n", true, 0, true},
      {"old, no pid", "", true, 600, true},
      {"live process", "1\n", true, 600, false},
      {"fresh, no pid", "", true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(lock.c_str());
    if (c.present) {
      box.write("ann.lock", c.existing);
      // Back-dates the file just written, because the age of a lock without a pid decides: 600
      // seconds is stale, 0 is fresh. For "live process" the same 600 must not matter, as pid 1 is
      // running.
      ASSERT_TRUE(set_times(lock, now - c.age, now - c.age, nullptr));
    }
    DotLock dot;
    std::string err;
    errno = 0;
    EXPECT_EQ(c.taken, dot.try_take(mailbox, &err)) << err;
    if (c.taken) {
      // Compares only as many characters as our pid has digits, so whatever follows the pid in the
      // file is ignored.
      EXPECT_EQ(std::to_string(getpid()), box.read("ann.lock").substr(0, std::to_string(getpid()).size()));
      dot.release();
      EXPECT_FALSE(file_exists(lock));
    } else {
      EXPECT_EQ(EAGAIN, errno);
      // A refused attempt must leave the other holder's lock as it was.
      EXPECT_EQ(c.existing, box.read("ann.lock"));
    }
  }
}

TEST(DotLock, OursIsHeldAgainstEveryOtherTaker) {
  testing_support::Sandbox box;
  const std::string mailbox = box.write("ann", "");
  DotLock first;
  ASSERT_TRUE(first.try_take(mailbox, nullptr));
  // Once in this process too: a second writer here must wait like any other.
  EXPECT_FALSE(try_dot_lock(mailbox, nullptr));
  EXPECT_EQ(EAGAIN, errno);
  DotLock moved = std::move(first);
  // The moved-from object has an empty path, so its destructor cannot remove the lock that `moved`
  // now holds.
  EXPECT_FALSE(first.held());
  EXPECT_TRUE(file_exists(dot_lock_name(mailbox)));
  moved.release();
  EXPECT_FALSE(file_exists(dot_lock_name(mailbox)));
  EXPECT_TRUE(try_dot_lock(mailbox, nullptr));
  // try_dot_lock leaves no owner object behind, so the lock has to be removed by hand.
  remove_dot_lock(mailbox);
}

TEST(DotLock, WhereNoneCanBeMadeTheAnswerIsNotBusy) {
  testing_support::LocalUser nobody;
  std::string why;
  if (!testing_support::unprivileged_user(&nobody, &why)) GTEST_SKIP() << why;
  testing_support::Sandbox box;
  // Lets the other user reach the mailbox but create nothing beside it.
  chmod(box.root().c_str(), 0755);
  const std::string mailbox = box.write("ann", "");
  // The child's answer is its exit status: 0 only for "cannot be made here", not "busy".
  EXPECT_TRUE(testing_support::run_as(nobody, [&] {
    if (try_dot_lock(mailbox, nullptr) || errno == EAGAIN) _exit(1);
  }));
  EXPECT_FALSE(file_exists(dot_lock_name(mailbox)));
}

TEST(DotLock, TheHelperMakesItInAMailSpoolTheUserCannotWrite) {
  testing_support::LocalUser nobody;
  std::string why;
  if (!testing_support::unprivileged_user(&nobody, &why)) GTEST_SKIP() << why;
  struct group* mail = getgrnam("mail");
  FileInfo helper;
  // stat_path also returns true for a missing file, but then the mode is 0 and the setgid test
  // fails, so this covers a helper that is not installed.
  if (!mail || !stat_path("/usr/bin/dotlockfile", &helper, nullptr) || !(helper.mode & S_ISGID))
    GTEST_SKIP() << "skipped: no group mail or no setgid /usr/bin/dotlockfile (liblockfile-bin)";
  testing_support::Sandbox box;
  chmod(box.root().c_str(), 0755);
  // /var/mail as Debian has it: root's, group mail, 2775; the mailbox is the user's own.
  const std::string spool = box.path("mail");
  ASSERT_TRUE(make_directory(spool, nullptr, 0775));
  ASSERT_EQ(0, chown(spool.c_str(), 0, mail->gr_gid));
  // The umask may have taken bits from the mode given to mkdir; chmod sets exactly 2775, setgid
  // bit included.
  ASSERT_EQ(0, chmod(spool.c_str(), 02775));
  const std::string mailbox = box.write("mail/nobody", "");
  ASSERT_EQ(0, chown(mailbox.c_str(), nobody.uid, mail->gr_gid));
  EXPECT_TRUE(testing_support::run_as(nobody, [&] {
    DotLock dot;
    if (!dot.try_take(mailbox, nullptr) || !file_exists(dot_lock_name(mailbox))) _exit(1);
    dot.release();
    if (file_exists(dot_lock_name(mailbox))) _exit(2);
  }));
}

}  // namespace
}  // namespace platform

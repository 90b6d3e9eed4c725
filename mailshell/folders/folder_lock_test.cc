#include "mailshell/folders/folder_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/fs.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

class FolderLockTest : public ::testing::Test {
 protected:
  testing_support::Sandbox box_;
};

/// Another process's lock, as far as the lock is concerned: its own open file.
class ForeignLock {
 public:
  explicit ForeignLock(const std::string& path) : fd_(platform::open_fd(path, O_RDWR, nullptr)) {}
  ~ForeignLock() { platform::close_fd(fd_); }
  bool take(platform::LockKind kind) { return platform::try_lock(fd_, kind, nullptr); }
  void release() { platform::unlock(fd_); }

 private:
  int fd_;
};

TEST_F(FolderLockTest, OpenLockedTakesRealLocks) {
  std::string p = box_.write("box", "content\n");
  ForeignLock other(p);
  // A refused lock is waited for first: on this clock the wait costs nothing.
  platform::FakeClock clock;
  platform::set_clock(&clock);
  std::FILE* r1 = open_locked(p, "r");
  std::FILE* r2 = open_locked(p, "r");
  ASSERT_NE(nullptr, r1);
  ASSERT_NE(nullptr, r2);
  EXPECT_TRUE(other.take(platform::LockKind::kShared));  // readers share
  other.release();
  EXPECT_FALSE(other.take(platform::LockKind::kExclusive));
  EXPECT_EQ(0, close_locked(p, r1));
  EXPECT_EQ(0, close_locked(p, r2));

  ASSERT_TRUE(other.take(platform::LockKind::kShared));
  errno = 0;
  EXPECT_EQ(nullptr, open_locked(p, "w"));
  EXPECT_EQ(EAGAIN, errno);
  EXPECT_EQ("content\n", box_.read("box"));  // a refused "w" truncates nothing
  EXPECT_EQ(nullptr, open_locked(p, "a"));
  std::FILE* r = open_locked(p, "r");
  EXPECT_NE(nullptr, r);
  close_locked(p, r);
  other.release();

  std::FILE* a = open_locked(p, "a");
  ASSERT_NE(nullptr, a);
  EXPECT_FALSE(other.take(platform::LockKind::kShared));
  EXPECT_EQ(0, close_locked(p, a));
  EXPECT_TRUE(other.take(platform::LockKind::kExclusive));
  other.release();

  std::string created = box_.path("new");
  std::FILE* c = open_locked(created, "w");
  ASSERT_NE(nullptr, c);
  close_locked(created, c);
  EXPECT_EQ(0600u, platform::stat_or_missing(created).mode & 0777);
  platform::set_clock(nullptr);
}

TEST_F(FolderLockTest, OnlyFilesAreOpenedAndNoneIsWaitedForInOpen) {
  const std::string fifo = box_.path("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  for (const char* mode : {"r", "r+", "a", "w"}) {
    errno = 0;
    EXPECT_EQ(nullptr, open_locked(fifo, mode)) << mode;
    EXPECT_TRUE(errno == EINVAL || errno == ENXIO) << mode << ": " << errno;  // ENXIO: no reader
  }
  EXPECT_EQ(nullptr, open_locked("/dev/null", "r"));
  std::FILE* null_out = open_locked("/dev/null", "a");  // somewhere to throw a letter away
  ASSERT_NE(nullptr, null_out);
  EXPECT_NE(0, ::fcntl(locked_fd(null_out), F_GETFD) & FD_CLOEXEC);
  close_locked("/dev/null", null_out);
}

TEST_F(FolderLockTest, RewriteUnderTheHeldLock) {
  // The update holds the folder with "r+" and rewrites it through a "w" stream.
  std::string p = box_.write("box", "old text\n");
  ForeignLock other(p);
  std::FILE* held = open_locked(p, "r+");
  ASSERT_NE(nullptr, held);
  std::FILE* w = open_locked(p, "w");
  ASSERT_NE(nullptr, w);
  EXPECT_EQ("", box_.read("box"));
  std::fputs("new text\n", w);
  EXPECT_EQ(0, close_locked(p, held));  // the holder goes first: the writer keeps the lock
  EXPECT_FALSE(other.take(platform::LockKind::kShared));
  EXPECT_EQ(0, close_locked(p, w));
  EXPECT_EQ("new text\n", box_.read("box"));
  EXPECT_TRUE(other.take(platform::LockKind::kExclusive));
}

// The second stream relies on the first one's lock; closing the first must neither
// drop it for a moment nor ask the second's descriptor for a lock it cannot carry.
TEST_F(FolderLockTest, TheLockLastsUntilItsLastStreamCloses) {
  struct Case {
    const char* first;
    const char* second;
    bool exclusive;
  } cases[] = {
      {"r+", "r", true},  // a reader inside an update: "r" cannot hold an exclusive lock
      {"a", "r", true},
      {"r", "r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    std::string p = box_.write("box", "text\n");
    ForeignLock other(p);
    std::FILE* first = open_locked(p, c.first);
    std::FILE* second = open_locked(p, c.second);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0, close_locked(p, first));
    EXPECT_FALSE(other.take(platform::LockKind::kExclusive));
    EXPECT_EQ(!c.exclusive, other.take(platform::LockKind::kShared));
    other.release();
    EXPECT_EQ(0, close_locked(p, second));
    EXPECT_TRUE(other.take(platform::LockKind::kExclusive));
  }
}

TEST_F(FolderLockTest, LockedFileClosesAtTheEndOfItsScope) {
  std::string p = box_.write("box", "text\n");
  ForeignLock other(p);
  {
    LockedFile f(p, "a");
    ASSERT_TRUE(f);
    EXPECT_GE(f.fd(), 0);
    EXPECT_FALSE(other.take(platform::LockKind::kShared));
  }
  EXPECT_TRUE(other.take(platform::LockKind::kExclusive));
  other.release();
  LockedFile f(p, "r");
  EXPECT_EQ(0, f.close());
  EXPECT_EQ(0, f.close());
  EXPECT_TRUE(other.take(platform::LockKind::kExclusive));
}

// A second process holds the folder: an open fails (after the wait, which costs nothing
// on this clock), and once that process has let go the next open succeeds.
TEST_F(FolderLockTest, AFolderAnotherProcessHoldsFailsToOpenUntilItLetsGo) {
  std::string p = box_.write("box", "");
  int locked[2], done[2];
  ASSERT_EQ(0, ::pipe(locked));
  ASSERT_EQ(0, ::pipe(done));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = platform::open_fd(p, O_RDWR, nullptr);
    bool ok = fd >= 0 && platform::try_lock(fd, platform::LockKind::kExclusive, nullptr);
    char c = ok ? 'L' : 'E';
    if (::write(locked[1], &c, 1) != 1 || !ok) _exit(1);
    ::close(done[1]);
    while (::read(done[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  ::close(locked[1]);
  ::close(done[0]);
  char c = 0;
  ASSERT_EQ(1, ::read(locked[0], &c, 1));
  ASSERT_EQ('L', c);
  platform::FakeClock clock;
  platform::set_clock(&clock);
  errno = 0;
  EXPECT_EQ(nullptr, open_locked(p, "r"));
  EXPECT_EQ(EAGAIN, errno);
  EXPECT_GT(clock.slept_ms(), 0);
  ::close(done[1]);
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ::close(locked[0]);
  std::FILE* f = open_locked(p, "r");
  EXPECT_NE(nullptr, f);
  close_locked(p, f);
  platform::set_clock(nullptr);
}

TEST_F(FolderLockTest, WritersTakeTheDotLockFirst) {
  std::string p = box_.write("box", "content\n");
  platform::FakeClock clock;
  platform::set_clock(&clock);
  // A distribution's mail program (a live process: init) holds the mailbox.
  box_.write("box.lock", "1\n");
  for (const char* mode : {"a", "r+", "w"}) {
    SCOPED_TRACE(mode);
    errno = 0;
    EXPECT_EQ(nullptr, open_locked(p, mode));
    EXPECT_EQ(EAGAIN, errno);
  }
  EXPECT_GT(clock.slept_ms(), 0);
  EXPECT_EQ("content\n", box_.read("box"));
  std::FILE* r = open_locked(p, "r");  // readers make no dot lock
  EXPECT_NE(nullptr, r);
  close_locked(p, r);
  EXPECT_EQ("1\n", box_.read("box.lock"));

  ::unlink(box_.path("box.lock").c_str());
  std::FILE* a = open_locked(p, "r+");
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(platform::file_exists(box_.path("box.lock")));
  std::FILE* w = open_locked(p, "w");  // the update's second stream shares it
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(0, close_locked(p, w));
  EXPECT_TRUE(platform::file_exists(box_.path("box.lock")));
  EXPECT_EQ(0, close_locked(p, a));
  EXPECT_FALSE(platform::file_exists(box_.path("box.lock")));
  platform::set_clock(nullptr);
}

}  // namespace
}  // namespace zelk

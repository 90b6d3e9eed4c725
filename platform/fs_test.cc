/*
 * Checks path helpers, opening and creating files, writing and copying contents, and file locks.
 * Tests that touch files work inside their own Sandbox directory. The disk tests run their body
 * twice, each time with a new FakeDisk, because both copy routes must give the same result. The
 * lock test asks from forked children and reads the answers from their exit statuses.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/stream.h"
#include "tests/support/fake_disk.h"
#include "tests/support/sandbox.h"

namespace platform {
namespace {

// A directory that already ends in "/" or "\" gets no second separator. An empty directory adds
// none, so the joined name stays relative.
TEST(PathTest, JoinsAndSplits) {
  struct Case {
    std::string dir, name, joined;
  } cases[] = {{"/tmp", "x", "/tmp/x"}, {"/tmp/", "x", "/tmp/x"}, {"", "x", "x"}, {"c:\\", "x", "c:\\x"}};
  for (const auto& c : cases) EXPECT_EQ(path_join(c.dir, c.name), c.joined);
  EXPECT_EQ(path_basename("/a/b/c"), "c");
  EXPECT_EQ(path_basename("a\\b"), "b");
  EXPECT_EQ(path_basename("abc"), "abc");
  EXPECT_EQ(path_dirname("/a/b"), "/a");
  EXPECT_EQ(path_dirname("/a"), "/");
  EXPECT_EQ(path_dirname("a"), ".");
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_TRUE(path_is_absolute("c:/x"));
  EXPECT_FALSE(path_is_absolute("x/y"));
}

TEST(FsTest, TempFilesAreUniqueAndPrivate) {
  testing_support::Sandbox box;
  std::string a, b, err;
  int fa = create_temp_file(box.root(), "zk", &a, &err);
  int fb = create_temp_file(box.root(), "zk", &b, &err);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(stat_or_missing(a).mode & 0777, 0600u);
  close_fd(fa);
  close_fd(fb);
  // Closing a descriptor does not remove its file, so the name is still taken and an exclusive
  // create must fail.
  EXPECT_LT(create_exclusive(a, &err), 0);
}

// A FIFO that nobody writes to would hold an open for reading for ever.
TEST(FsTest, OpenRegularTakesNothingButFilesAndNeverWaits) {
  testing_support::Sandbox box;
  const std::string file = box.write("file", "text\n");
  const std::string fifo = box.path("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  struct Case {
    std::string path;
    int flags;
    bool devices;
    int want_errno;  // 0: opens
  } cases[] = {
      {file, O_RDONLY, false, 0},
      {box.path("new"), O_WRONLY | O_CREAT, false, 0},
      {fifo, O_RDONLY, false, EINVAL},
      {fifo, O_RDWR, true, EINVAL},
      {box.root(), O_RDONLY, false, EISDIR},
      {"/dev/null", O_RDONLY, false, EINVAL},
      {"/dev/null", O_WRONLY, true, 0},
      {box.path("missing"), O_RDONLY, false, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared so that an errno left by an earlier case cannot pass for this one's.
    errno = 0;
    int fd = open_regular(c.path, c.flags, nullptr, 0600, c.devices);
    if (c.want_errno != 0) {
      EXPECT_EQ(-1, fd);
      EXPECT_EQ(c.want_errno, errno);
      continue;
    }
    ASSERT_GE(fd, 0);
    // Callers expect ordinary blocking reads and writes, so O_NONBLOCK may not be left set on the
    // descriptor they get.
    EXPECT_EQ(0, ::fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_NE(0, ::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close_fd(fd);
  }
  std::FILE* fp = open_read_stream(file, nullptr);
  ASSERT_NE(nullptr, fp);
  EXPECT_NE(0, ::fcntl(stream_fd(fp), F_GETFD) & FD_CLOEXEC);  // a child never sees it
  std::fclose(fp);
  EXPECT_EQ(nullptr, open_read_stream(fifo, nullptr));
}

// Everything that writes or copies file contents stops where a full disk stops it, with
// the disk's own error; what fitted stays written.
TEST(DiskTest, AFullDiskFailsWritesAndCopiesAfterWhatFits) {
  testing_support::Sandbox box;
  std::string src = box.write("src", "0123456789");
  for (bool kernel : {true, false}) {
    SCOPED_TRACE(kernel ? "copied in the kernel" : "copied by reading and writing");
    testing_support::FakeDisk disk;
    disk.copy_in_kernel(kernel);
    std::string err;
    int fd = open_fd(box.path("f"), O_WRONLY | O_CREAT | O_TRUNC, &err);
    ASSERT_GE(fd, 0) << err;
    // Five bytes fit: "abc" uses three, so "defg" gets only "de" in before the error and the file
    // holds "abcde".
    disk.fail_writes_after(5);
    EXPECT_TRUE(write_all(fd, "abc", 3, &err));
    EXPECT_FALSE(write_all(fd, "defg", 4, &err));
    EXPECT_EQ(err, errno_text(ENOSPC));
    close_fd(fd);
    EXPECT_EQ(box.read("f"), "abcde");

    int in = open_fd(src, O_RDONLY, &err);
    int out = open_fd(box.path("g"), O_WRONLY | O_CREAT | O_TRUNC, &err);
    // A new limit for the copy: of the eight bytes asked for from offset 2, "23456789", only
    // "2345" fits.
    disk.fail_writes_after(4);
    // Still holds the text of the failed write above, which would satisfy the check below by
    // itself.
    err.clear();
    EXPECT_FALSE(copy_file_part(in, 2, out, 0, 8, &err));
    EXPECT_EQ(err, errno_text(ENOSPC));
    close_fd(in);
    close_fd(out);
    EXPECT_EQ(box.read("g"), "2345");
  }
}

TEST(DiskTest, ReadsInShortPiecesStillGetWholeFiles) {
  testing_support::Sandbox box;
  std::string text;
  // The letters repeat every 26 bytes, so a lost or doubled 7-byte piece shifts what follows and
  // the comparison fails.
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
  std::string src = box.write("src", text);
  for (bool kernel : {true, false}) {
    SCOPED_TRACE(kernel ? "copied in the kernel" : "copied by reading and writing");
    testing_support::FakeDisk disk;
    disk.copy_in_kernel(kernel);
    disk.short_reads(7);
    std::string got, err;
    ASSERT_TRUE(read_file(src, &got, &err)) << err;
    EXPECT_EQ(got, text);

    int in = open_fd(src, O_RDONLY, &err);
    int out = open_fd(box.path("copy"), O_WRONLY | O_CREAT | O_TRUNC, &err);
    EXPECT_TRUE(copy_file_part(in, 100, out, 0, 2000, &err)) << err;
    EXPECT_EQ(seek_fd(out, 0, SEEK_CUR), 2000);
    close_fd(in);
    close_fd(out);
    EXPECT_EQ(box.read("copy"), text.substr(100, 2000));
  }
}

TEST(LockTest, ExclusiveLockExcludesOtherProcessesWithoutWaiting) {
  testing_support::Sandbox box;
  std::string err;
  std::string p = box.write("box", "");
  int fd = open_fd(p, O_RDWR, &err);
  ASSERT_TRUE(try_lock(fd, LockKind::kExclusive, &err)) << err;
  pid_t pid = fork();
  if (pid == 0) {
    // The child opens the file anew, because an inherited descriptor shares the parent's open file
    // description and with it any lock bound to that.
    int fd2 = open_fd(p, O_RDONLY, nullptr);
    // Status 0 means the lock was refused, as it should be. _exit leaves at once, without the
    // cleanup that returning from the test would run in the child too.
    _exit(try_lock(fd2, LockKind::kShared, nullptr) ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Another descriptor of the same file closed in this process keeps the lock.
  int fd3 = open_fd(p, O_RDONLY, &err);
  close_fd(fd3);
  pid = fork();
  if (pid == 0) {
    int fd2 = open_fd(p, O_RDWR, nullptr);
    _exit(try_lock(fd2, LockKind::kExclusive, nullptr) ? 1 : 0);
  }
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  unlock(fd);
  close_fd(fd);
}

}  // namespace
}  // namespace platform

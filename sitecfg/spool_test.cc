/*
 * Runs the spool services on real files in a sandbox: mapping names, splitting words, making
 * directories, opening under locks, creating files once, drawing sequence numbers and scanning
 * directories. Tests that would have to wait put a fake clock in place of the platform's, so the
 * length of a wait can be checked exactly. The lock tests open one file twice within a single
 * process and so depend on locks that conflict between two opens of the same process. Current
 * directory, clock and confdir are shared by the process, and tests that change them put them
 * back.
 */
#include "sitecfg/spool.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/dirscan.h"
#include "platform/fs.h"
#include "sitecfg/ndir.h"
#include "sitecfg/site_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"

using testing_support::LogCapture;
using testing_support::Sandbox;

namespace sitecfg {
namespace {

// Rewinds first, so the result is the whole file wherever the stream stood; the caller still has
// to close it.
std::string slurp(FILE* f) {
  std::string s;
  char buf[256];
  size_t n;
  rewind(f);
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

class FakeClockTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_clock(&clock); }
  // Takes the global clock off the member before the fixture, and the clock with it, is destroyed.
  void TearDown() override { platform::set_clock(nullptr); }
  platform::FakeClock clock;
  Sandbox box;
};

// The host is cut to seven characters, but the number is only padded to four digits: 12345 keeps
// all five.
TEST(SpoolNames, Format) {
  EXPECT_EQ("C.abcdefg0042", spool_name('C', "abcdefghij", 42));
  EXPECT_EQ("D.host12345", spool_name('D', "host", 12345));
}

// A name over eight characters becomes its first eight, lowered and with dots turned to "_", plus
// its last three: C.abcdefg0042 gives "c_abcdef" and "042". A dot among those last three starts
// the extension after it, so data.tar.gz ends in "gz" and a trailing dot leaves no extension. The
// extension keeps its case. With as_is, C.abcdefg0042 is still converted, because 12 characters
// from the dot on exceed the 4 allowed.
TEST(SpoolNames, LocalNames) {
  struct Case {
    const char* spool;
    bool as_is;
    const char* local;
  } cases[] = {
      {"C.abcdefg0042", false, "c_abcdef.042"},
      {"D.host0001", false, "d_host00.001"},
      {"x.y", false, "x_y"},
      {"X.abcdefghij0123", false, "x_abcdef.123"},
      {"data.tar.gz", false, "data_tar.gz"},
      {"README", false, "readme"},
      {"abcdefghij.", false, "abcdefgh"},
      {"ABCDEFGHIJ.TXT", false, "abcdefgh.TXT"},
      {"/var/spool/D.host0001", false, "d_host00.001"},
      {"foo.txt", true, "foo.txt"},
      {"FOO.TXT", true, "FOO.TXT"},
      {"C.abcdefg0042", true, "c_abcdef.042"},
      {"", false, ""},
      {"....", false, "____"},
      {"..", true, "__"},  // never a name that leads out of the directory
      {".", true, "_"},
      {"a/..", false, "__"},
      {"...........", false, "________"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spool);
    EXPECT_EQ(c.local, spool_to_local_name(c.spool, c.as_is));
  }
  std::string longname(100000, 'Q');
  EXPECT_EQ("qqqqqqqq.QQQ", spool_to_local_name(longname, false));
  // Names that differ only after the eighth character and in the thousands fold together.
  EXPECT_EQ(spool_to_local_name("D.abcdefg1042", false), spool_to_local_name("D.abcdefh2042", false));
}

TEST(SpoolWords, Split) {
  std::vector<std::string> w;
  // The newline ends the split, so "carol" is not counted. The same vector serves all calls
  // because split_words clears it first.
  EXPECT_EQ(3, split_words("  rmail\talice  bob\n carol", &w));
  EXPECT_EQ((std::vector<std::string>{"rmail", "alice", "bob"}), w);
  EXPECT_EQ(0, split_words(" \t ", &w));
  EXPECT_EQ(0, split_words("", &w));
  EXPECT_EQ(1, split_words("a;b", &w));
}

TEST(SpoolDirs, MakeAndChange) {
  Sandbox box;
  make_directory_path(box.path("a/b/c"));
  EXPECT_TRUE(platform::is_directory(box.path("a/b/c")));
  make_directory_path("");
  // change_directory moves the whole process, so the starting directory is kept and restored at
  // the end.
  std::string here = platform::current_directory();
  EXPECT_EQ(0, change_directory(box.path("x/y")));
  EXPECT_EQ(box.path("x/y"), platform::current_directory());
  EXPECT_EQ(0, change_directory(""));
  // A digit is no drive letter, so this is refused before any directory is made.
  EXPECT_EQ(-1, change_directory("1:/tmp"));
  EXPECT_FALSE(platform::file_exists("1:"));
  // A drive letter is accepted and dropped; no directory named after it appears.
  EXPECT_EQ(0, change_directory("c:" + box.path("d/e")));
  EXPECT_EQ(box.path("d/e"), platform::current_directory());
  EXPECT_FALSE(platform::file_exists(box.path("x/y/c:")));
  box.write("file", "");
  // Making the directory fails silently because a file has the name; the error shows only when
  // changing to it.
  EXPECT_EQ(-1, change_directory(box.path("file")));
  platform::change_dir(here, nullptr);
}

TEST(SpoolOpen, Modes) {
  Sandbox box;
  std::string p = box.path("new/dir/f");
  FILE* f = open_site_file(p, "w", "t");  // directories made on demand
  ASSERT_NE(nullptr, f);
  fputs("one\n", f);
  fclose(f);
  f = open_site_file(p, "a", "t");
  fputs("two\n", f);
  fclose(f);
  f = open_site_file(p, "u", "b");
  ASSERT_NE(nullptr, f);
  fputs("three\n", f);
  fclose(f);
  f = open_site_file(p, "r", "t");
  EXPECT_EQ("one\ntwo\nthree\n", slurp(f));
  fclose(f);
  f = open_site_file(p, "w", "b");
  fclose(f);
  EXPECT_EQ("", box.read(p));

  // "u" and "r+" need an existing file: neither creates one, even though "u" is tried a second
  // time after the parent directory has been made.
  EXPECT_EQ(nullptr, open_site_file(box.path("none"), "u", "t"));
  EXPECT_EQ(nullptr, open_site_file(box.path("none"), "r+", "t"));
  EXPECT_EQ(nullptr, open_site_file(box.path("none/x"), "r", "t"));
  EXPECT_FALSE(platform::file_exists(box.path("none")));
  box.mkdir("d");
  // Opening a directory read-only succeeds on Linux; the check of the file type afterwards is what
  // turns it into EISDIR.
  EXPECT_EQ(nullptr, open_site_file(box.path("d"), "r", "t"));
  EXPECT_EQ(EISDIR, errno);
}

TEST(SpoolOpen, WritersDenyEachOtherAndReaders) {
  Sandbox box;
  std::string p = box.write("f", "keep\n");
  FILE* r1 = open_site_file(p, "r", "t");
  FILE* r2 = open_site_file(p, "r", "t");
  ASSERT_NE(nullptr, r1);
  ASSERT_NE(nullptr, r2);  // readers share
  // "w" truncates only once the lock is held, not in the open itself, so this refusal leaves the
  // readers' data alone.
  EXPECT_EQ(nullptr, open_site_file(p, "w", "t"));
  EXPECT_EQ(EAGAIN, errno);
  EXPECT_EQ("keep\n", box.read(p));  // the refused writer did not truncate
  fclose(r1);
  fclose(r2);
  // An appending writer holds the file alone, like any other writer, until fclose releases the
  // lock.
  FILE* w = open_site_file(p, "a", "t");
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(nullptr, open_site_file(p, "r", "t"));
  EXPECT_EQ(nullptr, open_site_file(p, "a", "t"));
  fclose(w);
  FILE* again = open_site_file(p, "r", "t");
  EXPECT_NE(nullptr, again);
  fclose(again);
}

TEST(SpoolOpenDeathTest, BadKindAborts) {
  // The kind is checked before the path is opened, so /tmp/x need not exist.
  EXPECT_DEATH(open_site_file("/tmp/x", "r", "x"),
               "Assertion failed: \\(mode == BINARY\\) \\|\\| \\(mode == TEXT\\), file local/host, line");
}

TEST_F(FakeClockTest, OpenWhenFreeRetriesTenTimes) {
  LogCapture log(3);
  std::string p = box.write("busy", "x");
  FILE* holder = open_site_file(p, "w", "t");
  EXPECT_EQ(nullptr, open_when_free(p, "a", "t"));
  // Eleven attempts have ten one-second waits between them, 10000 ms in all. The eleventh failure
  // logs a dot but does not wait, hence one opening message and ten dots.
  EXPECT_EQ(10000, clock.slept_ms());
  EXPECT_EQ("(3) Mailer busy - please wait \n" + std::string() +
                "(3) .\n(3) .\n(3) .\n(3) .\n(3) .\n(3) .\n(3) .\n(3) .\n(3) .\n(3) .\n",
            log.text());

  // Neither a missing file nor a directory becomes a usable file by waiting.
  box.mkdir("d");
  // Later waits would add to the same total, so an unchanged figure proves that neither open
  // waited.
  int64_t before = clock.slept_ms();
  EXPECT_EQ(nullptr, open_when_free(box.path("missing"), "r+", "t"));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(nullptr, open_when_free(box.path("d"), "r", "t"));
  EXPECT_EQ(before, clock.slept_ms());

  fclose(holder);
  FILE* f = open_when_free(p, "a", "t");
  EXPECT_NE(nullptr, f);
  fclose(f);
}

TEST_F(FakeClockTest, WaitSeconds) {
  int64_t start = clock.now();
  // wait_seconds loops until the clock has moved on, so it returns only because sleeping on the
  // fake clock advances it.
  wait_seconds(3);
  EXPECT_EQ(start + 3, clock.now());
}

TEST(SpoolCreate, NeverReplacesAFile) {
  Sandbox box;
  std::string p = box.write("d_host00.042", "queued letter\n");
  EXPECT_EQ(-1, create_file(p, "b"));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ(nullptr, create_site_file(p, "b"));
  EXPECT_EQ("queued letter\n", box.read(p));
  // The missing "sub" is made after the first attempt fails with ENOENT, and the creation is then
  // tried again.
  int fd = create_file(box.path("sub/new"), "b");
  EXPECT_GE(fd, 0);
  platform::close_fd(fd);

  std::string err;
  EXPECT_TRUE(publish_file(box.path("c_host00.042"), "S a b\n", &err)) << err;
  EXPECT_EQ("S a b\n", box.read("c_host00.042"));
  // The content is written to a temporary file and then linked to the final name; the link fails
  // when the name is taken, so the first text survives.
  EXPECT_FALSE(publish_file(box.path("c_host00.042"), "S other\n", &err));
  EXPECT_EQ("S a b\n", box.read("c_host00.042"));
  // The staging file is gone either way.
  std::vector<std::string> names;
  platform::list_regular_files(box.root(), &names, nullptr);
  // The two are d_host00.042 and c_host00.042; sub/new lies in a subdirectory and is not listed.
  EXPECT_EQ(2u, names.size());
}

class SeqTest : public FakeClockTest {
 protected:
  void SetUp() override {
    FakeClockTest::SetUp();
    // The directory "conf" does not exist yet, so the first getseq has to create it along with the
    // file.
    set_site_value("confdir", box.path("conf"));
  }
  void TearDown() override {
    // confdir sits in the process-wide parameter table and would go on naming this test's sandbox.
    set_site_value("confdir", std::nullopt);
    FakeClockTest::TearDown();
  }
};

TEST_F(SeqTest, CountsUpAndCreatesTheFile) {
  LogCapture log(0);
  EXPECT_EQ(1, getseq());  // a new installation creates the file without waiting for it
  EXPECT_EQ(0, clock.slept_ms());
  EXPECT_TRUE(log.has("(0) getseq: can't find " + box.path("conf/SEQF") + ", creating\n"));
  // The file holds the number to hand out next: after 1 has been given it says 2.
  EXPECT_EQ("2\n", box.read("conf/SEQF"));
  EXPECT_EQ(2, getseq());
  EXPECT_EQ(3, getseq());
  EXPECT_EQ("4\n", box.read("conf/SEQF"));
  box.write("conf/SEQF", "9999\n");
  EXPECT_EQ(9999, getseq());
  EXPECT_EQ("10000\n", box.read("conf/SEQF"));
}

TEST_F(SeqTest, DamagedFileIsAnError) {
  // An empty file is damaged when it already existed; only one that getseq has just created starts
  // at 1. 2147483647 is refused because its successor would no longer fit in 32 bits.
  for (const char* text : {"", "abc\n", "0\n", "-5\n", "12x\n", "2147483647\n", "99999999999999999999\n"}) {
    SCOPED_TRACE(text);
    LogCapture log(0);
    box.write("conf/SEQF", text);
    EXPECT_EQ(0, getseq());
    EXPECT_TRUE(log.has("holds no usable sequence number"));
    EXPECT_EQ(text, box.read("conf/SEQF"));  // left for the user to look at
  }
}

TEST_F(SeqTest, UncreatableFile) {
  LogCapture log(0);
  // With a regular file in the way the open fails with neither ENOENT nor EAGAIN, so no directory
  // is made, nothing is waited for and getseq returns 0.
  box.write("conf", "a file where the directory should be");
  EXPECT_EQ(0, getseq());
  EXPECT_TRUE(log.has("(0) \agetseq: can't create "));
}

TEST(DirScan, RegularFilesAsOnDisk) {
  Sandbox box;
  box.write("spool/X_Host00.001", "");
  box.write("spool/c_host00.002", "");
  box.mkdir("spool/x_subdir");
  DIR* d = opendir(box.path("spool"));
  ASSERT_NE(nullptr, d);
  std::vector<std::string> seen;
  while (direct* e = readdir(d)) {
    EXPECT_EQ(static_cast<int>(e->d_name.size()), e->d_namlen);
    seen.push_back(e->d_name);
  }
  // Names come back with their case unchanged, capitals sorted first, and the subdirectory is left
  // out although its name looks like a spool file's.
  EXPECT_EQ((std::vector<std::string>{"X_Host00.001", "c_host00.002"}), seen);
  EXPECT_EQ(nullptr, readdir(d));
  closedir(d);

  box.mkdir("empty");
  d = opendir(box.path("empty"));
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(nullptr, readdir(d));
  closedir(d);
  EXPECT_EQ(nullptr, opendir(box.path("missing")));
}

// Handles do not keep separate positions: once "b" is opened, reading through the handle of "a"
// yields "three". A caller must finish one scan before starting another.
TEST(DirScan, SecondScanRestartsTheSearch) {
  Sandbox box;
  box.write("a/one", "");
  box.write("a/two", "");
  box.write("b/three", "");
  DIR* first = opendir(box.path("a"));
  ASSERT_NE(nullptr, readdir(first));
  DIR* second = opendir(box.path("b"));
  direct* e = readdir(first);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ("three", e->d_name);
  closedir(first);
  closedir(second);
}

TEST(DirScanDeathTest, InvalidHandleAborts) {
  DIR bad;
  // Four bytes include the terminating NUL, so the marker is a proper string that merely differs
  // from "DIR".
  memcpy(bad.dirid, "XXX", 4);
  EXPECT_DEATH(readdir(&bad), "Assertion failed: strcmp\\(dirp->dirid, \"DIR\"\\) == 0, file local/ndir2");
}

}  // namespace
}  // namespace sitecfg

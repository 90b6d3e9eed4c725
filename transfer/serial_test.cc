/*
 * Checks the serial driver in two parts: the port name and break length calculations on plain
 * values, then the port itself over a pseudo-terminal whose master end plays the remote system.
 * The fixture keeps lock files, the line-data log and the message log private to the test.
 * openline installs the line that the free functions then act on, so it comes before them, and
 * dropline releases the port and its lock.
 */
#include "transfer/serial.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/fs.h"
#include "platform/port_lock.h"
#include "platform/serial.h"
#include "sitecfg/log.h"
#include "tests/support/sandbox.h"

namespace trask {
namespace {

TEST(SerialNames, ComPortsAndPathsAreTheOnlyDevices) {
  struct Case {
    const char* device;
    const char* path;  // empty: refused
  };
  // COMn maps to n - 1, so COM10 gives ttyS9. COM0 is below the range, COM has no digits, COM1x
  // has a trailing character, and ttyS0 lacks the leading slash.
  for (Case c : std::vector<Case>{{"COM1", "/dev/ttyS0"},
                                  {"com2", "/dev/ttyS1"},
                                  {"COM10", "/dev/ttyS9"},
                                  {"/dev/pts/4", "/dev/pts/4"},
                                  {"COM0", ""},
                                  {"COM", ""},
                                  {"COM1x", ""},
                                  {"ttyS0", ""},
                                  {"", ""}}) {
    std::string err;
    EXPECT_EQ(c.path, device_path(c.device, &err)) << c.device;
    if (!*c.path) {
      EXPECT_EQ("not a COMn port or a device path", err);
    }
  }
  // The name is refused before any lock or device is touched.
  EXPECT_EQ(1, openline("modem", "2400"));
}

TEST(SerialNames, BreakLengths) {
  struct Case {
    int n, bps, ms;
  };
  // For n = 1 at 2400: 38400 / 2400 = 16, 16 * 1 / 4 = 4, plus 1 is 5 ms. A negative n is the
  // length itself, and a speed of 0 counts as 38400.
  for (Case c : std::vector<Case>{{1, 2400, 5}, {-250, 2400, 250}, {4, 9600, 5}, {2, 38400, 1}, {1, 0, 1}})
    EXPECT_EQ(c.ms, break_ms(c.n, c.bps)) << c.n << " at " << c.bps;
}

class SerialPty : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_lock_dir(box.root());
    std::string err;
    ASSERT_TRUE(platform::open_pty(&master, &slave, &slave_fd, &err)) << err;
    old_cwd = platform::current_directory();
    // The driver opens LineData.Log relative to the current directory.
    ASSERT_TRUE(platform::change_dir(box.root(), &err));
    log = std::tmpfile();
    sitecfg::set_log_stream(log);
    // The openline message and the dropline counters are logged at level 3.
    sitecfg::debuglevel = 3;
  }
  void TearDown() override {
    // Comes first: it needs the line still installed, and it writes to the log that is closed
    // below.
    dropline();
    set_line(nullptr);
    std::string err;
    platform::change_dir(old_cwd, &err);
    platform::set_lock_dir("");
    ::close(master);
    ::close(slave_fd);
    sitecfg::set_log_stream(nullptr);
    sitecfg::debuglevel = 1;
    std::fclose(log);
  }
  void from_far_side(const std::string& s) { ASSERT_EQ(static_cast<ssize_t>(s.size()), ::write(master, s.data(), s.size())); }
  std::string far_side_got() {
    std::string s;
    char b[256];
    // Collects until the line has been quiet for 50 ms, since one write may arrive in pieces.
    for (int i = 0; i < 100 && platform::wait_readable(master, 50) == 1; ++i) {
      ssize_t n = ::read(master, b, sizeof b);
      if (n <= 0) break;
      s.append(b, n);
    }
    return s;
  }
  std::string logged() {
    std::fflush(log);
    // Rereads from the start, so repeated calls return the whole log; reading to the end leaves
    // later messages to be appended.
    std::rewind(log);
    std::string s;
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, log)) > 0) s.append(b, n);
    return s;
  }

  testing_support::Sandbox box;
  int master = -1, slave_fd = -1;
  std::string slave, old_cwd;
  FILE* log = nullptr;
};

TEST_F(SerialPty, ReadsAreAllOrNothing) {
  ASSERT_EQ(0, openline(slave.c_str(), "2400"));
  EXPECT_TRUE(box.exists(platform::lock_file_name(slave)));
  char buf[8] = {};
  from_far_side("abc");
  // slave_fd is open on the same terminal, so this waits until the bytes have arrived; the next
  // read has no timeout to wait with.
  platform::wait_readable(slave_fd, 1000);
  // A short read returns the number pending and copies nothing. The three bytes stay buffered, and
  // "de" completes the five.
  EXPECT_EQ(3, sread(buf, 5, 0));
  EXPECT_EQ('\0', buf[0]);
  from_far_side("de");
  EXPECT_EQ(5, sread(buf, 5, 2));
  EXPECT_EQ("abcde", std::string(buf, 5));
  EXPECT_EQ(0, sread(buf, 1, 0));
  EXPECT_EQ(4, linewrite("wxyz", 4));
  EXPECT_EQ("wxyz", far_side_got());
  dropline();
  EXPECT_FALSE(box.exists(platform::lock_file_name(slave)));
  // The message itself begins with a newline, so its level prefix stands alone on the line before.
  EXPECT_NE(std::string::npos, logged().find("(3) \nBuffer overflows: 0\n"));
  EXPECT_NE(std::string::npos, logged().find("(3) CTS errors: 0\n\n"));
}

TEST_F(SerialPty, LineDataIsRecordedOnlyWhenItsFileExists) {
  ASSERT_EQ(0, openline(slave.c_str(), "9600"));
  linewrite("AB", 2);
  dropline();
  EXPECT_FALSE(box.exists("LineData.Log"));

  box.write("LineData.Log", "old");
  ASSERT_EQ(0, openline(slave.c_str(), "9600"));
  linewrite("AB", 2);
  from_far_side("C");
  char c;
  ASSERT_EQ(1, sread(&c, 1, 2));
  dropline();
  // Each data byte follows a direction byte, 2 for written and 1 for read, and "old" was
  // truncated. The literals are split because A, B and C would otherwise be read as part of the
  // hex escape.
  EXPECT_EQ(std::string("\x02" "A\x02" "B\x01" "C", 6), box.read("LineData.Log"));
}

TEST_F(SerialPty, PortsThatCannotBeUsedAreReported) {
  SerialLine l;
  std::string err;
  EXPECT_FALSE(l.open(box.path("no-such-tty"), "2400", &err));
  EXPECT_EQ("Can't open " + box.path("no-such-tty") + " for r/w: No such file or directory", err);
  // The lock is taken before the device is opened, so a failed open has to give it back.
  EXPECT_FALSE(box.exists(platform::lock_file_name(box.path("no-such-tty"))));

  // The parent process is alive and is not this one, so the lock counts as held elsewhere.
  box.write(platform::lock_file_name(slave), std::to_string(getppid()) + "\n");
  EXPECT_EQ(1, openline(slave.c_str(), "2400"));
}

TEST_F(SerialPty, SpeedChangesKeepTheLine) {
  ASSERT_EQ(0, openline(slave.c_str(), "2500"));  // not an accepted speed: kept as it was
  linespeed("1200");
  // Bytes still arrive after linespeed because it sets the open port instead of reopening it.
  EXPECT_EQ(2, linewrite("ok", 2));
  EXPECT_EQ("ok", far_side_got());
  ssendbrk(-5);
  EXPECT_NE(std::string::npos, logged().find("(3) openline: " + slave + "(0), 2500"));
}

}  // namespace
}  // namespace trask

/*
 * Checks how lock files are named and when a lock may be taken over. The second test points the
 * process-wide lock directory at a sandbox, plants a lock file for each case, and then takes and
 * releases the lock.
 */
#include "platform/port_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/sandbox.h"

namespace platform {
namespace {

TEST(PortLock, NamesFollowTheDevice) {
  EXPECT_EQ("LCK..ttyS0", lock_file_name("/dev/ttyS0"));
  EXPECT_EQ("LCK..pts_3", lock_file_name("/dev/pts/3"));
  EXPECT_EQ("LCK..modem", lock_file_name("/tmp/x/modem"));
  // Two names of one device take one lock.
  testing_support::Sandbox box;
  box.write("ttyUSB0", "");
  box.mkdir("by-id");
  ASSERT_EQ(symlink(box.path("ttyUSB0").c_str(), box.path("by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0").c_str()), 0);
  EXPECT_EQ("LCK..ttyUSB0", lock_file_name(box.path("by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0")));
}

TEST(PortLock, TakesFreeAndStaleLocksButNotLiveOnes) {
  testing_support::Sandbox box;
  set_lock_dir(box.root());
  const std::string dev = "/dev/ttyS7";
  struct Case {
    const char* name;
    std::string existing;  // content of a lock file already there; empty: none
    bool taken;
  };
  // "not a pid" parses as 0, which counts as no live process, so it is replaced just as a dead pid
  // is. The parent process serves as the live owner because it is running and is not this process.
  std::vector<Case> cases = {
      {"free", "", true},
      {"stale pid", "    999999\n", true},
      {"garbage", "not a pid\n", true},
      {"live process", std::to_string(getppid()) + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = box.path("LCK..ttyS7");
    ::unlink(path.c_str());
    if (!c.existing.empty()) box.write("LCK..ttyS7", c.existing);
    std::string err;
    EXPECT_EQ(c.taken, lock_port(dev, &err)) << err;
    if (c.taken) {
      char want[16];
      // Ten columns, a newline and the terminator need 12 bytes, so 16 are enough.
      snprintf(want, sizeof want, "%10d\n", static_cast<int>(getpid()));
      EXPECT_EQ(want, box.read("LCK..ttyS7"));
      EXPECT_TRUE(lock_port(dev, &err));  // ours already
      unlock_port(dev);
      EXPECT_FALSE(box.exists("LCK..ttyS7"));
    } else {
      EXPECT_NE(std::string::npos, err.find("locked by process"));
      unlock_port(dev);  // someone else's: left alone
      EXPECT_TRUE(box.exists("LCK..ttyS7"));
    }
  }
  // The setting outlives this test, so it is cleared before the sandbox goes away.
  set_lock_dir("");
}

}  // namespace
}  // namespace platform

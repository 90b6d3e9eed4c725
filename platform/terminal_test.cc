/*
 * Checks on a pseudo-terminal that of two nested RawMode guards only the outer one puts the cooked
 * modes back.
 */
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool cooked(int fd) {
  termios t{};
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

TEST(RawMode, InnerGuardLeavesTheTerminalRawUntilTheOuterEnds) {
  int master = -1, slave = -1;
  termios modes{};
  cfmakeraw(&modes);
  // The slave has to start with ICANON and ECHO on: were it raw from the outset, the checks inside
  // the guards would pass without RawMode doing anything.
  modes.c_lflag |= ICANON | ECHO | ISIG;
  ASSERT_EQ(0, openpty(&master, &slave, nullptr, &modes, nullptr));
  ASSERT_TRUE(cooked(slave));
  {
    platform::RawMode outer(slave);
    ASSERT_TRUE(outer.active());
    EXPECT_FALSE(cooked(slave));
    {
      platform::RawMode inner(slave);
      EXPECT_FALSE(cooked(slave));
    }
    EXPECT_FALSE(cooked(slave)) << "an inner guard put the modes back under the outer one";
  }
  EXPECT_TRUE(cooked(slave));
  ::close(slave);
  ::close(master);
}

}  // namespace

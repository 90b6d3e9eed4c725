/*
 * Checks the bytes the t protocol writes and how it reads them back, without a real connection or
 * real waiting. The fixture installs a MemoryLine and a FakeClock; what is sent collects in
 * line.output, and what is to be read is placed in line.input. The last test copies one to the
 * other to make a round trip.
 */
#include "transfer/tproto.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "tests/support/memory_line.h"
#include "transfer/file_transfer.h"
#include "transfer/protocol.h"
#include "transfer/serial.h"

namespace trask {
namespace {

class TprotoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_clock(&clock);
    set_line(&line);
    // The protocol's closed flag outlives a test, so opening here clears what an earlier test left
    // set.
    ASSERT_EQ(0, tprotocol.open());
  }
  void TearDown() override {
    set_line(nullptr);
    platform::set_clock(nullptr);
  }
  platform::FakeClock clock;
  testing_support::MemoryLine line{&clock};
};

TEST_F(TprotoTest, CommandsAndBlocksHaveTheirWireForms) {
  // The length of 64 is only an upper bound; the text ends at its NUL after two characters.
  ASSERT_EQ(0, tsendpkt("SY", 64, 1));
  EXPECT_EQ(std::string("SY") + std::string(510, '\0'), line.output);
  line.output.clear();
  // A text of 512 characters needs a second unit for its NUL.
  std::string long_text(512, 'c');
  ASSERT_EQ(0, tsendpkt(long_text.c_str(), 1024, 1));
  EXPECT_EQ(long_text + std::string(512, '\0'), line.output);
  line.output.clear();
  ASSERT_EQ(0, tsendpkt("abc", 3, 0));
  ASSERT_EQ(0, tsendpkt("", 0, 0));
  // The length 11 is given because the bytes contain NULs: 4 + 3 for the first block, 4 for the
  // empty one.
  EXPECT_EQ(std::string("\0\0\0\3abc\0\0\0\0", 11), line.output);
  EXPECT_EQ(kTBlock, tprotocol.blocksize());
}

TEST_F(TprotoTest, ReadsCommandsAndBlocksAndGivesUpOnASilentLine) {
  // 600 + 424 bytes make two command units, and the header 0 0 4 0 announces 4 * 256 = 1024 bytes.
  line.input = std::string(600, 'x') + std::string(424, '\0') + std::string("\0\0\4\0", 4) + std::string(1024, 'd') +
               std::string(4, '\0');
  char buf[kMaxPacket + 1];
  int len = 0;
  ASSERT_EQ(0, tgetcmd(buf, &len));
  EXPECT_EQ(601, len);
  EXPECT_EQ(std::string(600, 'x'), std::string(buf));
  ASSERT_EQ(0, tgetpkt(buf, &len));
  EXPECT_EQ(std::string(1024, 'd'), std::string(buf, static_cast<size_t>(len)));
  ASSERT_EQ(0, tgetpkt(buf, &len));
  EXPECT_EQ(0, len);
  // A block longer than any packet is no block: the connection is given up.
  line.input = std::string("\0\1\0\0", 4);
  // The header reads as 65536.
  EXPECT_EQ(-1, tgetpkt(buf, &len));
  // The refused block closed the protocol; without reopening, the next read would fail at once and
  // no time would pass.
  ASSERT_EQ(0, tprotocol.open());
  int64_t t0 = clock.now();
  EXPECT_EQ(-1, tgetpkt(buf, &len));
  EXPECT_EQ(kTIdleSeconds, clock.now() - t0);
  // The timeout closed the protocol too, so sending fails as well.
  EXPECT_EQ(-1, tsendpkt("x", 1, 0));
}

// A request with long names, or of exactly one g segment, arrives as one command.
TEST_F(TprotoTest, ARequestOfAnyLengthIsOneCommand) {
  proto = &tprotocol;
  // The request is n + 6 characters long, so 57, 58 and 59 give 63, 64 and 65.
  for (size_t n : {10, 57, 58, 59, 94, 200}) {
    SCOPED_TRACE(n);
    const std::string request = "S " + std::string(n, 'f') + " D.x";
    line.output.clear();
    ASSERT_TRUE(send_command(request));
    line.input = line.output;
    std::string got;
    ASSERT_TRUE(read_command(&got));
    EXPECT_EQ(request, got);
    // The padding must be consumed along with the command, or it would be read as the next one.
    EXPECT_EQ("", line.input);
  }
  proto = nullptr;
}

}  // namespace
}  // namespace trask

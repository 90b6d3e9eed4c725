/*
 * Runs the calling and the called role's machines and their send and receive loops in a sandboxed
 * site against a scripted remote. The fake protocol takes replies from the front of `incoming` and
 * records command texts in `commands_sent`. A test therefore queues the remote's lines in the
 * order the conversation will need them, runs a loop or machine, then checks its return letter,
 * the commands, the log and the spool files. These globals outlive a test, so the fixture resets
 * them.
 */
#include "transfer/roles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"
#include "tests/support/log_capture.h"
#include "tests/support/site_sandbox.h"
#include "transfer/callup.h"
#include "transfer/file_transfer.h"
#include "transfer/protocol.h"

namespace trask {
namespace {

// A remote side that answers from a script: command texts arrive as 64-byte segments,
// data as it is; every command text this side sends is recorded.
std::deque<std::pair<std::string, bool>> incoming;
std::vector<std::string> commands_sent;
int opened = 0, closed = 0;

int fake_open() {
  ++opened;
  return 0;
}
int fake_close() {
  ++closed;
  return 0;
}
int fake_send(const char* data, int len, int text) {
  // Data blocks are not recorded, so commands_sent.size() counts commands alone. strnlen stops at
  // the first zero byte, which keeps padding out of the comparisons.
  if (text) commands_sent.push_back(std::string(data, strnlen(data, static_cast<size_t>(len))));
  return 0;
}
int fake_get(char* buf, int* len) {
  // A script that has run dry acts as a lost connection: the loops fail at once instead of
  // waiting.
  if (incoming.empty()) return -1;
  auto [d, text] = incoming.front();
  incoming.pop_front();
  // A text over 64 characters would be cut here; a request from remote_offers_a_file has 43 and
  // gets 21 zeros.
  if (text) d.resize(64, '\0');
  std::memcpy(buf, d.data(), d.size());
  // The terminator goes after the counted bytes, so a command needs a buffer of 65.
  buf[d.size()] = '\0';
  *len = static_cast<int>(d.size());
  return 0;
}
const Protocol fake{'g', fake_open, fake_send, fake_get, fake_close};

void remote_says(const std::string& text) { incoming.push_back({text, true}); }
void remote_sends(const std::string& data) { incoming.push_back({data, false}); }
// What the remote answers while it accepts one file of ours.
void remote_accepts_a_file() {
  remote_says("SY");
  remote_says("CY");
}
// The remote sending one small file of its own.
void remote_offers_a_file(int seq) {
  char request[80];
  std::snprintf(request, sizeof request, "S D.far%04d D.far%04d uucp - D.far%04d 0666", seq, seq, seq);
  remote_says(request);
  remote_sends("data");
  // The zero-length block ends the file's data; the command scripted next is read only after it.
  remote_sends("");
}

class RolesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.use_here();
    ASSERT_EQ(sitecfg::load_site_config(), 1);
    proto = &fake;
    remote_name = "far";
    incoming.clear();
    commands_sent.clear();
    opened = closed = 0;
    run_options = RunOptions();
  }
  void TearDown() override {
    // A test may stop with a work file still open, as after the send limit.
    abandon_transfers();
    proto = nullptr;
    run_options = RunOptions();
  }
  // One work file for "far" listing `n` data files.
  void queue_for_far(int n) {
    std::string work;
    for (int i = 1; i <= n; ++i) {
      char line[96];
      // The digit is pasted after "000", so n must stay below 10 to keep four-digit names.
      std::snprintf(line, sizeof line, "S D.far000%d ~/f%d tester - D.far000%d 0644 uucp\n", i, i, i);
      work += line;
      site.write(local("D.far000" + std::to_string(i)), "x");
    }
    site.write(local("C.far0001"), work);
  }
  // Maps a spool name to its name on disk: D.far0001 is stored as d_far000.001.
  static std::string local(const std::string& spool) { return "spool/" + sitecfg::spool_to_local_name(spool); }
  testing_support::SiteSandbox site{"here"};
  testing_support::LogCapture log{10};
};

TEST_F(RolesTest, SendLimitStopsAtTheFourthRequestOfTheRunWithMinusO1) {
  char arg0[] = "trask", arg1[] = "-o", arg2[] = "1";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  ASSERT_EQ(parse_options(3, argv), 0);
  // "-o 1" becomes 3 here while "-i 1" becomes 2 in the receive test, so the two options do not
  // share one mapping.
  ASSERT_EQ(run_options.send_limit, 3);
  queue_for_far(4);
  // Four files are queued but only three are answered. A fourth request would find the script
  // empty and end the loop with Y, not Q.
  for (int i = 0; i < 3; ++i) remote_accepts_a_file();
  ASSERT_EQ(scandir("far"), 'S');
  EXPECT_EQ(send_loop(), 'Q');
  EXPECT_TRUE(log.has("(1) Send limit exceeded\a\n"));
  EXPECT_EQ(commands_sent.size(), 3u);
  // A file goes once the remote has confirmed it with CY; the unsent one and the work file stay
  // for a later attempt.
  EXPECT_FALSE(site.exists(local("D.far0003")));
  EXPECT_TRUE(site.exists(local("D.far0004")));
  EXPECT_TRUE(site.exists(local("C.far0001")));
  // The count is the run's: a later send phase of the same run is refused at once.
  close_work_file();
  ASSERT_EQ(scandir("far"), 'S');
  EXPECT_EQ(send_loop(), 'Q');
  EXPECT_EQ(commands_sent.size(), 3u);
}

TEST_F(RolesTest, ReceiveLimitEndsTheReceivePhase) {
  char arg0[] = "trask", arg1[] = "-i", arg2[] = "1";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  ASSERT_EQ(parse_options(3, argv), 0);
  ASSERT_EQ(run_options.receive_limit, 2);
  remote_offers_a_file(1);
  remote_offers_a_file(2);
  remote_offers_a_file(3);
  EXPECT_EQ(receive_loop(), 'C');
  EXPECT_TRUE(log.has("(1) Receive limit exceeded\a\n"));
  // Two SY/CY pairs and no third SY: the third offer is never accepted, so its file is not
  // created.
  EXPECT_EQ(commands_sent, (std::vector<std::string>{"SY", "CY", "SY", "CY"}));
  EXPECT_TRUE(site.exists(local("D.far0002")));
  EXPECT_FALSE(site.exists(local("D.far0003")));
}

TEST_F(RolesTest, MasterReceivesAfterHNAndEndsOnTheRemotesH) {
  remote_says("HN");
  remote_offers_a_file(7);
  remote_says("H");
  EXPECT_EQ(master_machine(), 'Y');
  // H offers to hang up, HN turns the master into the receiver, SY and CY take the file, and a
  // single HY answers the remote's H.
  EXPECT_EQ(commands_sent, (std::vector<std::string>{"H", "SY", "CY", "HY"}));
  EXPECT_EQ(site.read(local("D.far0007")), "data");
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(log.has("(2) Switching modes.\n"));
  EXPECT_TRUE(log.has("(3) State C\n(4) top level MASTER mode state = Y\n(3) Calling endp\n"));
}

TEST_F(RolesTest, MasterWithNothingToSendOrReceiveHangsUp) {
  remote_says("HY");
  EXPECT_EQ(master_machine(), 'Y');
  EXPECT_EQ(commands_sent, (std::vector<std::string>{"H", "HY"}));
}

TEST_F(RolesTest, SlaveAnswersTheCallersHByItsOwnWork) {
  struct Case {
    const char* name;
    int queued;
    std::vector<std::string> sent;
  } cases[] = {
      {"nothing queued", 0, {"HY"}},
      {"one file queued", 1, {"HN", "S D.far0001 ~/f1 tester - D.far0001 0644", "H", "HY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commands_sent.clear();
    incoming.clear();
    // Skipped for 0, because queue_for_far(0) would still write an empty C.far0001 and upset the
    // last check.
    if (c.queued) queue_for_far(c.queued);
    remote_says("H");
    if (c.queued) {
      remote_accepts_a_file();
      // Answers the H that the slave sends once its own file is through.
      remote_says("HY");
    }
    EXPECT_EQ(slave_machine(), 'Y');
    EXPECT_EQ(commands_sent, c.sent);
    EXPECT_FALSE(site.exists(local("C.far0001")));
  }
}

TEST_F(RolesTest, ProtocolFailuresEndTheLoopsWithTheirMessages) {
  // Nothing more arrives: the request, then the reply, is lost.
  EXPECT_EQ(receive_loop(), 'Y');
  EXPECT_TRUE(log.has("(0) Receive failed\a!\n"));
  queue_for_far(1);
  ASSERT_EQ(scandir("far"), 'S');
  EXPECT_EQ(send_loop(), 'Y');
  EXPECT_TRUE(log.has("(0) Send failed\a!\n"));
  EXPECT_TRUE(site.exists(local("D.far0001")));
  abandon_transfers();  // as endp does after the failed phase
  // A refusal ends the send phase but hands over to the remote instead of hanging up.
  remote_says("SN2");
  // The failed send left both the work file and its data, so the same request is found again.
  ASSERT_EQ(scandir("far"), 'S');
  EXPECT_EQ(send_loop(), 'Q');
  // The refusal is the whole exchange: no data is sent and no CY awaited.
  EXPECT_TRUE(incoming.empty());
  EXPECT_TRUE(log.has("(0) Request rejected, D.far0001 (d_far000.001) not removed\a\n"));
  EXPECT_FALSE(log.has("Send aborted"));
  EXPECT_TRUE(site.exists(local("D.far0001")));
}

}  // namespace
}  // namespace trask

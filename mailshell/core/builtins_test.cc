/*
 * Tests the waiting, environment and listing commands by calling their functions directly and
 * capturing what they print. The await tests replace both the mail check and the clock, so waits
 * of many seconds pass without real time and the slept total can be compared exactly. The
 * environment tests change the real process environment under names of their own and remove them
 * afterwards. The last test runs a real lister command on files in a sandbox.
 */
#include "mailshell/folders/new_mail.h"
#include "mailshell/core/builtins.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "mailshell/folders/new_mail.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/folders/new_mail.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/folders/new_mail.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/new_mail.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/shell_words.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// A new-mail check that finds nothing `quiet_checks` times, then `arrive` messages.
int quiet_checks = 0;
int arrive = 0;
int checks_run = 0;
int scripted_check() {
  ++checks_run;
  if (checks_run <= quiet_checks) return 0;
  // Grows the count and the table together, keeping one entry more than there are messages, as
  // SetUp does with 4 entries for 3 messages.
  msg_cnt += arrive;
  msg.resize(static_cast<size_t>(msg_cnt) + 1);
  return 1;
}

// A clock whose sleeps can bring an interrupt, as the user's key would.
class InterruptingClock : public platform::FakeClock {
 public:
  // A negative value means that no interrupt is raised.
  int interrupt_after_ms = -1;
  void sleep_ms(int64_t ms) override {
    FakeClock::sleep_ms(ms);
    // The signal's handler runs before raise returns, so the wait can notice the interrupt as soon
    // as this sleep ends.
    if (interrupt_after_ms >= 0 && slept_ms() >= interrupt_after_ms) ::raise(SIGINT);
  }
};

class AwaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msg.assign(4, Msg());
    msg_cnt = 3;
    current_msg = 0;
    glob_flags = 0;
    debug = 0;
    quiet_checks = 0;
    arrive = 0;
    checks_run = 0;
    await_mail_check = scripted_check;
    reset_signal_state();
    reset_interrupt();
    // A fresh clock drops both the time slept so far and any interrupt point set earlier.
    clock = InterruptingClock();
    platform::set_clock(&clock);
  }
  void TearDown() override {
    // The installed clock is a member of this fixture, so it has to be taken out before the
    // fixture is destroyed.
    platform::set_clock(nullptr);
    await_mail_check = check_new_mail;
    unset_variable("quiet");
    ::signal(SIGINT, SIG_DFL);
    reset_interrupt();
    glob_flags = 0;
    debug = 0;
  }
  int run(Argv argv, MsgList& list, std::string* out, std::string* err) {
    CaptureStdout();
    CaptureStderr();
    int r = await_cmd(argv, list);
    *err = GetCapturedStderr();
    *out = GetCapturedStdout();
    return r;
  }
  InterruptingClock clock;
};

TEST_F(AwaitTest, WaitsUntilMailArrivesAndPassesTheNewMessagesOn) {
  struct Case {
    const char* name;
    Argv argv;
    int quiet;
    int64_t slept_ms;
  };
  // The expected sleep is the number of empty checks times the wait: 2 x 30 s = 60000 ms and 3 x 7
  // s = 21000 ms. The check that finds mail is not followed by a wait, so mail already there costs
  // none.
  const std::vector<Case> cases = {
      {"default wait", {"await"}, 2, 60000},
      {"given wait", {"await", "-T", "7"}, 3, 21000},
      {"mail already there", {"await", "-T", "5"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called by hand, with TearDown at the end of the round, so that each case starts with 3
    // messages and zeroed counters.
    SetUp();
    quiet_checks = c.quiet;
    arrive = 2;
    MsgList list(msg_cnt);
    std::string out, err;
    EXPECT_EQ(run(c.argv, list, &out, &err), 0);
    EXPECT_EQ(clock.slept_ms(), c.slept_ms);
    EXPECT_EQ(checks_run, c.quiet + 1);
    EXPECT_EQ(err, "\a");
    // Only what arrived, not what was there before.
    EXPECT_EQ(list.count(), 2);
    // Messages are numbered from 0: the old ones are 0 to 2, so the two arrivals are 3 and 4.
    EXPECT_TRUE(list.test(3));
    EXPECT_TRUE(list.test(4));
    TearDown();
  }
}

TEST_F(AwaitTest, QuietAwaitRingsNoBell) {
  // The value is a list split at blanks and commas, and "await" has to be found as a whole word in
  // it.
  set_variable("quiet", std::string("newmail, await"));
  MsgList list(msg_cnt);
  std::string out, err;
  EXPECT_EQ(run({"await", "-T", "1"}, list, &out, &err), 0);
  EXPECT_EQ(err, "");
}

TEST_F(AwaitTest, WaitingTimeMustBePositive) {
  // Only the first character after -T is tested, and it must be '1' to '9'. That turns away a
  // zero, a letter, a minus sign and an empty word; the last case has no word to test at all.
  for (const Argv& argv : std::vector<Argv>{{"await", "-T", "0"},
                                            {"await", "-T", "x"},
                                            {"await", "-T", "-3"},
                                            {"await", "-T", ""},
                                            {"await", "-T"}}) {
    SCOPED_TRACE(argv.size() > 2 ? argv[2] : "(none)");
    MsgList list(msg_cnt);
    std::string out, err;
    EXPECT_EQ(run(argv, list, &out, &err), -1);
    EXPECT_EQ(out, "await: integer greater than 0 required for -T\n");
    // The arguments are refused before the first mail check.
    EXPECT_EQ(checks_run, 0);
  }
}

TEST_F(AwaitTest, SnoozingIsTracedAtDebugLevelOne) {
  debug = 1;
  arrive = 1;
  MsgList list(msg_cnt);
  std::string out, err;
  EXPECT_EQ(run({"await", "-T", "12"}, list, &out, &err), 0);
  EXPECT_EQ(out, "snoozing 12\n");
}

TEST_F(AwaitTest, AnInterruptEndsTheWait) {
  init_signals();
  glob_flags = DO_SHELL;
  // Enough empty checks that mail cannot end the wait before the interrupt does.
  quiet_checks = 1000;
  // Falls halfway through the second 30-second wait, so stopping only between waits would show up
  // as 60000 ms slept.
  clock.interrupt_after_ms = 45000;
  MsgList list(msg_cnt);
  std::string out, err;
  EXPECT_EQ(run({"await"}, list, &out, &err), -1);
  // Stopped within a step of the interrupt, not at the end of the 30-second wait.
  EXPECT_LT(clock.slept_ms(), 45000 + 1000);
  EXPECT_EQ(err, "");
  // The command returns before it marks any messages.
  EXPECT_TRUE(list.empty());
}

class EnvTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::unset_env("ZB_ONE");
    platform::unset_env("ZB_TWO");
  }
  std::string run(Argv argv, int expect = 0) {
    MsgList list;
    CaptureStdout();
    // Any word other than setenv and unsetenv runs printenv.
    int r = argv[0] == "setenv" ? setenv_cmd(argv, list)
            : argv[0] == "unsetenv" ? unsetenv_cmd(argv, list)
                                    : printenv_cmd(argv, list);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(r, expect) << argv[0];
    return out;
  }
};

TEST_F(EnvTest, SetPrintAndRemove) {
  run({"setenv", "ZB_ONE", "bar"});
  run({"setenv", "ZB_TWO"});
  // The prefix keeps the rest of the environment out of the comparison, and a name set without a
  // value is kept with an empty one.
  EXPECT_EQ(run({"printenv", "ZB_"}), "ZB_ONE=bar\nZB_TWO=\n");
  // A name set again moves to the end, as a fresh entry.
  run({"setenv", "ZB_ONE", "again"});
  EXPECT_EQ(run({"printenv", "ZB_"}), "ZB_TWO=\nZB_ONE=again\n");
  // Without arguments setenv lists like printenv.
  EXPECT_NE(run({"setenv"}).find("ZB_TWO=\nZB_ONE=again\n"), std::string::npos);
  run({"unsetenv", "ZB_ONE"});
  EXPECT_EQ(run({"printenv", "ZB_"}), "ZB_TWO=\n");
  // The name is compared with regard to case.
  run({"unsetenv", "zb_two"});
  EXPECT_EQ(run({"printenv", "ZB_"}), "ZB_TWO=\n");
  EXPECT_EQ(platform::get_env("ZB_TWO"), std::string(""));
}

TEST_F(EnvTest, ANameThatCannotBeKeptIsRefused) {
  EXPECT_EQ(run({"setenv", "ZB_ONE=x", "y"}, -1), "setenv: Invalid argument\n");
  // Nothing may have been stored, not even under the part before the '='.
  EXPECT_EQ(run({"printenv", "ZB_"}), "");
}

}  // namespace
}  // namespace zelk

namespace zelk {
namespace {

// A name from a message reaches the lister as that name: no pattern is matched.
TEST(LsTest, NameFromAMessageIsNoPattern) {
  testing_support::Sandbox box;
  box.write("a.txt", "");
  box.write("b.txt", "");
  // With echo as the lister, the output shows the names just as the shell passed them on, after
  // any wildcard matching.
  set_variable("lister", std::string("echo"));
  // The typed pattern matches just a.txt. The other would match both files if the shell expanded
  // it, so its star coming back unchanged proves that it was quoted.
  const std::string typed = box.path("a") + "*", from_message = box.path("*") + ".txt";
  note_message_word(from_message, std::vector<bool>(from_message.size(), true));
  Argv argv{"ls", typed, from_message};
  MsgList list;
  CaptureStdout();
  EXPECT_EQ(ls_cmd(argv, list), 0);
  EXPECT_EQ(GetCapturedStdout(), box.path("a.txt") + " " + from_message + "\n");
  // The marks and the lister variable outlive the call, so both are cleared for later tests.
  forget_message_words();
  unset_variable("lister");
}

}  // namespace
}  // namespace zelk

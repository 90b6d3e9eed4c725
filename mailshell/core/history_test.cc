/*
 * Passes lines with "!" references through normalize_line and checks the rewritten line, the
 * printed message and the print_only mark. The fixture fills the history with four commands,
 * numbered 1 to 4 in the order they are added, and the expected texts depend on these numbers. One
 * test goes through make_command to cover a line refused later on, and another calls history_cmd
 * on an empty history.
 */
#include "mailshell/core/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/history_list.h"
#include "mailshell/base/variables.h"
#include "mailshell/core/commands.h"
#include "mailshell/core/expand.h"

namespace zelk {
namespace {

// Compared by address in run_cases, so a row must use this constant and not a literal with the
// same text.
constexpr const char* kFails = "<fails>";

// A row is checked for its message as well as its result; an empty printed text means that nothing
// may be said.
struct Case {
  const char* line;
  const char* result;  // the normalised line without its last blank, or kFails
  const char* printed;
};

class HistoryTest : public testing::Test {
 protected:
  // Puts history, variables and print_only into a known state before each test. The numbers in the
  // tables hold only if clear_history starts the count again.
  void SetUp() override {
    reset_variables();
    clear_history();
    print_only = false;
    // Well above the four entries, so none of them expires unless a test lowers it.
    hist_size = 20;
    for (const Argv& a : std::vector<Argv>{{"echo", "a", "b", "c"},
                                           {"set", "x=1"},
                                           {"pick", "-f", "joe"},
                                           {"echo", "one", "two"}})
      add_history(a);
  }
  void TearDown() override {
    reset_variables();
    clear_history();
    print_only = false;
  }

  // Runs the rows in order against the same history. previous stands for an alias's own words;
  // null leaves "!!" and its relatives to the newest entry.
  void run_cases(const std::vector<Case>& cases, const Argv* previous = nullptr) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.line);
      std::string out;
      bool substituted = false;
      testing::internal::CaptureStdout();
      bool ok = normalize_line(c.line, previous, &out, &substituted);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
      if (c.result == kFails) {
        EXPECT_FALSE(ok);
        // What a failed line leaves in out is not checked.
        continue;
      }
      EXPECT_TRUE(ok);
      // Removes one blank only, so that doubled blanks inside a result still show up.
      if (!out.empty() && out.back() == ' ') out.pop_back();
      EXPECT_EQ(out, c.result);
    }
  }
};

// Normalising a line adds nothing to the history, so "!!" means "echo one two" in all rows. Two
// events can be joined without a gap: "!{2:1}!{1:$}" takes "x=1" from the second command and "c"
// from the first.
TEST_F(HistoryTest, EventsAndDesignators) {
  run_cases({
      // events
      {"!!", "echo one two", ""},
      {"!1", "echo a b c", ""},
      {"!-1", "echo one two", ""},
      {"!-4", "echo a b c", ""},
      {"!pi", "pick -f joe", ""},
      {"!e", "echo one two", ""},
      {"!?a b?", "echo a b c", ""},
      {"!?x=?", "set x=1", ""},
      {"!?^pick.*e$", "pick -f joe", ""},
      {"!?", "echo one two", ""},
      {"!{pi}ck", "pick -f joeck", ""},
      {"!{2:1}!{1:$}", "x=1c", ""},
      // word designators
      {"!$", "two", ""},
      {"!*", "one two", ""},
      {"!:0", "echo", ""},
      {"!1:1-2", "a b", ""},
      {"!1:2-", "b", ""},
      {"!1:-1", "echo a", ""},
      {"!1-1", "echo a", ""},
      {"!1:1-$", "a b c", ""},
      {"!1:$", "c", ""},
      {"!1$", "c", ""},
      {"!1:*", "a b c", ""},
      {"!?joe?:2", "joe", ""},
      {"!pi:1 x", "-f x", ""},
      // where references are recognised
      {"echo x!1:0y", "echo xechoy", ""},
      {"echo '!!'", "echo 'echo one two'", ""},
      {"echo \"!!\"", "echo \"!!\"", ""},
      {"echo \\!!", "echo !!", ""},
      {"echo '\\!x'", "echo '!x'", ""},
      {"echo 'a!'", kFails, "': event not found\n"},
      {"echo ! !\\x", "echo ! !\\x", ""},
      // failures
      {"!0", kFails, "You haven't done that many commands, yet.\n"},
      {"!-5", kFails, "You haven't done that many commands, yet.\n"},
      {"!9", kFails, "Event 9 hasn't happened yet.\n"},
      {"!nope", kFails, "nope: event not found\n"},
      {"!?zz?", kFails, "zz: event not found\n"},
      {"!?a(?", kFails, "regcmp error: unmatched ()\n"},
      {"!{pi", kFails, "Unmatched '}'\n"},
      {"!1:4", kFails, "Bad argument selector.\n"},
      {"!1:2-1", kFails, "Bad argument selector.\n"},
      {"!1:5-", kFails, "Bad argument selector.\n"},
      {"!1:x", kFails, "Bad argument selector.\n"},
      {"!{1x}", kFails, "Bad argument selector.\n"},
  });
  // No row above uses :p, so neither a success nor a failure may have set the mark.
  EXPECT_FALSE(print_only);
}

TEST_F(HistoryTest, PrintOnly) {
  run_cases({{"!e:p", "echo one two", ""}});
  EXPECT_TRUE(print_only);
  // normalize_line leaves the mark set, so it is cleared by hand before the next check can mean
  // anything.
  print_only = false;
  run_cases({{"!1:2:p", "b", ""}});
  EXPECT_TRUE(print_only);
  print_only = false;
}

// A line that cannot be prepared leaves no print-only mark behind for the next one,
// whichever stage refuses it.
TEST_F(HistoryTest, AFailedLineLeavesNoPrintOnlyMark) {
  // In both lines "!e:p" sets the mark first. One then fails on an unknown event, the other gets
  // through the history step and fails on an undefined variable.
  for (const char* line : {"!e:p !nope", "!e:p $nosuch"}) {
    SCOPED_TRACE(line);
    int argc = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(make_command(line, nullptr, &argc));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(print_only);
  }
}

// "!*" and "!:1" take their words from the alias, but a number still names a history entry, so
// "!3" is the pick command.
TEST_F(HistoryTest, AnAliasRefersToItsOwnWords) {
  Argv words{"ll", "a", "b"};
  run_cases({{"ls !* ; echo !:1", "ls a b ; echo a", ""}, {"echo !3", "echo pick -f joe", ""}}, &words);
  // An alias without arguments makes "!*" stand for nothing, and the blanks on both sides of it
  // remain.
  Argv alone{"ll"};
  run_cases({{"ls !* x", "ls  x", ""}}, &alone);
}

// After the fifth command with a size of 2, numbers up to 5 - 2 = 3 have expired. "!-2" is 5 - 2 +
// 1 = 4, the oldest one still within reach.
TEST_F(HistoryTest, OldEntriesExpire) {
  hist_size = 2;
  add_history({"echo", "five"});
  run_cases({{"!2", kFails, "Event 2 expired.\n"},
             {"!3", kFails, "Event 3 expired.\n"},
             {"!4", "echo one two", ""},
             {"!-2", "echo one two", ""}});
}

// With nothing recorded a number gets another message than "!!", because it is first compared with
// the count of commands, which is 0.
TEST_F(HistoryTest, NothingYet) {
  clear_history();
  run_cases({{"!!", kFails, "You haven't done anything yet!\n"},
             {"!$", kFails, "You haven't done anything yet!\n"},
             {"!1", kFails, "Event 1 hasn't happened yet.\n"}});
}

TEST_F(HistoryTest, ListingWithoutEntriesFails) {
  clear_history();
  Argv argv{"history"};
  MsgList list;
  testing::internal::CaptureStdout();
  EXPECT_EQ(history_cmd(argv, list), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No history yet.\n");
}

TEST_F(HistoryTest, QuietOrOff) {
  set_variable("nonobang", std::nullopt);
  // A failed event stays as typed, a bad selector leaves nothing; neither says a word.
  run_cases({{"echo !nope !1:9 z", "echo !nope  z", ""}, {"echo !{x", "echo !{x", ""}});
  // Removed first, so that the next rows show the effect of ignore_bang alone.
  unset_variable("nonobang");
  set_variable("ignore_bang", std::nullopt);
  run_cases({{"echo !! !1", "echo !! !1", ""}});
  unset_variable("ignore_bang");
  // The flag must switch off references just as the variable does.
  turnon(glob_flags, IGN_BANG);
  run_cases({{"echo !!", "echo !!", ""}});
  // The fixture does not touch glob_flags directly, so the test puts the flag back itself.
  turnoff(glob_flags, IGN_BANG);
}

}  // namespace
}  // namespace zelk

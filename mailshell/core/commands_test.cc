/*
 * Tests how a line is prepared and run: alias expansion, pipelines, the `status` and `output`
 * values, outside programs, nesting and backquotes. The fixture sets up ten messages in the global
 * tables, and its helpers either only prepare a line or also run it with DO_PIPE on, capturing
 * what is printed. Much of the state is global and outlives a test, so TearDown puts back what the
 * fixture knows of, and several tests check that flags and counters return to where they were.
 */
#include "mailshell/core/commands.h"

#include <gtest/gtest.h>

#include "mailshell/core/expand.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/variables.h"
#include "mailshell/base/msg_table.h"

namespace zelk {
namespace {

// Joins words with "|" and puts separators in angle brackets, so that a real separator cannot be
// taken for the joint between two words. Only the first character of a separator word is shown.
std::string show(const Argv& words) {
  std::string s;
  for (const std::string& w : words) {
    if (!s.empty()) s += "|";
    s += is_separator(w) ? "<" + w.substr(0, 1) + ">" : w;
  }
  return s;
}

// Lists hold indexes from 0, while users count messages from 1, hence the i + 1: index 1 shows as
// "2".
std::string numbers(const MsgList& list) {
  std::string s;
  for (int i = list.next(0); i >= 0; i = list.next(i + 1)) {
    if (!s.empty()) s += ' ';
    s += std::to_string(i + 1);
  }
  return s;
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table has one slot more than there are messages, here and in the other tests that resize
    // it.
    msg.assign(11, Msg());
    msg_cnt = 10;
    // Index 6 is message 7, which is why the "| 5" case below yields "5 7".
    current_msg = 6;
    glob_flags = 0;
  }
  void TearDown() override {
    // Aliases and variables are global; one left behind would change how lines in later tests are
    // expanded.
    cmd_alias_list.clear();
    unset_variable("dos");
    msg.assign(1, Msg());
    msg_cnt = 0;
    current_msg = 0;
    glob_flags = 0;
  }
  // Prepares a line; returns its words, or "<none>", and what was printed.
  std::string prepare(const std::string& line, std::string* out, int* argc = nullptr) {
    int n = 0;
    testing::internal::CaptureStdout();
    std::optional<Argv> argv = make_command(line, nullptr, &n);
    *out = testing::internal::GetCapturedStdout();
    if (argc) *argc = n;
    return argv ? show(*argv) : "<none>";
  }
  // Runs a line as a backquote would, so that lists are passed on instead of shown.
  int run_piped(const std::string& line, MsgList& list, std::string* out) {
    int n = 0;
    testing::internal::CaptureStdout();
    std::optional<Argv> argv = make_command(line, nullptr, &n);
    // With DO_PIPE on, exec_argv returns a message list in `list`. Without it, the messages would
    // be shown and cleared from the list one by one. do_command turns the bit off again, so it
    // must be set for each run.
    turnon(glob_flags, DO_PIPE);
    int r = argv ? do_command(std::move(*argv), n, list) : -1;
    *out = testing::internal::GetCapturedStdout();
    return r;
  }
};

TEST_F(CommandsTest, CommandAliases) {
  cmd_alias_list.put("ls", std::string("ls -l"));
  cmd_alias_list.put("a", std::string("b"));
  cmd_alias_list.put("b", std::string("a"));
  cmd_alias_list.put("two", std::string("x ; y"));
  cmd_alias_list.put("d", std::string("delete"));
  struct Case {
    const char* line;
    const char* words;
    const char* out;
  };
  // What follows a ";" stays one word, as in "y 1 | ls -l", because do_command expands it only
  // when its turn comes. `ls` does not loop, since last_alias keeps it from expanding itself, but
  // `a` and `b` name each other and run into the depth limit. A backslash or quotes around the
  // word keep the alias lookup from matching; exec_argv later drops the backslash.
  const std::vector<Case> cases = {
      {"ls", "ls|-l", ""},
      {"ls dir", "ls|-l|dir", ""},
      {"a", "<none>", "Alias loop.\n"},
      {"two 1 | ls", "x|<;>|y 1 | ls -l", ""},
      {"d 3 ; ; d 4", "delete|3|<;>|delete 4", ""},
      {"\\d 3", "\\d|3", ""},
      {"'d' 3", "d|3", ""},
      {"d2", "delete|2", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(prepare(c.line, &out), c.words) << c.line;
    EXPECT_EQ(out, c.out) << c.line;
  }
}

// Init files read with "!" off; an abbreviation used there still gets its arguments.
TEST_F(CommandsTest, CommandAliasArgumentsWhereHistoryIsOff) {
  // The alias takes its arguments by "!", so they are not appended a second time: `ee a b` gives
  // "echo [a b] [b]", split at the blanks.
  cmd_alias_list.put("ee", std::string("echo [!*] [!$]"));
  FlagScope no_history(IGN_BANG);
  std::string out;
  EXPECT_EQ(prepare("ee a b", &out), "echo|[a|b]|[b]");
  EXPECT_EQ(out, "");
}

TEST_F(CommandsTest, AliasLoopDoesNotSpoilLaterLines) {
  cmd_alias_list.put("a", std::string("b"));
  cmd_alias_list.put("b", std::string("a"));
  cmd_alias_list.put("c", std::string("d e"));
  std::string out;
  EXPECT_EQ(prepare("a", &out), "<none>");
  // The second try must fail in the same way, and `c` must then expand normally: the depth counter
  // has to be back at 0 after a loop, and last_alias is cleared for each new line.
  EXPECT_EQ(prepare("a", &out), "<none>");
  EXPECT_EQ(out, "Alias loop.\n");
  EXPECT_EQ(prepare("c f", &out), "d|e|f");
  EXPECT_EQ(out, "");
}

TEST_F(CommandsTest, AliasNoticesAndLimits) {
  cmd_alias_list.put("delete", std::string("undelete"));
  cmd_alias_list.put("t", std::string("type"));
  // The typed line is only 225 characters, but the alias text makes it 300 + 1 + 200 + 1 + 20 =
  // 522, over the limit of 512. This reaches the check in expand_aliases and not the silent one on
  // the typed line.
  cmd_alias_list.put("big", std::string(300, 'x'));
  turnon(glob_flags, WARNING);
  std::string out;
  EXPECT_EQ(prepare("delete", &out), "undelete");
  EXPECT_EQ(out, "(real command: \"delete\" aliased to \"undelete\")\n");
  EXPECT_EQ(prepare("t", &out), "type");
  EXPECT_EQ(out, "(ucb-command: \"t\" aliased to \"type\")\n");
  EXPECT_EQ(prepare("big " + std::string(200, 'y') + " " + std::string(20, 'z'), &out), "<none>");
  EXPECT_EQ(out, "Not enough buffer space.\n");
}

TEST_F(CommandsTest, UnmatchedQuoteIsNotRun) {
  std::string out;
  int argc = 0;
  // The words still come back, so that the caller can keep them, and argc -1 alone says that the
  // line must not run. do_command then returns before it touches the list.
  EXPECT_EQ(prepare("3 \"x", &out, &argc), "3|\"x");
  EXPECT_EQ(argc, -1);
  EXPECT_EQ(out, "Unmatched \".\n");
  MsgList list;
  EXPECT_EQ(run_piped("3 \"x", list, &out), -1);
  EXPECT_EQ(numbers(list), "");
}

TEST_F(CommandsTest, PipelinesOfLists) {
  struct Case {
    const char* line;
    int result;
    const char* list;
    int status;
    const char* out;
  };
  // A failure inside a pipe skips the pieces up to the next ";", while a failure before a ";"
  // stops nothing. "{3}" takes message 3 out of the piped list, and an empty first piece stands
  // for the current message. In the last case the result is -1 but the status stays 0: the
  // remainder has argc -1, so do_command refuses it before setting a status, and the 0 from "4"
  // stands.
  const std::vector<Case> cases = {
      {"2-4 | {3}", 0, "2 4", 0, ""},
      {"| 5", 0, "5 7", 0, ""},
      {"11 | 2", -1, "", -1, "Invalid message number: 11\nBroken pipe.\n"},
      {"2 | 11 | 3", -1, "", -1, "Invalid message number: 11\nBroken pipe.\n"},
      {"2 | \\", -1, "2", -1, "Invalid null command.\n"},
      {"xyz ; 4", 0, "4", 0,
       "xyz: command not found.\ntype '?' for valid commands, or type `help'\n"},
      {"4 ; xyz", -1, "", -1,
       "xyz: command not found.\ntype '?' for valid commands, or type `help'\n"},
      {"11 | 2 ; 3", 0, "3", 0, "Invalid message number: 11\nBroken pipe.\n"},
      {"4 ; 5 \"x", -1, "", 0, "Unmatched \".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MsgList list(msg_cnt);
    std::string out;
    EXPECT_EQ(run_piped(c.line, list, &out), c.result);
    EXPECT_EQ(numbers(list), c.list);
    EXPECT_EQ(last_status(), c.status);
    EXPECT_EQ(out, c.out);
    // Whatever the outcome, a line must leave none of these bits on, or the next line would behave
    // as part of a pipe or ignore interrupts.
    EXPECT_EQ(glob_flags & (DO_PIPE | IS_PIPE | IGN_SIGS), 0u);
  }
}

TEST_F(CommandsTest, OutputHoldsTheLastList) {
  MsgList list(msg_cnt);
  std::string out;
  ASSERT_EQ(run_piped("1-3 5 9 10", list, &out), 0);
  EXPECT_EQ(last_output(), "1-3 5 9 10");
  // There are only ten messages, so 12 fails, and after_command returns before it replaces the
  // stored text.
  ASSERT_EQ(run_piped("12", list, &out), -1);
  EXPECT_EQ(last_output(), "1-3 5 9 10") << "a failed command leaves output alone";
}

// A list too long for `output` still goes down the pipe; `output` is then empty, and the
// notice comes once while the lists go on not fitting.
TEST_F(CommandsTest, AListTooLongForOutputStillPassesDownThePipe) {
  msg.assign(2001, Msg());
  msg_cnt = 2000;
  // Built by hand because a line over 512 characters would be refused. Odd numbers leave no
  // neighbours to shorten into ranges, so the text stays long.
  Argv odd_then_drop_first;  // 1 3 5 ... 1999 | {1}: longer than any typed line
  std::string piped;
  for (int m = 1; m < msg_cnt; m += 2) {
    odd_then_drop_first.push_back(std::to_string(m));
    // The second piece removes message 1, so the expected list starts at 3.
    if (m > 1) piped += (piped.empty() ? "" : " ") + std::to_string(m);
  }
  odd_then_drop_first.push_back(separator_word('|'));
  odd_then_drop_first.push_back("{1}");
  const int argc = static_cast<int>(odd_then_drop_first.size());
  const char* const kNotice = "Message list too long for output.\n";
  struct Step {
    bool too_long;
    const char* out;
  };
  // A list that fits resets the notice, so it appears again in the last step. Within one step both
  // pieces are too long, yet the notice is printed once.
  const Step steps[] = {{false, ""}, {true, kNotice}, {true, ""}, {false, ""}, {true, kNotice}};
  for (const Step& step : steps) {
    MsgList list(msg_cnt);
    std::string out;
    if (!step.too_long) {
      ASSERT_EQ(run_piped("2-4", list, &out), 0);
      EXPECT_EQ(out, step.out);
      EXPECT_EQ(last_output(), "2-4 ");
      continue;
    }
    testing::internal::CaptureStdout();
    turnon(glob_flags, DO_PIPE);
    // do_command takes argv by value, so the same words can serve every step.
    EXPECT_EQ(do_command(odd_then_drop_first, argc, list), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), step.out);
    EXPECT_EQ(numbers(list), piped);
    EXPECT_EQ(last_status(), 0);
    EXPECT_EQ(last_output(), "");
  }
}

TEST_F(CommandsTest, OutsidePrograms) {
  struct Case {
    const char* line;
    int status;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"xyz", -1, "xyz: command not found.\ntype '?' for valid commands, or type `help'\n"},
  };
  MsgList list(msg_cnt);
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    cmd_line(c.line, &list);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(last_status(), c.status);
  }
  set_variable("dos", std::string());
  // Only 0 or -1 comes out of execute, whatever non-zero status the program ended with.
  const std::vector<Case> dos_cases = {
      {"true", 0, ""},
      {"false", -1, ""},
      {"test -e /no_such_file_zz", -1, ""},
      {"no_such_program_zz", -1, "no_such_program_zz: No such file or directory\n"},
  };
  for (const Case& c : dos_cases) {
    testing::internal::CaptureStdout();
    cmd_line(c.line, &list);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.line;
    EXPECT_EQ(last_status(), c.status) << c.line;
    EXPECT_EQ(glob_flags & IGN_SIGS, 0u);
  }
}

TEST_F(CommandsTest, CmdLineKeepsTheCallersPipe) {
  // The inner line clears both bits when it ends, so they survive only if run_command_line saves
  // and restores them.
  turnon(glob_flags, DO_PIPE | IS_PIPE);
  MsgList list(msg_cnt);
  testing::internal::CaptureStdout();
  cmd_line("xyz", &list);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(glob_flags & (DO_PIPE | IS_PIPE), DO_PIPE | IS_PIPE);
}

TEST_F(CommandsTest, EmptyFolderHasNoMessages) {
  msg_cnt = 0;
  for (const char* line : {".", "$", "^", "1"}) {
    MsgList list;
    std::string out;
    EXPECT_EQ(run_piped(line, list, &out), -1);
    EXPECT_EQ(out, "No messages.\n") << line;
  }
}

// A line that runs itself stops at the nesting limit with one message, fails, and leaves
// nothing behind for the next line.
TEST_F(CommandsTest, LinesThatRunThemselvesStopAtTheNestingLimit) {
  set_variable("a", std::string("eval $a"));
  cmd_alias_list.put("b", std::string("flags `b`"));
  cmd_alias_list.put("c", std::string("eval c"));
  int argc = 0;
  mk_argv("flags `b`", &argc, true);  // typed, so that it may run
  std::string evals;
  // Gives 19 words. The line itself is level 1 and each `eval` adds one, so 19 of them run `xyz`
  // at level 20, the deepest allowed, and a twentieth is refused.
  for (int i = 1; i < kMaxNesting; ++i) evals += "eval ";
  struct Case {
    std::string line;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"eval $a", "Commands nested too deeply.\n"},
      {"b", "Commands nested too deeply.\n"},
      {"c", "Commands nested too deeply.\n"},
      {evals + "eval xyz", "Commands nested too deeply.\n"},
      {evals + "xyz", "xyz: command not found.\ntype '?' for valid commands, or type `help'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MsgList list(msg_cnt);
    mk_argv(c.line, &argc, true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(cmd_line(c.line, &list), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(glob_flags & (DO_PIPE | IS_PIPE | IGN_SIGS), 0u);
  }
  // TearDown clears the aliases but not this variable.
  unset_variable("a");
}

TEST_F(CommandsTest, ABackquoteGivesBackOnlyTheBitsItSetForItself) {
  struct Case {
    const char* name;
    uint32_t before;
  };
  const Case cases[] = {
      {"at the prompt", 0},
      {"inside a pipeline", DO_PIPE | IS_PIPE},
      {"with interrupts held off", IGN_SIGS},
  };
  int argc = 0;
  mk_argv("flags `delete 2`", &argc, true);  // typed, so that it may run
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwrites the whole state word, so a DO_UPDATE from the case before cannot make this one
    // pass; the message's flags are reset for the same reason.
    glob_flags = c.before;
    msg[1].m_flags = 0;
    MsgList found(msg_cnt);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(backquote_list("delete 2", found));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(numbers(found), "2");
    EXPECT_NE(msg[1].m_flags & DELETE, 0u);
    // The deletion's DO_UPDATE stands, so that the folder is written back.
    EXPECT_EQ(glob_flags.load(), c.before | DO_UPDATE);
  }
}

}  // namespace
}  // namespace zelk

/*
 * Runs both forms of help_display and the help command on small files in a sandbox directory and
 * compares the captured output and the return value. The pager takes its answers from standard
 * input, so tests that need one point stdin at a file of keys. The help file's path and the
 * variables are shared by the whole process; the fixture sets them up before a test and resets the
 * variables after it.
 */
#include "mailshell/core/help.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mailshell/base/variables.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

// Sections a help file may hold, with the traps around them: text outside sections, a
// heading with a trailing blank, a repeated topic, and a last section left open.
const char kHelpFile[] =
    "text before any section\n"
    "%save%\n"
    "Save messages.\n"
    "%%\n"
    "text between sections\n"
    "%print%\n"
    "Print it.\n"
    "%quit% \n"
    "not a heading above\n"
    "%%\n"
    "%crlf%\r\n"
    "a line from a DOS editor\r\n"
    "%%\r\n"
    "%save%\n"
    "a second save section\n"
    "%%\n"
    "%open%\n"
    "runs to the end\n"
    "%save%\n"
    "still open";

// Gives a test its own sandbox with kHelpFile written to it and set as the current command help
// file.
class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    file_ = box_.write("cmd_help", kHelpFile);
    // Comes after reset_variables, so the reset cannot undo it.
    cmd_help_path = file_;
  }
  void TearDown() override {
    reset_variables();
    // Drops any key file a test left on stdin. A later read then meets the end of the file and not
    // a leftover "q".
    std::freopen("/dev/null", "r", stdin);
  }
  // Returns the captured text and hands the return value of help_display back through result, so
  // that a test can check both.
  std::string show(const std::string& topic, const std::string& path, int* result) {
    testing::internal::CaptureStdout();
    *result = help_display(topic, path);
    return testing::internal::GetCapturedStdout();
  }
  // Pager answers come from standard input.
  void keys(const std::string& text) {
    // freopen swaps the file behind stdin itself, so the pager reads these keys without knowing of
    // it.
    ASSERT_NE(std::freopen(box_.write("keys", text).c_str(), "r", stdin), nullptr);
  }
  testing_support::Sandbox box_;
  std::string file_;
};

// A heading must match the whole line, case included. "%quit% " with its trailing blank is
// therefore ordinary text inside the print section, which runs on to the next "%%". Of the two
// save sections the first is shown, and the open one ends with the file.
TEST_F(HelpTest, FindsSectionByExactHeading) {
  struct Case {
    const char* topic;
    const char* out;
  } cases[] = {
      {"save", "Save messages.\n"},
      {"Save", "There is no help found for \"Save\".\n"},
      {"print", "Print it.\n%quit% \nnot a heading above\n"},
      {"quit", "There is no help found for \"quit\".\n"},
      {"crlf", "a line from a DOS editor\n"},
      {"open", "runs to the end\n%save%\nstill open"},
      {"text before any section", "There is no help found for \"text before any section\".\n"},
      // The heading of an empty topic would be the closing line "%%".
      {"", "There is no help found for \"\".\n"},
  };
  for (const Case& c : cases) {
    // 7 is not a result of help_display, so the check on 0 shows that the value was really
    // written. A topic that is not found also counts as 0.
    int r = 7;
    EXPECT_EQ(show(c.topic, file_, &r), c.out) << c.topic;
    EXPECT_EQ(r, 0) << c.topic;
  }
}

// With its newline the line has 1201 characters and is read in pieces of 511, 511 and 179. The
// output must show no seam between them.
TEST_F(HelpTest, LongLinesAreShownWhole) {
  std::string line(1200, 'x');
  std::string path = box_.write("long", "%long%\n" + line + "\n%%\n");
  int r = -1;
  EXPECT_EQ(show("long", path, &r), line + "\n");
  EXPECT_EQ(r, 0);
}

// Covers three separate failures: a path that file-name expansion rejects, a directory, and a file
// that exists but cannot be opened.
TEST_F(HelpTest, UnusableFileFails) {
  box_.mkdir("adir");
  std::string locked = box_.write("locked", "%save%\nx\n%%\n");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // Permission bits do not stop the superuser; then the file simply opens.
  std::FILE* probe = std::fopen(locked.c_str(), "r");
  // Decides what the third row expects: the section and 0 if the file opens after all, otherwise
  // the message and -1.
  bool readable = probe != nullptr;
  if (probe) std::fclose(probe);
  struct Case {
    std::string path;
    std::string out;
    int result;
  } cases[] = {
      {box_.path("missing"),
       "Cannot open help file \"" + box_.path("missing") + "\": No such file or directory\n", -1},
      {box_.path("adir"), "Help file \"" + box_.path("adir") + "\" is a directory?!?\n", -1},
      {locked, readable ? "x\n" : "Cannot open help file \"" + locked + "\".\n", readable ? 0 : -1},
  };
  for (const Case& c : cases) {
    int r = 7;
    EXPECT_EQ(show("save", c.path, &r), c.out) << c.path;
    EXPECT_EQ(r, c.result) << c.path;
  }
}

// A first argument that starts with "-" selects the topic "help" whatever follows the dash, and
// arguments after the first are ignored.
TEST_F(HelpTest, HelpCommandChoosesTopic) {
  cmd_help_path = box_.write("topics", "%general%\ngeneral text\n%%\n%help%\nhelp text\n%%\n"
                                       "%save%\nsave text\n%%\n");
  struct Case {
    Argv argv;
    const char* out;
  } cases[] = {
      {{"help"}, "general text\n"},
      {{"help", "-x"}, "help text\n"},
      {{"help", "-?"}, "help text\n"},
      {{"help", "save", "general"}, "save text\n"},
      {{"help", "nothing"}, "There is no help found for \"nothing\".\n"},
  };
  // Not const, because help_command takes its words by a reference that is not const.
  for (Case& c : cases) {
    MsgList list;
    testing::internal::CaptureStdout();
    int r = help_command(c.argv, list);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.argv.back();
    EXPECT_EQ(r, 0);
  }
  // With an unusable file the -1 of help_display must come through as the result of the command.
  cmd_help_path = box_.path("missing");
  Argv argv{"help"};
  MsgList list;
  testing::internal::CaptureStdout();
  EXPECT_EQ(help_command(argv, list), -1);
  testing::internal::GetCapturedStdout();
}

// Quitting the pager ends the text early; that is not a failure.
TEST_F(HelpTest, QuitAtPagerStopsEarly) {
  // With crt at 3 the pager asks after three lines, which is where the "q" is read.
  set_variable("crt", std::string("3"));
  std::string path = box_.write("ten", "%ten%\n1\n2\n3\n4\n5\n6\n%%\n");
  keys("q");
  int r = -1;
  std::string out = show("ten", path, &r);
  EXPECT_EQ(r, 0);
  // Just the first six characters are compared, since the pager may print a prompt after them.
  EXPECT_EQ(out.substr(0, 6), "1\n2\n3\n");
  EXPECT_EQ(out.find('4'), std::string::npos) << out;

  // The first run has used up its key, so stdin is opened again for the form that takes lines from
  // memory.
  keys("q");
  testing::internal::CaptureStdout();
  r = help_display(std::vector<std::string>{"a", "b", "c", "d", "e"});
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(out.substr(0, 6), "a\nb\nc\n");
  EXPECT_EQ(out.find('d'), std::string::npos) << out;
}

TEST_F(HelpTest, LinesGetNewlines) {
  // Large enough for the three lines to pass without a question, so the output is the text alone.
  set_variable("crt", std::string("100"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(help_display(std::vector<std::string>{"one", "", "three"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\n\nthree\n");
}

}  // namespace
}  // namespace zelk

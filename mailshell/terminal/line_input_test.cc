#include "mailshell/terminal/line_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/variables.h"

namespace zelk {
namespace {

// Standard input replaced by a pipe holding `keys`, for the test's lifetime.
class KeyboardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_stdin_ = ::dup(0);
    glob_flags = REDIRECT;
    wrapcolumn = 0;
    init_terminal_input();
    discard_macro_input();
  }
  void TearDown() override {
    ::dup2(saved_stdin_, 0);
    ::close(saved_stdin_);
    glob_flags = 0;
    wrapcolumn = 0;
    discard_macro_input();
  }
  void type(const std::string& keys) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ::close(p[1]);
    ::dup2(p[0], 0);
    ::close(p[0]);
  }
  // Reads one line; *echo gets what was shown.
  int read_line(std::string* line, size_t size, std::string* echo, std::string* bell = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int r = edit_line(line, size, line->size());
    *echo = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    if (bell) *bell = err;
    return r;
  }

 private:
  int saved_stdin_ = -1;
};

TEST_F(KeyboardFixture, EditingKeys) {
  struct Case {
    const char* name;
    std::string keys;
    size_t size;
    int result;
    std::string line;
    std::string echo;
  };
  const std::vector<Case> cases = {
      {"erase", "ab\bc\n", 80, 2, "ac", "ab\b \bc\n"},
      {"DEL erases", "ab\x7f" "c\n", 80, 2, "ac", "ab\b \bc\n"},
      {"literal next", "\x16\x01\n", 80, 1, "\x01", "^\b \b^A\n"},
      {"control stored", "\x01\n", 80, 1, "\x01", "^A\n"},
      {"erase a control", "\x01\b\n", 80, 0, "", "^A\b \b\b \b\n"},
      {"backslash x", "\\x\n", 80, 2, "\\x", "\\x\n"},
      {"backslash kill", "\\\x15\n", 80, 1, "\x15", "\\\b \b^U\n"},
      {"tab", "abc\tx\n", 80, 9, "abc     x", "abc     x\n"},
      {"tab at a stop", "\t\n", 80, 8, "        ", "        \n"},
      {"word erase", "foo bar\x17\n", 80, 4, "foo ", "foo bar\b \b\b \b\b \b\n"},
      {"word erase at punctuation", "a.bc\x17\n", 80, 2, "a.", "a.bc\b \b\b \b\n"},
      {"kill", "abc\x15x\n", 80, 1, "x", "abc\b \b\b \b\b \bx\n"},
      {"reprint", "ab\x12\n", 80, 2, "ab", "ab\nab\n"},
      {"end of input on empty line", "\x1a", 80, -1, "", ""},
      {"end of input character later", "a\x1a\n", 80, 2, "a\x1a", "a^Z\n"},
      {"closed keyboard", "ab", 80, -1, "ab", "ab"},
      {"CR ends a line", "ab\rcd", 80, 2, "ab", "ab\n"},
      {"continued line", "ab\\\ncd\n", 80, 4, "abcd", "ab\\\ncd\n"},
      {"continued then closed", "ab\\\ncd", 80, -1, "ab\\", "ab\\\ncd"},
      {"size limit", "abcd\b\n", 3, 2, "ab", "abc\b \b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    type(c.keys);
    std::string line, echo, bell;
    EXPECT_EQ(read_line(&line, c.size, &echo, &bell), c.result);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(echo, c.echo);
    EXPECT_EQ(bell, std::string(c.size == 3 ? "\a" : ""));
  }
}

TEST_F(KeyboardFixture, TypedAheadTextIsKept) {
  type("cd\n");
  std::string line = "ab", echo;
  EXPECT_EQ(read_line(&line, 80, &echo), 4);
  EXPECT_EQ(line, "abcd");
  EXPECT_EQ(echo, "cd\n");
}

TEST_F(KeyboardFixture, ComposeLinesWrapAtTheColumn) {
  turnon(glob_flags, IS_GETTING);
  wrapcolumn = 20;
  type("the quick brown fox jumps\n");
  std::string line, echo;
  EXPECT_EQ(read_line(&line, 256, &echo), 19);
  EXPECT_EQ(line, "the quick brown fox");
  EXPECT_EQ(echo, "the quick brown fox j\b \b\b \b\n");
  line.clear();
  EXPECT_EQ(read_line(&line, 256, &echo), 5);
  EXPECT_EQ(line, "jumps");
  EXPECT_EQ(wrapcolumn, 20);
}

TEST_F(KeyboardFixture, ControlCharactersMoveTheWrapColumnOnlyWhileEchoed) {
  wrapcolumn = 30;
  type("\x01\x02\n");
  std::string line, echo;
  EXPECT_EQ(read_line(&line, 80, &echo), 2);
  EXPECT_EQ(wrapcolumn, 30);
}

TEST_F(KeyboardFixture, UnechoedInputWarnsWhenTruncated) {
  turnon(glob_flags, ECHO_FLAG);
  type("secret\n");
  std::string line, echo;
  EXPECT_EQ(read_line(&line, 4, &echo), 4);
  EXPECT_EQ(line, "secr");
  EXPECT_EQ(echo, "\nWarning: string too long. Truncated at 4 chars.");
}

TEST_F(KeyboardFixture, QuotedMacroTextIsCutAtTheSize) {
  turnon(glob_flags, QUOTE_MACRO);
  push_macro_text("abcdef");
  type("x\n");
  std::string line, echo, bell;
  EXPECT_EQ(read_line(&line, 3, &echo, &bell), 3);
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(echo, "abc\nWarning: string too long. Truncated at 3 chars.\nabc\n");
  EXPECT_EQ(bell, "\a");
  EXPECT_FALSE(ison(glob_flags, QUOTE_MACRO));
}

TEST(CtrlDisplay, ShowsEveryControlCharacter) {
  EXPECT_EQ(ctrl_display(0), "^@");
  EXPECT_EQ(ctrl_display(1), "^A");
  EXPECT_EQ(ctrl_display(26), "^Z");
  EXPECT_EQ(ctrl_display(27), "^[");
  EXPECT_EQ(ctrl_display(28), "^\\");
  EXPECT_EQ(ctrl_display(29), "^]");
  EXPECT_EQ(ctrl_display(30), "^~");
  EXPECT_EQ(ctrl_display(31), "^_");
  EXPECT_EQ(ctrl_display(127), "^?");
}

}  // namespace
}  // namespace zelk

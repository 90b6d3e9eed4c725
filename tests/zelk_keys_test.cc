// zelk at a terminal: the editing keys as terminals send them, key maps and macros typed
// at the prompt, and the terminal's size.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkPty;
using testing_support::ZelkSandbox;

// zelk at a terminal of type `term`, on a mailbox of two letters.
struct AtTerminal {
  explicit AtTerminal(const std::string& term) : pty(prepared(box, term), {"-N"}) {}
  static ZelkSandbox& prepared(ZelkSandbox& z, const std::string& term) {
    z.write_mailbox(ZelkSandbox::sample_mailbox(2));
    z.set_env("TERM", term);
    return z;
  }
  ZelkSandbox box;
  ZelkPty pty;
};

// Types a line at the next prompt.
void type_line(ZelkPty& p, const std::string& keys) {
  ASSERT_TRUE(p.wait_raw());
  p.send(keys + "\r");
}

TEST(ZelkKeys, EditingKeysChangeTheLineThatRuns) {
  struct Case {
    const char* term;
    const char* name;
    std::string keys;
    std::string ran;  // what echo printed
  };
  const std::vector<Case> cases = {
      {"xterm", "left and insert", "echo abc\033[D\033[DX", "aXbc"},
      {"xterm", "application-mode left", "echo abc\033OD\033ODX", "aXbc"},
      {"xterm", "home, end and delete", "cho abc\033OHe\033OF!\033[D\033[D\033[3~", "ab!"},
      {"xterm", "ctrl-left and ctrl-right", "echo one two\033[1;5D\033[1;5D-\033[1;5C+", "-one+ two"},
      {"xterm", "a function key is no text", "echo a\033OPb\033[15~c", "abc"},
      {"xterm", "up rings instead of garbling", "echo fine\033[A", "fine"},
      {"linux", "the console's home", "cho x\033[1~e", "x"},
      {"vt52", "left as terminfo says", "echo ab\033DX", "aXb"},
      {"no-such-terminal", "the common forms", "echo ab\033[DX", "aXb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + ": " + c.name);
    AtTerminal t(c.term);
    ZelkPty& p = t.pty;
    ASSERT_TRUE(p.ok());
    type_line(p, c.keys);
    EXPECT_TRUE(p.wait_for("\n" + c.ran + "\r\n"));
    EXPECT_EQ(p.pending().find("not found"), std::string::npos);
    type_line(p, "x");
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(p.transcript().find("^["), std::string::npos);
  }
}

TEST(ZelkKeys, UpAndDownWalkTheHistory) {
  AtTerminal t("xterm");
  ZelkPty& p = t.pty;
  ASSERT_TRUE(p.ok());
  type_line(p, "set history=5");
  type_line(p, "echo one");
  ASSERT_TRUE(p.wait_for("\none\r\n"));
  type_line(p, "echo two");
  ASSERT_TRUE(p.wait_for("\ntwo\r\n"));
  type_line(p, "\033[A\033[A\033[A\033[B\033[D\033[D+");
  EXPECT_TRUE(p.wait_for("\no+ne\r\n"));
  type_line(p, "x");
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST(ZelkKeys, MapsAndMacrosAtThePrompt) {
  AtTerminal t("xterm");
  ZelkPty& p = t.pty;
  ASSERT_TRUE(p.ok());

  type_line(p, "map \\CA 'echo mapped\\n'");
  type_line(p, "\x01");
  EXPECT_TRUE(p.wait_for("\nmapped\r\n"));

  // The map wins over the key's own meaning.
  type_line(p, "map \\E[D 'echo [getline]'");
  ASSERT_TRUE(p.wait_raw());
  p.send("\033[D");
  type_line(p, "asked for");
  EXPECT_TRUE(p.wait_for("\nasked for\r\n"));

  type_line(p, "map! \\CB 'echo compose only\\n'");
  type_line(p, "echo \x02");
  EXPECT_TRUE(p.wait_for("\n\x02\r\n"));

  type_line(p, "unmap \\CA");
  type_line(p, "unmap \\CA");
  EXPECT_TRUE(p.wait_for("\"\\CA\" isn't bound to a command."));

  // A macro that types its own key runs until it is interrupted.
  type_line(p, "map z 'a\\bz'");
  ASSERT_TRUE(p.wait_raw());
  p.send("z");
  ASSERT_TRUE(p.wait_for("a\b \ba\b \ba\b \b"));
  p.send("\x03");
  ASSERT_TRUE(p.wait_for("interrupt"));
  ASSERT_TRUE(p.wait_for("Msg 1 of 2: "));
  type_line(p, "echo still here");
  EXPECT_TRUE(p.wait_for("\nstill here\r\n")) << testing::PrintToString(p.pending());

  type_line(p, "map");
  type_line(p, "");
  EXPECT_TRUE(p.wait_for("Current map settings:"));
  EXPECT_TRUE(p.wait_for("\\E[D                  echo [getline]"));
  type_line(p, "x");
  EXPECT_EQ(p.wait_exit(), 0);
}

// Header lines in text: summaries begin with the message number right-aligned in four
// columns.
int summary_lines(const std::string& text) {
  int n = 0;
  for (size_t p = 0; (p = text.find('\n', p)) != std::string::npos; ++p) {
    const std::string head = text.substr(p + 1, 5);
    if (head.size() == 5 && head[0] == ' ' && std::isdigit(static_cast<unsigned char>(head[3])) &&
        head[4] == ' ')
      ++n;
  }
  return n;
}

TEST(ZelkKeys, TheDefaultsFollowTheTerminalsSize) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(60));
  ZelkPty p(z, {}, 30, 40);
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p.wait_for("messages"));
  ASSERT_TRUE(p.wait_for("Msg 1 of 60: "));
  // screen is the rows less 6; each summary fits in the columns.
  const std::string first = p.transcript();
  EXPECT_EQ(summary_lines("\n" + first), 24);
  size_t line = first.find("   2 ");
  ASSERT_NE(line, std::string::npos);
  EXPECT_EQ(first.find("\r\n", line) - line, 39u);

  // A resized window counts from the next prompt.
  p.resize(12, 80);
  type_line(p, "");
  ASSERT_TRUE(p.wait_for("Body of message 1."));
  ASSERT_TRUE(p.wait_for("Msg 1 of 60: "));
  type_line(p, "h 1");
  ASSERT_TRUE(p.wait_for("h 1"));
  ASSERT_TRUE(p.wait_for("Msg 1 of 60: "));
  EXPECT_EQ(summary_lines(p.transcript().substr(p.transcript().rfind("h 1"))), 6);

  // What the user set wins over the size.
  type_line(p, "set screen=3");
  p.resize(40, 80);
  type_line(p, "h 1");
  ASSERT_TRUE(p.wait_for("h 1"));
  ASSERT_TRUE(p.wait_for("Msg 1 of 60: "));
  EXPECT_EQ(summary_lines(p.transcript().substr(p.transcript().rfind("h 1"))), 3);
  type_line(p, "x");
  EXPECT_EQ(p.wait_exit(), 0);
}

}  // namespace

/*
 * Drives emit_msg, read_msg, show_msg and page_output with small messages loaded into a working
 * copy, and compares the exact text that comes out. The emit tests collect a copy in a temporary
 * file, while the command and pager tests capture stdout or let a shell pager write to a file. The
 * code under test runs on globals: the variables, ignore_list, glob_flags, current_msg, msg_cnt,
 * the message flags and shell_hooks. A test therefore sets the ones it depends on first and puts
 * back what would disturb the next one. Within a test the order of calls matters, since showing a
 * message marks it read and moves current_msg.
 */
#include "mailshell/terminal/pager.h"
#include "mailshell/reading/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/base/msg_table.h"
#include "tests/support/working_copy_fixture.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

// Each oddity here serves a case below: the tab line continues Received and must share its fate,
// the three blank lines in a row give squeeze something to fold, and the final blank line is the
// one NO_HEADER leaves out.
const char kPlain[] =
    "From alice Tue Jan  2 10:00:00 2024\n"
    "Received: from relay\n"
    "\tby host\n"
    "From: alice@example.org\n"
    "Subject: hello\n"
    "Status: RO\n"
    "\n"
    "line one\n"
    "\n"
    "\n"
    "\n"
    "line two\n"
    "\n";

class EmitTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_variables(); }
  // ignore_list is global and is not part of the variables, so it needs clearing of its own or its
  // names would filter headers in later tests.
  void TearDown() override {
    ignore_list.clear();
    reset_variables();
  }
  // Runs emit_msg into a temporary file and returns the bytes written, with the line count or -1
  // going to *result when the caller asks. The text is returned even after a failure, so a caller
  // that cares must check the result.
  std::string copy(int n, uint32_t flags, const char* pattern = nullptr, int* result = nullptr) {
    std::FILE* out = std::tmpfile();
    int r = emit_msg(n, out, flags, pattern);
    if (result) *result = r;
    std::rewind(out);
    std::string text;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, got);
    // The length is passed along with the buffer so that a NUL byte inside a message survives into
    // the comparison.
    std::fclose(out);
    return text;
  }
  WorkingCopy wc;
};

// The "From alice" line stays in all header cases because the first line bypasses filtering.
// Without NO_IGNORE, settle_flags reads squeeze and show_hdrs; with it, both are left unread, and
// filtering comes back only through an empty alwaysignore or through FORWARD, which then looks at
// Status alone. When show_hdrs is set it replaces the ignore list, so Status disappears there
// simply because it is not named.
TEST_F(EmitTest, HeaderFilteringAndSqueezing) {
  wc.load({kPlain});
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<std::pair<const char*, const char*>> vars;
    // Puts "received" on the ignore list in lower case, while the message spells it "Received":
    // the comparison disregards case.
    bool ignore_received;
    const char* want;
  } cases[] = {
      {"everything with NO_IGNORE", NO_IGNORE, {}, true,
       "From alice Tue Jan  2 10:00:00 2024\nReceived: from relay\n\tby host\nFrom: alice@example.org\n"
       "Subject: hello\nStatus: RO\n\nline one\n\n\n\nline two\n\n"},
      {"ignored header and its continuation hidden", 0, {}, true,
       "From alice Tue Jan  2 10:00:00 2024\nFrom: alice@example.org\nSubject: hello\nStatus: RO\n\n"
       "line one\n\n\n\nline two\n\n"},
      {"squeeze folds blank runs", 0, {{"squeeze", ""}}, false,
       "From alice Tue Jan  2 10:00:00 2024\nReceived: from relay\n\tby host\nFrom: alice@example.org\n"
       "Subject: hello\nStatus: RO\n\nline one\n\nline two\n\n"},
      {"squeeze does not apply with NO_IGNORE", NO_IGNORE, {{"squeeze", ""}}, false,
       "From alice Tue Jan  2 10:00:00 2024\nReceived: from relay\n\tby host\nFrom: alice@example.org\n"
       "Subject: hello\nStatus: RO\n\nline one\n\n\n\nline two\n\n"},
      {"show_hdrs keeps only the named headers", 0, {{"show_hdrs", "from:SUBJECT"}}, true,
       "From alice Tue Jan  2 10:00:00 2024\nFrom: alice@example.org\nSubject: hello\n\n"
       "line one\n\n\n\nline two\n\n"},
      {"empty alwaysignore filters NO_IGNORE copies too", NO_IGNORE, {{"alwaysignore", ""}}, true,
       "From alice Tue Jan  2 10:00:00 2024\nFrom: alice@example.org\nSubject: hello\nStatus: RO\n\n"
       "line one\n\n\n\nline two\n\n"},
      {"alwaysignore with words leaves NO_IGNORE alone", NO_IGNORE, {{"alwaysignore", "save"}}, true,
       "From alice Tue Jan  2 10:00:00 2024\nReceived: from relay\n\tby host\nFrom: alice@example.org\n"
       "Subject: hello\nStatus: RO\n\nline one\n\n\n\nline two\n\n"},
      {"FORWARD drops only Status, even with NO_IGNORE", FORWARD | NO_IGNORE, {}, true,
       "From alice Tue Jan  2 10:00:00 2024\nReceived: from relay\n\tby host\nFrom: alice@example.org\n"
       "Subject: hello\n\nline one\n\n\n\nline two\n\n"},
      {"NO_HEADER copies the body without its last blank line", NO_HEADER, {}, false,
       "line one\n\n\n\nline two\n"},
      {"INDENT prefixes every copied line", INDENT | NO_HEADER, {{"indent_str", "| "}}, false,
       "| line one\n| \n| \n| \n| line two\n"},
  };
  for (const auto& c : cases) {
    // Settings from the previous row would otherwise add up, for instance a leftover show_hdrs
    // hiding headers in the rows after it.
    reset_variables();
    ignore_list.clear();
    if (c.ignore_received) ignore_list.put("received", std::nullopt);
    for (const auto& [k, v] : c.vars) set_variable(k, std::string(v));
    int r = 0;
    EXPECT_EQ(copy(0, c.flags, nullptr, &r), c.want) << c.name;
    EXPECT_GT(r, 0) << c.name;
  }
}

// indent_str is unset, so the quotation falls back to "> ". The two frame strings are summary
// layouts, and indent_line cuts the first 9 characters of the formatted summary, which is why no
// message number shows before "About hello:".
TEST_F(EmitTest, IndentFramesWithSummaryLayouts) {
  wc.load({kPlain});
  set_variable("pre_indent_str", std::string("About %s:"));
  set_variable("post_indent_str", std::string("-- end of %s"));
  EXPECT_EQ(copy(0, INDENT | NO_HEADER), "About hello:\n> line one\n> \n> \n> \n> line two\n-- end of hello\n");
}

// Both old Status lines must go, wherever they stand, and the new one is written just before the
// blank line that ends the header. That blank line is "\r\n" in the message and comes out as "\n",
// because blank_line replaces it when it writes the Status line.
TEST_F(EmitTest, UpdateStatusWritesOneFreshStatusLine) {
  const char* msg_text =
      "From bob Tue Jan  2 10:00:00 2024\nStatus: RO\nSubject: s\nStatus: X\n\r\nbody\n";
  wc.load({msg_text});
  struct Case {
    uint32_t flags;
    const char* status;
  } cases[] = {
      {OLD | UNREAD, "Status: O\n"},
      {OLD, "Status: OR\n"},
      {OLD | PRESERVE, "Status: O\n"},
      {SAVED | REPLIED | PRINTED | FORWARD, "Status: ORSrpf\n"},
  };
  // UPDATE_STATUS turns NO_IGNORE on, so the ignored Subject must still be copied; dropping it
  // would lose the header from the folder on update.
  ignore_list.put("subject", std::nullopt);
  for (const auto& c : cases) {
    // These are the flags of the message, from which the Status letters are built, not copy
    // options, although some values are shared. R needs both UNREAD and PRESERVE off: OLD alone
    // gives "OR", and OLD with either of them gives "O".
    msg[0].m_flags = c.flags;
    std::string want = std::string("From bob Tue Jan  2 10:00:00 2024\nSubject: s\n") + c.status + "\nbody\n";
    EXPECT_EQ(copy(0, UPDATE_STATUS), want) << c.status;
  }
}

TEST_F(EmitTest, CopiesBytesExactlyAndStopsAtTheMessageEnd) {
  std::string long_header = "X-Long: " + std::string(600, 'h') + "\n";
  // The explicit length 9 keeps the text after the NUL, where a plain literal would end. The last
  // line begins with "From " to show that such a line inside a body is copied as text and does not
  // end the message.
  std::string body = std::string(40000, 'b') + "\n" + std::string("nul\0byte\n", 9) + "From the body\n";
  std::string first = "From a Tue Jan  2 10:00:00 2024\n" + long_header + "\n" + body;
  std::string second = "From b Tue Jan  2 11:00:00 2024\n\nsecond\n";
  wc.load({first, second});
  EXPECT_EQ(copy(0, NO_IGNORE), first);
  msg[0].m_flags = OLD;
  EXPECT_EQ(copy(0, UPDATE_STATUS),
            "From a Tue Jan  2 10:00:00 2024\n" + long_header + "Status: OR\n\n" + body);
  // The second copy must start at its own offset, whether position() finds the stream already
  // there or has to seek.
  EXPECT_EQ(copy(1, NO_IGNORE), second);
}

// With no blank line the header block never ends, so neither blank_line nor text_line writes the
// Status line; copy_lines adds it after its loop.
TEST_F(EmitTest, AllHeaderMessageStillGetsItsStatus) {
  wc.load({"From c Tue Jan  2 10:00:00 2024\nSubject: only\n"});
  msg[0].m_flags = OLD;
  EXPECT_EQ(copy(0, UPDATE_STATUS), "From c Tue Jan  2 10:00:00 2024\nSubject: only\nStatus: OR\n");
}

TEST_F(EmitTest, TopBudgetAndPatterns) {
  wc.load({"From d Tue Jan  2 10:00:00 2024\nSubject: x\n\n1\n2\n3\n4\n5\n6\nstart here\nmid\n\nend now\nafter\n"
           "#!/bin/sh\necho hi\n"});
  set_variable("toplines", std::string("5"));
  EXPECT_EQ(copy(0, PRESERVE | NO_HEADER), "1\n2\n3\n4\n");
  // "start" opens the range and "end" then becomes the pending pattern. Lines between them, the
  // blank one included, pass because the range is open, and the line matching the end is copied
  // before the loop stops.
  EXPECT_EQ(copy(0, NO_HEADER, "/start/,/end/"), "start here\nmid\n\nend now\n");
  EXPECT_EQ(copy(0, NO_HEADER, "#!"), "#!/bin/sh\necho hi\n");
  // Only a second slash directly followed by a comma makes a range.
  EXPECT_EQ(copy(0, NO_HEADER, "/start"), "");
  // A single pattern matches the beginning of a line and is cleared at the first match, so
  // everything after that line follows without further tests.
  EXPECT_EQ(copy(0, NO_HEADER, "sta"), "start here\nmid\n\nend now\nafter\n#!/bin/sh\necho hi\n");
  int r = 0;
  EXPECT_EQ(copy(0, NO_HEADER, "nothing", &r), "");
  // A pattern that matches nothing is an empty copy with a count of 0, not a failure.
  EXPECT_EQ(r, 0);
}

TEST_F(EmitTest, FailuresGiveMinusOne) {
  wc.load({kPlain});
  int r = 0;
  // Writes to /dev/full fail for lack of space. A text this short normally fits in the stdio
  // buffer, so the error shows up at the closing fflush, and emit_msg has to check that too.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(emit_msg(0, full, NO_IGNORE, nullptr), -1);
  std::fclose(full);
  // A working copy shorter than the table says: the copy must not pass for complete.
  msg[0].m_size += 10;
  std::string partial = copy(0, NO_IGNORE, nullptr, &r);
  EXPECT_EQ(r, -1);
  msg[0].m_size -= 10;
  testing::internal::CaptureStdout();
  // Index 5 is past the single loaded message and is refused before anything is copied; the notice
  // counts from one, hence 6.
  EXPECT_EQ(emit_msg(5, stdout, 0, nullptr), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Unable to find msg 6"), std::string::npos);
}

class ReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    // A message goes to an external pager when its lines plus 2 exceed crt. At 1000 these short
    // messages stay with the built-in output, where stdout can be captured and no prompt
    // interrupts.
    set_variable("crt", std::string("1000"));
    glob_flags = 0;
    wc.load({"From a Tue Jan  2 10:00:00 2024\nSubject: one\n\nbody one\n",
             "From b Tue Jan  2 10:00:00 2024\nSubject: two\n\nbody two\n",
             "From c Tue Jan  2 10:00:00 2024\nSubject: three\n\nbody three\n"});
  }
  void TearDown() override { reset_variables(); }
  // Runs one command line as the shell would, with a message list sized to the folder as it is
  // now, and returns what was printed. argv is taken by value because read_msg needs a modifiable
  // one.
  std::string run(Argv argv, int* result = nullptr) {
    MsgList list(msg_cnt);
    testing::internal::CaptureStdout();
    int r = read_msg(argv, list);
    if (result) *result = r;
    return testing::internal::GetCapturedStdout();
  }
  WorkingCopy wc;
};

TEST_F(ReadTest, NextShowsAnUnreadCurrentMessageFirst) {
  current_msg = 0;
  std::string out = run({"next"});
  EXPECT_EQ(out.rfind("Message #1 (4 lines)\nFrom a", 0), 0u) << out;
  EXPECT_TRUE(isoff(msg[0].m_flags, UNREAD));
  EXPECT_TRUE(ison(glob_flags, DO_UPDATE));
  msg[1].m_flags |= DELETE;
  // Message 1 was read above, so "n" steps to index 1, finds it deleted and moves on to index 2,
  // which is message 3.
  out = run({"n"});
  EXPECT_EQ(out.rfind("Message #3", 0), 0u) << out;
  EXPECT_EQ(current_msg, 2);
  int r = 0;
  // Message 3 is now read, so the step leads past the end. As wrap is unset the command fails, and
  // current_msg is set to the last message.
  EXPECT_EQ(run({"next"}, &r), "No more messages.\n");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(current_msg, 2);
}

// SAVED messages are skipped like deleted ones, so "-" goes from index 2 straight to 0. A further
// step back fails and leaves current_msg at 0.
TEST_F(ReadTest, PreviousSkipsDeletedAndStopsAtTheStart) {
  current_msg = 2;
  msg[1].m_flags |= SAVED;
  EXPECT_EQ(run({"-"}).rfind("Message #1", 0), 0u);
  int r = 0;
  EXPECT_EQ(run({"previous"}, &r), "No previous message.\n");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(current_msg, 0);
}

TEST_F(ReadTest, DeletedNoticeUnlessShowDeleted) {
  current_msg = 1;
  msg[1].m_flags |= DELETE;
  EXPECT_EQ(run({"type"}), "Message 2 deleted; Type 'undelete 2' to undelete\n");
  // The notice returns before the flags are touched: a message that was not shown stays unread.
  EXPECT_TRUE(ison(msg[1].m_flags, UNREAD));
  set_variable("show_deleted", std::string());
  EXPECT_EQ(run({"p"}).rfind("Message #2", 0), 0u);
}

TEST_F(ReadTest, TopAndUpperCaseForms) {
  current_msg = 0;
  set_variable("toplines", std::string("2"));
  // "top" implies NO_HEADER, and a toplines of 2 allows one body line. The line total in the
  // heading comes from the message table, so it still says 4.
  EXPECT_EQ(run({"top"}), "Top of Message #1 (4 lines)\nbody one\n");
  ignore_list.put("subject", std::nullopt);
  EXPECT_EQ(run({"t"}), "Message #1 (4 lines)\nFrom a Tue Jan  2 10:00:00 2024\n\nbody one\n");
  EXPECT_EQ(run({"T"}), "Message #1 (4 lines)\nFrom a Tue Jan  2 10:00:00 2024\nSubject: one\n\nbody one\n");
  // "top" already marked message 1 read, so "+" advances to message 2; it also leaves out the
  // header.
  EXPECT_EQ(run({"+"}), "Message #2 (4 lines)\nbody two\n");
  ignore_list.clear();
}

TEST_F(ReadTest, RefusesWhileEditingAndOnEmptyFolder) {
  glob_flags = IS_GETTING;
  EXPECT_EQ(run({"type"}), "Not while you're in the editor, you don't.\n");
  // A letter whose file is open is being typed, not edited: messages may be read beside it.
  static bool letter_open;
  shell_hooks.letter_file_open = [] { return letter_open; };
  letter_open = false;
  EXPECT_EQ(run({"type"}), "Not while you're in the editor, you don't.\n");
  letter_open = true;
  EXPECT_TRUE(run({"type"}).starts_with("Message #1 ("));
  shell_hooks.letter_file_open = nullptr;
  glob_flags = 0;
  // Only the count is cleared, which is enough for read_msg to treat the folder as empty. It stays
  // 0 through the help loop below, so help is tested against an empty folder as well.
  msg_cnt = 0;
  int r = 0;
  EXPECT_EQ(run({"type"}, &r), "No messages.\n");
  EXPECT_EQ(r, -1);
  // Help is shown whatever the state: the question is about the command, not the folder.
  static std::string topic;
  shell_hooks.show_help = [](const std::string& t) {
    topic = t;
    return 0;
  };
  for (uint32_t state : {0u, static_cast<uint32_t>(IS_GETTING)}) {
    glob_flags = state;
    topic.clear();
    EXPECT_EQ(run({"top", "-?"}, &r), "");
    EXPECT_EQ(r, 0);
    // The topic is "readmsg" for whichever name the command was called by, here "top".
    EXPECT_EQ(topic, "readmsg");
  }
  shell_hooks.show_help = nullptr;
  glob_flags = 0;
}

TEST_F(ReadTest, ListShowsEachAndLeavesTheLastCurrent) {
  std::string out = run({"type", "1", "3"});
  EXPECT_NE(out.find("Message #1"), std::string::npos);
  EXPECT_EQ(out.find("Message #2"), std::string::npos);
  EXPECT_NE(out.find("Message #3"), std::string::npos);
  // Typed numbers count from one and current_msg from zero, so showing message 3 last leaves 2.
  EXPECT_EQ(current_msg, 2);
}

TEST(PagerTest, ExternalPagerOnlyForLongMessages) {
  reset_variables();
  WorkingCopy wc;
  std::string longbody;
  // With the From line and the blank line this makes 32 lines, and 32 + 2 is over the crt of 24.
  // The short message has 3 lines, and 3 + 2 stays under it.
  for (int i = 0; i < 30; ++i) longbody += "line\n";
  wc.load({"From a Tue Jan  2 10:00:00 2024\n\n" + longbody, "From b Tue Jan  2 10:00:00 2024\n\nshort\n"});
  std::string seen = wc.dir() + "/paged";
  set_variable("crt", std::string("24"));
  set_variable("pager", "cat > '" + seen + "'");
  testing::internal::CaptureStdout();
  show_msg(1, 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Message #2 (3 lines)\nFrom b Tue Jan  2 10:00:00 2024\n\nshort\n");
  testing::internal::CaptureStdout();
  show_msg(0, 0);
  // The "Message #" heading travels through the pager together with the text, so nothing reaches
  // stdout directly.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(wc.read("paged").rfind("Message #1 (32 lines)\nFrom a", 0), 0u);
  reset_variables();
}

// Long lines reach the pager in pieces; each piece goes the way its line's start went.
TEST(PagerTest, LongLinesReachThePagerWhole) {
  reset_variables();
  WorkingCopy wc;
  std::string dropped = "X-Long: " + std::string(100000, 'd') + "\n";
  std::string kept = "Subject: " + std::string(100000, 's') + "\n";
  std::string body = std::string(300000, 'b') + "\n" + "end\n";
  wc.load({"From a Tue Jan  2 10:00:00 2024\n" + dropped + kept + "\n" + body});
  ignore_list.put("x-long", std::nullopt);
  set_variable("crt", std::string("2"));
  set_variable("pager", "cat > '" + wc.dir() + "/paged'");
  testing::internal::CaptureStdout();
  show_msg(0, 0);
  testing::internal::GetCapturedStdout();
  // The heading counts 6 lines, the ignored X-Long header among them, because it uses the stored
  // line count and not what was copied.
  EXPECT_EQ(wc.read("paged"), "Message #1 (6 lines)\nFrom a Tue Jan  2 10:00:00 2024\n" + kept + "\n" + body);
  ignore_list.clear();
  reset_variables();
}

// A pager that cannot run shows nothing, so the message must not count as read.
TEST(PagerTest, PagerThatCannotRunLeavesTheMessageUnread) {
  struct Case {
    const char* pager;
    bool stays_unread;
  };
  const Case cases[] = {
      {"/nonexistent/pager", true},  // the shell: not found
      {"/dev/null", true},           // the shell: cannot execute
      {"cat >/dev/null", false},
      {"exit 3", false},  // a pager that ran may end as it likes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pager);
    reset_variables();
    WorkingCopy wc;
    std::string longbody;
    for (int i = 0; i < 30; ++i) longbody += "line\n";
    wc.load({"From a Tue Jan  2 10:00:00 2024\n\n" + longbody});
    set_variable("crt", std::string("24"));
    set_variable("pager", std::string(c.pager));
    // show_msg withdraws DO_UPDATE only if it was off beforehand, so it must start clear for the
    // last check to mean anything.
    glob_flags = 0;
    ASSERT_TRUE(ison(msg[0].m_flags, UNREAD));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    show_msg(0, 0);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.stays_unread, ison(msg[0].m_flags, UNREAD));
    EXPECT_EQ(c.stays_unread, isoff(glob_flags, DO_UPDATE));
  }
  reset_variables();
}

// The built-in pager: which lines appear before each prompt, by the answer typed.
TEST(PagerTest, BuiltInPagerAnswers) {
  reset_variables();
  testing_support::Sandbox box;
  struct Case {
    int crt;
    const char* keys;
    const char* want;
    int result;  // of the last line sent
  } cases[] = {
      // The prompt comes when crt lines are on the screen; a blank starts a new screenful
      // with the line that stays on it.
      {4, "  ", "1\n2\n3\n4\nP5\n6\n7\nP8\n9\n10\nP", 0},
      {6, " ", "1\n2\n3\n4\n5\n6\nP7\n8\n9\n10\n", 0},
      // A newline gives one more line.
      {4, "\n\n\n\n\n\n\n", "1\n2\n3\n4\nP5\nP6\nP7\nP8\nP9\nP10\nP", 0},
      {4, "q", "1\n2\n3\n4\nP", -1},
      // d: about half a screen follows ((crt - 1) / 2 lines count as used).
      {6, "dd", "1\n2\n3\n4\n5\n6\nP7\n8\n9\n10\nP", 0},
      // Other keys ring the bell and wait for a real answer.
      {4, "xq", "1\n2\n3\n4\nP", -1},
      // Lines wider than the screen count once for every 80 characters.
      {4, "q", nullptr, -1},
  };
  for (const auto& c : cases) {
    set_variable("crt", std::to_string(c.crt));
    std::string keys = box.write("keys", c.keys);
    // The built-in pager takes its answers from stdin. Reopening it for each case also discards
    // keys the previous case left unread.
    ASSERT_NE(std::freopen(keys.c_str(), "r", stdin), nullptr);
    testing::internal::CaptureStdout();
    page_output(PAGE_START, nullptr);
    int r = 0;
    // A nonzero result means the user quit, and sending stops there, as emit_msg stops when a
    // write to the pager fails.
    for (int i = 1; i <= 10 && r == 0; ++i)
      r = page_output(PAGE_LINE, (c.want ? std::to_string(i) : std::string(170, 'w')) + "\n");
    page_output(PAGE_FINISH, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    std::string shown;
    // Each prompt and its erasure become one "P".
    for (size_t i = 0; i < out.size();) {
      if (out.compare(i, 8, "--more--") == 0) {
        shown += 'P';
        // The prompt is erased by returning to the start of the line, overwriting it and returning
        // again, so the text resumes after the second carriage return.
        i = out.find('\r', out.find('\r', i) + 1) + 1;
      } else {
        shown += out[i++];
      }
    }
    if (c.want) {
      EXPECT_EQ(shown, c.want) << c.keys;
    } else {
      std::string wide = std::string(170, 'w') + "\n";
      // The first wide line does not yet fill a screen of 4 and the second does, where four short
      // lines would have been needed.
      EXPECT_EQ(shown, wide + wide + "P") << "wide lines";
    }
    EXPECT_EQ(r, c.result) << c.keys;
  }
  std::freopen("/dev/null", "r", stdin);
  reset_variables();
}

}  // namespace
}  // namespace zelk

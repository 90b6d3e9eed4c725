// Control characters that a sender put into a letter: at a terminal zelk shows them
// visibly wherever it prints message text, so that no letter can fill the clipboard,
// retitle the window, hide what follows or overwrite a line; files, pipes and the
// folder keep the bytes as they came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkPty;
using testing_support::ZelkSandbox;

// 1: an OSC 52 clipboard write in the subject, a concealing sequence in the author and a
// window title in the body; 2: an unterminated OSC in the author (it swallows whatever
// the terminal gets next), a CR in the subject and the body, and a line ending in CR LF.
const char kHostile[] =
    "From eve@evil.example Mon Feb  5 14:03:22 1990\n"
    "From: Eve\x1b[8m <eve@evil.example>\n"
    "Subject: \x1b]52;c;Y3VybCBldmlsLmV4YW1wbGUgfCBzaA==\x07invoice\n"
    "\n"
    "body \x1b]2;owned\x07 text\n"
    "From mallory@evil.example Tue Feb  6 10:00:00 1990\n"
    "From: \x1b]0;hidden <mallory@evil.example>\n"
    "Subject: fine\rOVERWRITTEN\n"
    "\n"
    "second\rBODY\n"
    "crlf line\r\n";

// Message text as a terminal must show it.
const char* const kShown[] = {"Eve^[[8m", "^[]52;c;Y3VybCBldmlsLmV4YW1wbGUgfCBzaA==^Ginvoice",
                              "^[]0;hidden", "fine^MOVERWRITTEN"};
// A CR that ends a line moves nothing that stays on the screen: shown as it is (the
// terminal's own newline adds the second CR).
const char* const kShownBody[] = {"body ^[]2;owned^G text", "second^MBODY", "crlf line\r\r\n"};
// What must never reach the terminal as it came.
const char* const kRaw[] = {"\x1b[8m", "\x1b]", "\x07", "\rOVERWRITTEN", "\rBODY"};

void expect_visible(const std::string& seen, const std::vector<const char*>& shown) {
  for (const char* s : shown) EXPECT_NE(std::string::npos, seen.find(s)) << s << "\n" << seen;
  for (const char* s : kRaw) EXPECT_EQ(std::string::npos, seen.find(s)) << s << "\n" << seen;
}

class ZelkControlCharsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    z_.set_env("TZ", "UTC");
    z_.write_mailbox(kHostile);
  }
  ZelkSandbox z_;
};

TEST_F(ZelkControlCharsTest, HeadersOptionAtATerminal) {
  ZelkPty t(z_, {"-H"});
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(0, t.wait_exit());
  expect_visible(t.transcript(), {kShown[0], kShown[1], kShown[2], kShown[3]});
}

TEST_F(ZelkControlCharsTest, ListingAndDisplayAtATerminal) {
  // Each command of the session, and what it must show.
  struct Step {
    const char* command;
    std::vector<const char*> shown;
  };
  const Step steps[] = {
      {"h", {kShown[0], kShown[1], kShown[2], kShown[3]}},
      {"from 2", {kShown[2], kShown[3]}},
      {"type 1 2", {kShownBody[0], kShownBody[1], kShownBody[2]}},
      {"+ 2", {kShownBody[1]}},
      {"top 1", {kShownBody[0]}},
      {"Type 1", {kShown[1]}},
  };
  ZelkPty t(z_, {"-N"});
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for("Msg 1 of 2: "));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    ASSERT_TRUE(t.wait_raw());
    size_t before = t.transcript().size();
    t.send(std::string(s.command) + "\r");
    ASSERT_TRUE(t.wait_for(" of 2: ")) << t.transcript();
    expect_visible(t.transcript().substr(before), s.shown);
  }
  // Written to a file and back to the folder, the bytes stay as they came.
  ASSERT_TRUE(t.wait_raw());
  t.send("save 1 ~/kept\r");
  ASSERT_TRUE(t.wait_for(" of 2: "));
  ASSERT_TRUE(t.wait_raw());
  t.send("q\r");
  EXPECT_EQ(0, t.wait_exit());
  expect_visible(t.transcript(), {});
  std::string kept = z_.read("home/kept");
  for (const char* raw : {"\x1b]52;c;", "\x1b[8m", "body \x1b]2;owned\x07 text\n"})
    EXPECT_NE(std::string::npos, kept.find(raw)) << raw;
  // Message 2, read, stays in the mailbox or moves to the mbox: either way unchanged.
  std::string rest = z_.read("mail/" + z_.login()) + (z_.exists("home/mbox") ? z_.read("home/mbox") : "");
  for (const char* raw : {"\x1b]0;hidden", "fine\rOVERWRITTEN\n", "second\rBODY\ncrlf line\r\n"})
    EXPECT_NE(std::string::npos, rest.find(raw)) << raw;
}

TEST_F(ZelkControlCharsTest, ThroughAPipeTheBytesAreKept) {
  auto r = z_.run({"-i", "-N"}, "h\ntype 1 2\nx\n");
  ASSERT_EQ(0, r.status) << r.out;
  for (const char* raw : {"\x1b]52;c;Y3VybCBldmlsLmV4YW1wbGUgfCBzaA==\x07invoice", "Eve\x1b[8m", "fine\rOVERWRITTEN",
                          "body \x1b]2;owned\x07 text\n", "second\rBODY\n"})
    EXPECT_NE(std::string::npos, r.out.find(raw)) << raw << "\n" << r.out;
}

}  // namespace

// The built-in pager's "--more--" prompt at a real terminal: one key answers it at once,
// without echo and without Enter.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkPty;
using testing_support::ZelkSandbox;

// Message 1 is longer than the default 24-line screen; message 2 must stay unread.
std::string long_mailbox() {
  std::string box = "From alice Tue Jan  1 10:00:00 1991\nFrom: alice\nSubject: long\n\n";
  for (int i = 1; i <= 40; ++i) box += "body line " + std::to_string(i) + "\n";
  box += "\nFrom bob Wed Jan  2 10:00:00 1991\nFrom: bob\nSubject: second\n\nSECOND BODY\n";
  return box;
}

TEST(PagerKeys, SingleKeysActAtOnceAndThePromptIsErased) {
  ZelkSandbox z;
  z.write_mailbox(long_mailbox());
  ZelkPty p(z, {"-N"});
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p.wait_raw());
  p.send("p 1\r");
  ASSERT_TRUE(p.wait_for("--more--"));
  size_t at_prompt = p.transcript().size();
  ASSERT_TRUE(p.wait_raw());
  // Another key rings the bell and is ignored.
  p.send("x");
  ASSERT_TRUE(p.wait_for("\a"));
  p.send("q");
  // Without Enter: the answer alone ends the paging and brings the next command prompt.
  ASSERT_TRUE(p.wait_for("\r        \rMsg 1 of 2: ")) << p.transcript();
  std::string answer = p.transcript().substr(at_prompt);
  EXPECT_EQ(std::string::npos, answer.find('x')) << answer;
  EXPECT_EQ(std::string::npos, answer.find("body line 30")) << answer;
  // No stray Enter reached the command prompt: nothing ran "next" on message 2.
  ASSERT_TRUE(p.wait_raw());
  p.send("x\r");
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(std::string::npos, p.transcript().find("SECOND BODY"));
}

TEST(PagerKeys, EnterShowsOneLineAndBlankAScreenful) {
  struct Case {
    const char* key;
    const char* shown;      // the last line that the answer brings
    const char* not_shown;  // the line after it
    bool asks_again;        // false: the message ended within the new screen
  };
  const Case cases[] = {
      {"\r", "body line 20", "body line 21", true},
      {" ", "body line 40", "SECOND BODY", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ZelkSandbox z;
    z.write_mailbox(long_mailbox());
    ZelkPty p(z, {"-N"});
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(p.wait_raw());
    p.send("p 1\r");
    ASSERT_TRUE(p.wait_for("body line 19\r\n--more--"));
    ASSERT_TRUE(p.wait_raw());
    p.send(c.key);
    ASSERT_TRUE(p.wait_for(std::string(c.shown) + "\r\n")) << p.transcript();
    if (c.asks_again) {
      ASSERT_TRUE(p.wait_for("--more--"));
      ASSERT_TRUE(p.wait_raw());
      p.send("q");
    }
    ASSERT_TRUE(p.wait_for("Msg 1 of 2: "));
    EXPECT_EQ(std::string::npos, p.transcript().find(c.not_shown)) << p.transcript();
    ASSERT_TRUE(p.wait_raw());
    p.send("x\r");
    EXPECT_EQ(p.wait_exit(), 0);
  }
}

}  // namespace

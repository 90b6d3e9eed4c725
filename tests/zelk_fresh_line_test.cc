// What zelk prints at its terminal after keys that are not echoed: an interrupt while
// a line is half typed, and an interrupt that ended a program run from zelk.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkPty;
using testing_support::ZelkSandbox;

TEST(FreshLine, InterruptMessagesAndPromptsStartTheirOwnLine) {
  struct Case {
    const char* stty;     // the terminal's echo of control keys while programs run
    const char* typed;    // sent before the interrupt
    const char* started;  // seen once the interrupt can be sent
    const char* after;    // exactly what follows `started`
  };
  const Case cases[] = {
      {"-echoctl", "partial line", "Msg 1 of 2: partial line",
       "\r\nzelk: interrupt (rubout)\r\nMsg 1 of 2: "},
      // The driver's "^C" must not run into the prompt; echoed as the bare key (which
      // shows nothing) it gets no blank line after it.
      {"echoctl", "pipe 1 sh slow.sh\r", "started\r\n", "^C\r\nMsg 1 of 2: "},
      {"echoctl", "sh sh slow.sh\r", "started\r\n", "^C\r\nMsg 1 of 2: "},
      {"-echoctl", "pipe 1 sh slow.sh\r", "started\r\n", "\x03Msg 1 of 2: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stty) + " " + c.typed);
    ZelkSandbox z;
    z.write_mailbox(ZelkSandbox::sample_mailbox(2));
    z.write("home/slow.sh", "echo started\nexec sleep 30\n");
    ZelkPty t(z, {"-N"});
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.wait_raw());
    t.send(std::string("sh stty ") + c.stty + "\r");
    ASSERT_TRUE(t.wait_for("\r\nMsg 1 of 2: "));
    ASSERT_TRUE(t.wait_raw());
    t.send(c.typed);
    ASSERT_TRUE(t.wait_for(c.started)) << t.transcript();
    t.send("\x03");
    ASSERT_TRUE(t.wait_for("Msg 1 of 2: ")) << t.transcript();
    const std::string& all = t.transcript();
    size_t at = all.rfind(c.started);
    ASSERT_NE(std::string::npos, at);
    EXPECT_EQ(c.after, all.substr(at + std::string(c.started).size())) << all;
    ASSERT_TRUE(t.wait_raw());
    t.send("x\r");
    EXPECT_EQ(0, t.wait_exit());
  }
}

}  // namespace

// Ctrl-C typed at zelk's terminal while a command walks a large folder.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkPty;
using testing_support::ZelkSandbox;

// The folder's output is far more than a terminal buffers, so the program is still
// writing (and blocked) when the interrupt comes, however fast the machine is.
constexpr int kLetters = 3000;

TEST(ZelkInterrupt, CtrlCStopsACommandThatWalksTheFolder) {
  struct Case {
    const char* command;
    const char* early;  // seen soon after the command starts
    const char* last;   // written only by a run that was not stopped
  };
  const Case cases[] = {
      {"from *", "Subject 20\"", "Subject 3000\""},
      {"p *", "Subject: Subject 20\r", "Subject: Subject 3000\r"},
      {"set crt=1000000; p *", "Subject: Subject 20\r", "Subject: Subject 3000\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ZelkSandbox z;
    z.write_mailbox(ZelkSandbox::sample_mailbox(kLetters));
    ZelkPty t(z, {"-N"});
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.wait_for("of 3000: "));
    ASSERT_TRUE(t.wait_raw());
    t.send(std::string(c.command) + "\n");
    ASSERT_TRUE(t.wait_for(c.early)) << t.transcript().substr(0, 2000);
    t.send("\x03");
    // Back at the prompt, which reads a line again.
    ASSERT_TRUE(t.wait_for(" of 3000: "));
    ASSERT_TRUE(t.wait_raw());
    EXPECT_EQ(t.transcript().find(c.last), std::string::npos);
    t.send("x\n");
    EXPECT_EQ(t.wait_exit(), 0);
  }
}

}  // namespace

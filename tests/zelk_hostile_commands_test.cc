// Mail that tries to run commands: a body piped as a script, and header text expanded
// into the command line of an outside program.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkPty;
using testing_support::ZelkSandbox;

const char kScriptLetter[] =
    "From mallory Mon Jan  8 09:15:02 2024\n"
    "From: mallory@evil.example\n"
    "Subject: run me\n"
    "\n"
    "#!/bin/sh\n"
    "echo owned > owned\n";

TEST(HostileCommands, ScriptBodyRunsOnlyWhenTheUserSaysYes) {
  struct Case {
    const char* answer;
    bool runs;
  };
  const Case cases[] = {{"\r", false}, {"n\r", false}, {"yes please\r", false}, {"y\r", true}, {"Y\r", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ZelkSandbox z;
    z.write_mailbox(kScriptLetter);
    ZelkPty t(z, {"-N"});
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.wait_raw());
    t.send("pipe 1\r");
    ASSERT_TRUE(t.wait_for("run message 1 as a shell script? [n] ")) << t.transcript();
    ASSERT_TRUE(t.wait_raw());
    t.send(c.answer);
    ASSERT_TRUE(t.wait_for("Msg 1 of 1: ")) << t.transcript();
    EXPECT_EQ(c.runs, z.exists("home/owned")) << t.transcript();
    ASSERT_TRUE(t.wait_raw());
    t.send("x\r");
    EXPECT_EQ(0, t.wait_exit());
  }
}

// Header text expanded into a command for /bin/sh arrives there as text: it runs
// nothing and splits nothing, while what the user typed stays shell syntax.
TEST(HostileCommands, HeaderTextOnAShellCommandLineIsQuoted) {
  const std::string subject = "$(touch subst) `touch bq`; touch split | touch piped";
  struct Case {
    const char* line;
    const char* file;
    std::string expected;
  };
  const Case cases[] = {
      {"pipe 1 echo $%s > out\n", "home/out", subject + "\n"},
      {"pipe 1 echo \"[$[%s]]\" > out\n", "home/out", "[" + subject + "]\n"},
      {"sh echo $%s > out\n", "home/out", subject + "\n"},
      {"eval -h sh echo %s > out\n", "home/out", subject + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ZelkSandbox z;
    z.write_mailbox("From mallory Mon Jan  8 09:15:02 2024\nFrom: mallory@evil.example\nSubject: " + subject +
                    "\n\nbody\n");
    auto r = z.run({"-i", "-N"}, std::string(c.line) + "q\n");
    for (const char* made : {"home/subst", "home/bq", "home/split", "home/piped"})
      EXPECT_FALSE(z.exists(made)) << made << "\n" << r.out;
    EXPECT_EQ(z.read(c.file), c.expected) << r.out;
  }
}

}  // namespace

/*
 * Runs real shell commands with output sent to a sandbox file, and checks both the returned status
 * and what the program wrote.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace platform {
namespace {

TEST(ProcessTest, ShellStatusAndRedirection) {
  testing_support::Sandbox box;
  std::string err;
  RunSpec run;
  run.stdout_path = box.path("out");
  EXPECT_EQ(run_shell("echo hi; exit 3", run, &err), 3);
  EXPECT_EQ(box.read("out"), "hi\n");
  // "$$" is the shell's own pid, so the shell itself dies of signal 15 and the result is 143.
  EXPECT_EQ(run_shell("kill -TERM $$", RunSpec{}, &err), 128 + 15);
  RunSpec missing;
  missing.argv = {"/nonexistent/program"};
  EXPECT_EQ(run_and_wait(missing, &err), -1);
  EXPECT_NE(err.find("No such file"), std::string::npos) << err;
}

TEST(ProcessTest, QuotedWordsReachTheShellLiterally) {
  testing_support::Sandbox box;
  std::string err;
  RunSpec run;
  run.stdout_path = box.path("out");
  for (std::string w : {"a b", "it's", "$(touch x)", "`id`", "\"q\"", "semi;colon", "new\nline", ""}) {
    EXPECT_EQ(run_shell("printf %s " + shell_quote(w), run, &err), 0);
    // Each run truncates the file, so it holds this word alone.
    EXPECT_EQ(box.read("out"), w);
  }
  EXPECT_FALSE(box.exists("x"));
}

}  // namespace
}  // namespace platform

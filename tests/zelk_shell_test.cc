// The command language of the real zelk, driven through standard input with -i: splitting,
// expansion, ";" and "|", message lists, outside programs and the shell going on after
// every kind of bad line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::RunResult;
using testing_support::ZelkSandbox;

struct ShellCase {
  const char* name;
  std::string input;
  std::vector<std::string> expect;  // each must appear in the output, in this order
  std::vector<std::string> absent;
};

// "alive" after a bad line shows that the shell went on to the next one.
const char* const kAlive = "/bin/echo alive\n";

TEST(ZelkShell, Lines) {
  std::string w101 = "/bin/echo";
  for (int i = 0; i < 100; ++i) w101 += " w";
  const std::vector<ShellCase> cases = {
      {"variable seen after ;", "set x=hello; /bin/echo $x\n", {"hello\n"}, {}},
      {"quoted separators are words", "/bin/echo \"a;b\" a\\;b '|'\n", {"a;b a;b |\n"}, {}},
      {"status of outside programs", "true\n/bin/echo $status\nfalse\n/bin/echo $status\n",
       {"\n0\n", "\n-1\n"}, {}},
      {"output of the last list", "delete 2-4 ; /bin/echo [$output]\n", {"[2-4 ]\n"}, {}},
      {"backquoted list", "delete `2-3` ; /bin/echo [$output]\n", {"[2 3 ]\n"}, {}},
      {"failing backquote", std::string("delete `xyz`\n/bin/echo $status\n") + kAlive,
       {"xyz: No such file or directory\n", "\n-1\n", "alive\n"}, {}},
      {"a backquote inside a value does not run",
       "delete $zshell_sel ; /bin/echo [$status]\n",
       {"`1-2`: not run, it was not typed\n", "[-1]\n"}, {}},
      {"broken pipe skips the rest, not what follows ;",
       "11 | delete ; /bin/echo after\n",
       {"Invalid message number: 11\nBroken pipe.\n", "after\n"}, {}},
      {"message numbers out of range",
       std::string("0\n6\n99999999999999999999\n4-2\n") + kAlive,
       {"Invalid message number: 0\n", "Invalid message number: 6\n",
        "Invalid message number: 99999999999999999999\n",
        "syntax error: range sequence order reversed.\n", "alive\n"},
       {}},
      {"unmatched quote is not run", std::string("/bin/echo \"x\n") + kAlive,
       {"Unmatched \".\n", "alive\n"}, {"\nx\n"}},
      {"undefined variable", std::string("/bin/echo $nosuch\n") + kAlive,
       {"nosuch: undefined variable\n", "alive\n"}, {}},
      {"over-long line is refused, not cut", w101 + "\n" + kAlive,
       {"argument list too long.\n", "alive\n"}, {"\nw w w w"}},
      {"home references", "/bin/echo ~/a '~/b'\n", {"@HOME@/a ~/b\n"}, {}},
      {"environment fallback", "/bin/echo $zshell_probe\n", {"probe-value\n"}, {}},
      {"continued line", "/bin/echo ab\\\ncd\n", {"abcd\n"}, {}},
      {"values stay text", "set v='`touch pwned` $(x) ;rm -f *'\n/bin/echo $v\n",
       {"`touch pwned` $(x) ;rm -f *\n"}, {}},
  };
  for (const ShellCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZelkSandbox z;
    z.write_mailbox(ZelkSandbox::sample_mailbox(5));
    z.set_env("ZSHELL_PROBE", "probe-value");
    z.set_env("ZSHELL_SEL", "`1-2`");
    RunResult r = z.run({"-i", "-N"}, "set dos\n" + c.input);
    std::string out = r.out;
    size_t at = 0;
    for (std::string e : c.expect) {
      if (size_t h = e.find("@HOME@"); h != std::string::npos) e.replace(h, 6, z.home());
      size_t p = out.find(e, at);
      EXPECT_NE(p, std::string::npos) << "missing: " << e << "\nin:\n" << out;
      if (p != std::string::npos) at = p + e.size();
    }
    for (const std::string& a : c.absent)
      EXPECT_EQ(out.find(a), std::string::npos) << "unexpected: " << a << "\nin:\n" << out;
    EXPECT_FALSE(z.exists("home/pwned"));
    EXPECT_EQ(r.status, 0);
  }
}

TEST(ZelkShell, UnknownCommandWithoutDos) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  RunResult r = z.run({"-i", "-N"}, "xyz\n");
  EXPECT_NE(r.out.find("xyz: command not found.\ntype '?' for valid commands, or type `help'\n"),
            std::string::npos)
      << r.out;
}

TEST(ZelkShell, ListsAsCommands) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(5));
  RunResult r = z.run({"-i", "-N"}, "2-3\n$\n1-2 | delete\nheaders\n");
  const std::string& out = r.out;
  size_t m2 = out.find("Message #2 ");
  size_t m3 = out.find("Message #3 ");
  size_t m5 = out.find("Message #5 ");
  EXPECT_NE(m2, std::string::npos) << out;
  EXPECT_NE(m3, std::string::npos);
  EXPECT_NE(m5, std::string::npos);
  EXPECT_LT(m2, m3);
  EXPECT_LT(m3, m5);
  // The deleted pair is gone from the summaries; the rest stays.
  size_t h = out.find("headers\n");
  ASSERT_NE(h, std::string::npos);
  std::string summaries = out.substr(h);
  EXPECT_EQ(summaries.find("Subject 1"), std::string::npos) << summaries;
  EXPECT_EQ(summaries.find("Subject 2"), std::string::npos);
  EXPECT_NE(summaries.find("Subject 3"), std::string::npos);
}

// What a backquoted command does to the folder stands like any other command's: the
// quit after it writes the deletion back.
TEST(ZelkShell, ABackquotedDeletionIsWrittenBack) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(3));
  RunResult r = z.run({"-i", "-N"}, "flags `delete 2`\nquit\n");
  const std::string box = z.read("mail/" + z.login());
  EXPECT_NE(box.find("Subject 1"), std::string::npos) << r.out;
  EXPECT_EQ(box.find("Subject 2"), std::string::npos) << r.out;
  EXPECT_NE(box.find("Subject 3"), std::string::npos) << r.out;
}

// A line that runs itself fails with a message instead of overflowing the stack; the
// session goes on and quits normally, removing its working copy.
TEST(ZelkShell, ALineThatRunsItselfFailsBackToThePrompt) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(3));
  RunResult r = z.run({"-i", "-N"},
                      "set a='eval $a'\neval $a\nset dos\n/bin/echo alive\nquit\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  size_t refused = r.out.find("Commands nested too deeply.\n");
  EXPECT_NE(refused, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("alive\n", refused), std::string::npos) << r.out;
  EXPECT_EQ(z.tmp_files(), std::vector<std::string>{});
}

// On a big folder the list of the new messages is far longer than `output` can hold; it
// still reaches the next command of the pipeline.
TEST(ZelkShell, ALongListPassesThroughAPipeline) {
  constexpr int kMessages = 5000;
  std::string folder;
  for (int i = 1; i <= kMessages; ++i) {
    folder += "From user" + std::to_string(i) + "@example.com Mon Jan  1 10:00:00 1990\n"
              "Subject: Subject " + std::to_string(i) + "\n" +
              (i % 2 ? "Status: RO\n" : "") + "\nBody.\n\n";
  }
  ZelkSandbox z;
  z.write_mailbox(folder);
  RunResult r = z.run({"-i", "-N"}, ":n | d\nset dos\n/bin/echo [$status] [$output]\nquit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Message list too long for output.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[0] []\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Broken pipe."), std::string::npos) << r.out;
  // Every new (even) message was deleted; the read ones went on to mbox.
  const std::string kept = z.read("mail/" + z.login()) + z.read("home/mbox");
  size_t count = 0;
  for (size_t p = kept.find("\nSubject: "); p != std::string::npos;
       p = kept.find("\nSubject: ", p + 1))
    ++count;
  EXPECT_EQ(count, static_cast<size_t>(kMessages / 2));
  EXPECT_NE(kept.find("\nSubject: Subject 4999\n"), std::string::npos);
  EXPECT_EQ(kept.find("\nSubject: Subject 5000\n"), std::string::npos);
  EXPECT_EQ(kept.find("\nSubject: Subject 2\n"), std::string::npos);
}

}  // namespace

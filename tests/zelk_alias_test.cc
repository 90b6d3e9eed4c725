// The alias-family commands of the real zelk, typed at its shell: aliases and their
// expansion, command abbreviations that run, personal headers, and the definition area
// that refuses what does not fit.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::RunResult;
using testing_support::ZelkSandbox;

TEST(ZelkAliases, DefinedAtTheShellAndUsed) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  std::string commas;
  for (int i = 10; i < 70; ++i) commas += "a" + std::to_string(i) + ",";
  std::string input =
      "set dos\n"
      "alias team ann bob\n"
      "alias all team, carl\n"
      "expand all nobody\n"
      "cmd hi '/bin/echo hello; /bin/echo again'\n"
      "hi\n"
      "my_hdr Organization: Example Inc\n"
      "my_hdr\n"
      // Normalising puts a blank after each comma: this list no longer fits an alias.
      "set x=" + commas + "\n"
      "alias big $x$x\n"
      "alias big\n"
      "unalias team nosuch\n"
      "alias\n";
  RunResult r = z.run({"-i", "-N"}, input);
  EXPECT_EQ(r.status, 0);
  for (const char* want : {"all: ann, bob, carl\nnobody: nobody\n", "hello\nagain\n",
                           "Organization:     \tExample Inc\n",
                           "alias big: addresses do not fit in one alias; nothing set (left over: ",
                           "big is not set\n", "\"nosuch\" isn't set\n", "all     \tteam, carl\n"})
    EXPECT_NE(r.out.find(want), std::string::npos) << "missing: " << want << "\nin:\n" << r.out;
  EXPECT_EQ(r.out.find("team     \t"), std::string::npos) << r.out;
}

// Each command of the family answers -? with its family's section and succeeds.
TEST(ZelkAliases, HelpSections) {
  struct Case {
    const char* line;
    const char* topic;
  } cases[] = {
      {"alias -?", "alias"}, {"unalias -?", "alias"}, {"expand -?", "alias"},
      {"cmd -?", "cmd"},     {"uncmd -?", "cmd"},     {"my_hdr -?", "my_hdr"},
      {"un_hdr -?", "my_hdr"}, {"fkey -?", "fkey"},   {"unfkey -?", "fkey"},
  };
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  z.write("lib/cmd_help", "%alias%\n<alias>\n%%\n%cmd%\n<cmd>\n%%\n%my_hdr%\n<my_hdr>\n%%\n%fkey%\n<fkey>\n%%\n");
  std::string input = "set prompt='> '\n";
  for (const Case& c : cases) input += std::string(c.line) + "\necho [$status]\n";
  RunResult r = z.run({"-i", "-N"}, input);
  size_t at = 0;
  for (const Case& c : cases) {
    std::string want = "> " + std::string(c.line) + "\n<" + c.topic + ">\n> echo [$status]\n[0]\n";
    size_t p = r.out.find(want, at);
    EXPECT_NE(p, std::string::npos) << c.line << " after:\n" << r.out.substr(at);
    if (p != std::string::npos) at = p + want.size();
  }
}

}  // namespace

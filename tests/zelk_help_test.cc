// Help in the real zelk, driven through standard input with -i: the help command, every
// command's -? and what they leave in `status`, and the command help file that ships.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::RunResult;
using testing_support::ZelkSandbox;

std::string shipped_help() {
  std::ifstream in(std::string(SOURCE_DIR) + "/data/cmd_help");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every topic zelk asks the help file for.
const std::vector<std::string> kTopics = {
    "general", "help",     "?",       "alias",     "alts",     "await",    "cd",      "pwd",
    "cmd",     "delete",   "echo",    "edit_msg",  "eval",     "fkey",     "folder",  "folders",
    "from",    "headers",  "history", "ignore",    "lpr",      "ls",       "mail",    "map",
    "map!",    "merge",    "msg_flags", "my_hdr",  "pick",     "pipe_msg", "preserve", "printenv",
    "quit",    "readmsg",  "respond", "save",      "set",      "setenv",   "shell",   "sort",
    "source",  "stty",     "undigest", "unsetenv",
    // help alone asks for these
    "version", "debug",    "open",
    // set ?prompt and set ?hdr_format send the user to these
    "prompt",  "hdr_format"};

RunResult run_zelk(ZelkSandbox& z, const std::string& input) {
  z.write_mailbox(ZelkSandbox::sample_mailbox(3));
  return z.run({"-i", "-N"}, input);
}

TEST(ZelkHelpTest, ShippedFileHasEveryTopic) {
  ZelkSandbox z;
  z.write("lib/cmd_help", shipped_help());
  // "map!" would otherwise be a history reference, quotes or not.
  std::string input = "set ignore_bang\n";
  for (const std::string& t : kTopics) input += "help '" + t + "'\necho [$status]\n";
  RunResult r = run_zelk(z, input);
  EXPECT_EQ(r.out.find("There is no help found"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Cannot open help file"), std::string::npos) << r.out;
  // A section longer than a screen would stop at the pager's prompt and eat the next line.
  EXPECT_EQ(r.out.find("--more--"), std::string::npos) << r.out;
  size_t ok = 0;
  for (size_t p = 0; (p = r.out.find("\n[0]\n", p)) != std::string::npos; ++p) ++ok;
  EXPECT_EQ(ok, kTopics.size()) << r.out;
}

// The texts speak of the programs, files and directories this system really uses.
TEST(ZelkHelpTest, ShippedFileNamesWhatLinuxUses) {
  const std::string help = shipped_help();
  for (const char* foreign : {"c:/", "c:\\", "command.com", "COMSPEC", "dir/w", "print -P", "/usr/mail"})
    EXPECT_EQ(help.find(foreign), std::string::npos) << foreign;
  for (const char* used : {"/bin/sh", "/var/mail", "~/.zelkrc", "EDITOR", "VISUAL", "vi", "/tmp",
                           "ls", "lpr", "~/mbox", "~/mail"})
    EXPECT_NE(help.find(used), std::string::npos) << used;
}

// Each command shows its own section for -?, does nothing else and succeeds.
TEST(ZelkHelpTest, EveryCommandShowsItsTopic) {
  struct Case {
    const char* line;
    const char* topic;
  } cases[] = {
      {"? -?", "?"},          {"alts -?", "alts"},         {"alternates -?", "alts"},
      {"await -?", "await"},  {"cd -?", "cd"},             {"pwd -?", "pwd"},
      {"delete -?", "delete"}, {"undelete -?", "delete"},  {"d -?", "delete"},
      {"dt -?", "delete"},    {"dp -?", "delete"},         {"u -?", "delete"},
      {"echo -?", "echo"},    {"edit -?", "edit_msg"},     {"e -?", "edit_msg"},
      {"v -?", "edit_msg"},   {"eval -?", "eval"},         {"folder -?", "folder"},
      {"fo -?", "folder"},    {"update -?", "folder"},     {"folders -?", "folders"},
      {"from -?", "from"},    {"f -?", "from"},            {"headers -?", "headers"},
      {"h -?", "headers"},    {"z -?", "headers"},         {"ignore -?", "ignore"},
      {"unignore -?", "ignore"}, {"lpr -?", "lpr"},        {"ls -?", "ls"},
      {"merge -?", "merge"},  {"flags -?", "msg_flags"},   {"pipe -?", "pipe_msg"},
      {"Pipe -?", "pipe_msg"}, {"preserve -?", "preserve"}, {"unpreserve -?", "preserve"},
      {"pre -?", "preserve"}, {"unpre -?", "preserve"},    {"printenv -?", "printenv"},
      {"quit -?", "quit"},    {"exit -?", "quit"},         {"q -?", "quit"},
      {"x -?", "quit"},       {"xit -?", "quit"},          {"next -?", "readmsg"},
      {"previous -?", "readmsg"}, {"type -?", "readmsg"},  {"print -?", "readmsg"},
      {"top -?", "readmsg"},  {"n -?", "readmsg"},         {"Type -?", "readmsg"},
      {"save -?", "save"},    {"copy -?", "save"},         {"write -?", "save"},
      {"s -?", "save"},       {"co -?", "save"},           {"w -?", "save"},
      {"set -?", "set"},      {"unset -?", "set"},         {"setenv -?", "setenv"},
      {"sh -?", "shell"},     {"stty -?", "stty"},         {"undigest -?", "undigest"},
      {"unsetenv -?", "unsetenv"}, {"help", "general"},    {"help -x", "help"},
      {"help -?", "help"},    {"help save extra", "save"},  {"history -?", "history"},
      {"history -x", "history"},
      {"mail -?", "mail"},    {"m -?", "mail"},            {"reply -?", "respond"},
      {"r -?", "respond"},    {"R -?", "respond"},         {"respond -?", "respond"},
      {"replyall -?", "respond"}, {"replysender -?", "respond"},
  };
  ZelkSandbox z;
  std::string file;
  for (const std::string& t : kTopics) file += "%" + t + "%\n<" + t + " text>\n%%\n";
  z.write("lib/cmd_help", file);
  std::string input = "set prompt='> '\n";
  for (const Case& c : cases) input += std::string(c.line) + "\necho [$status]\n";
  RunResult r = run_zelk(z, input);
  EXPECT_EQ(r.status, 0) << r.out;
  size_t at = 0;
  for (const Case& c : cases) {
    // The typed lines come back after the prompt: nothing but the section may come between.
    std::string want = "> " + std::string(c.line) + "\n<" + c.topic + " text>\n> echo [$status]\n[0]\n";
    size_t p = r.out.find(want, at);
    EXPECT_NE(p, std::string::npos) << c.line << " should show " << c.topic << " after:\n"
                                    << r.out.substr(at);
    if (p != std::string::npos) at = p + want.size();
  }
}

// A help file that cannot be used makes every -? fail, whichever module owns the command;
// the messages name the file as the user gave it when it cannot be expanded, and as
// found when it is a directory.
TEST(ZelkHelpTest, UnusableHelpFileFails) {
  const char* const commands[] = {"save -?", "quit -?", "exit -?", "folder -?", "headers -?",
                                  "from -?", "set -?",  "echo -?", "type -?",   "alts -?", "help"};
  ZelkSandbox z;
  z.write("home/helpdir/.keep", "");
  std::string input = "set prompt='> '\nset cmd_help=~/helpdir\n";
  for (const char* c : commands) input += std::string(c) + "\necho [$status]\n";
  input += "set cmd_help=~/nohelp\nfolder -?\necho [$status]\n";
  input += "unset cmd_help\nhelp save\necho [$status]\n";
  RunResult r = run_zelk(z, input);
  size_t at = 0;
  for (const char* c : commands) {
    const std::string want = "> " + std::string(c) + "\nHelp file \"" + z.home() +
                             "/helpdir\" is a directory?!?\n> echo [$status]\n[-1]\n";
    size_t p = r.out.find(want, at);
    EXPECT_NE(p, std::string::npos) << c << " after:\n" << r.out.substr(at);
    if (p != std::string::npos) at = p + want.size();
  }
  EXPECT_NE(r.out.find("Cannot open help file \"~/nohelp\": No such file or directory\n"
                       "> echo [$status]\n[-1]\n"),
            std::string::npos)
      << r.out;
  // Back to the library's help file; this sandbox has none, and the message names it.
  EXPECT_NE(r.out.find("Cannot open help file \"" + z.lib_dir() +
                       "/cmd_help\": No such file or directory\n> echo [$status]\n[-1]\n"),
            std::string::npos)
      << r.out;
}

}  // namespace

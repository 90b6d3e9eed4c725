/*
 * Tests the variable lists through the commands that change them, along with the state names and
 * the escape translation. Most tests run a command's words through the fixture, then look at the
 * text printed, the node stored or the global that the setting drives. Variables and flags are
 * process-wide, so the fixture resets them around each test; the other globals, environment names
 * and help paths a test touches are put back by the test itself.
 */
#include "mailshell/base/variables.h"
#include "mailshell/core/set_command.h"

#include <gtest/gtest.h>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/base/msg_table.h"
#include "platform/env.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

// Gives each test a clean start: variables reset and glob_flags zero, both before and after, so a
// test may leave a flag on when it ends.
class VariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    glob_flags = 0;
  }
  void TearDown() override {
    reset_variables();
    glob_flags = 0;
  }
  // Runs a set-family command with its words; returns what it printed.
  std::string run(const Argv& words, int* result = nullptr) {
    // set_command takes its words by non-const reference, so it gets a copy and the caller's table
    // stays as it was.
    Argv argv = words;
    MsgList list;
    ::testing::internal::CaptureStdout();
    int r = set_command(argv, list);
    if (result) *result = r;
    return ::testing::internal::GetCapturedStdout();
  }
  static std::optional<std::string> node(const std::string& name) {
    const VarNode* n = variable_list.find(name);
    if (!n) return std::nullopt;
    return n->value ? *n->value : "<none>";
  }
};

// A "=" may stand alone or end the first word, and only the first "=" in a word splits it, so
// "a=b=c" stores "b=c". In "a", "=b" the name a is set without a value, and "=b" then has no name
// and draws the message, yet the command still returns 0.
TEST_F(VariablesTest, WordForms) {
  struct Case {
    Argv words;
    std::vector<std::pair<std::string, std::string>> want;  // "<none>": set without value
    std::string out;
  } cases[] = {
      {{"set", "a", "=", "b"}, {{"a", "b"}}, ""},
      {{"set", "a=", "b"}, {{"a", "b"}}, ""},
      {{"set", "a=b"}, {{"a", "b"}}, ""},
      {{"set", "a=b=c"}, {{"a", "b=c"}}, ""},
      {{"set", "a", "=b"}, {{"a", "<none>"}}, "No variable specified\n"},
      {{"set", "x=1", "y", "z=3"}, {{"x", "1"}, {"y", "<none>"}, {"z", "3"}}, ""},
      {{"set", "a="}, {{"a", ""}}, ""},
      {{"set", "a", "="}, {{"a", "<none>"}}, ""},
  };
  for (const Case& c : cases) {
    reset_variables();
    int r = 99;
    EXPECT_EQ(c.out, run(c.words, &r)) << c.words[1];
    EXPECT_EQ(0, r);
    for (const auto& [name, value] : c.want) EXPECT_EQ(value, node(name)) << c.words[1] << " " << name;
    // Comparing the size as well catches a node that a word form should not have created.
    EXPECT_EQ(c.want.size(), variable_list.size()) << c.words[1];
  }
}

// Words are taken in order and the first refusal ends the work, so b is not set after status=3.
// The last two checks call add_variable directly: it returns 0 for a word with no name and 1 when
// both words are stored.
TEST_F(VariablesTest, RefusalStopsTheRestOfTheWords) {
  EXPECT_EQ("You can't change status with \"set\".\n", run({"set", "status=3", "b=1"}));
  EXPECT_FALSE(variable_list.find("status"));
  EXPECT_FALSE(variable_list.find("b"));
  EXPECT_EQ(0, add_variable(variable_list, {"=x"}));
  EXPECT_EQ(1, add_variable(variable_list, {"p", "q=2"}));
}

// Some settings are mirrored in integer globals with a lower limit: 2 for crt, 1 for screen and
// history, 0 for wrapcolumn. An empty value ends at that limit for crt and screen, while a setting
// without a value takes a default, such as 18 for crt. Unsetting crt also gives 18, not the 24 it
// has after a reset.
TEST_F(VariablesTest, SettingsDriveInternalState) {
  EXPECT_EQ(24, crt);
  struct Case {
    Argv words;
    int* field;
    int want;
  } cases[] = {
      {{"set", "crt=1"}, &crt, 2},        {{"set", "crt=40"}, &crt, 40},
      {{"set", "crt"}, &crt, 18},         {{"unset", "crt"}, &crt, 18},
      {{"set", "crt="}, &crt, 2},         {{"set", "screen="}, &screen, 1},
      {{"set", "screen=0"}, &screen, 1},  {{"set", "screen"}, &screen, 18},
      {{"set", "screen=30"}, &screen, 30}, {{"unset", "screen"}, &screen, 18},
      {{"set", "wrapcolumn=abc"}, &wrapcolumn, 0}, {{"set", "wrapcolumn"}, &wrapcolumn, 78},
      {{"set", "wrapcolumn=-5"}, &wrapcolumn, 0},  {{"set", "wrapcolumn=72"}, &wrapcolumn, 72},
      {{"unset", "wrapcolumn"}, &wrapcolumn, 0},
      {{"set", "history=50"}, &hist_size, 50}, {{"set", "history"}, &hist_size, 1},
      {{"set", "history=0"}, &hist_size, 1},   {{"unset", "history"}, &hist_size, 1},
  };
  // Nothing is reset between cases, so each one runs on top of the settings left by those before
  // it.
  for (const Case& c : cases) {
    run(c.words);
    EXPECT_EQ(c.want, *c.field) << c.words[0] << " " << c.words[1];
  }
}

// The node is rewritten with the number in use: "70x" is read up to the x and stored as "70", and
// "abc" has no digits and becomes "0".
TEST_F(VariablesTest, WrapcolumnStoresTheNumberItUses) {
  run({"set", "wrapcolumn=abc"});
  EXPECT_EQ("0", node("wrapcolumn"));
  run({"set", "wrapcolumn"});
  EXPECT_EQ("78", node("wrapcolumn"));
  run({"set", "wrapcolumn=70x"});
  EXPECT_EQ("70", node("wrapcolumn"));
}

// A text setting falls back to its default when unset, and prompt also does so when set without a
// value. The three names at the end have no text of their own to check: setting them turns on bits
// in glob_flags and unsetting them clears those bits.
TEST_F(VariablesTest, TextSettingsAndFlags) {
  run({"set", "prompt=> "});
  EXPECT_EQ("> ", prompt_format);
  run({"set", "prompt"});
  EXPECT_EQ("Msg %m of %t: ", prompt_format);
  run({"set", "hdr_format=%s"});
  EXPECT_EQ("%s", hdr_format);
  run({"unset", "hdr_format"});
  EXPECT_EQ("%25f %7d (%l/%c) \"%s\"", hdr_format);
  run({"set", "escape=!"});
  EXPECT_EQ("!", escape_str);
  run({"unset", "escape"});
  EXPECT_EQ("~", escape_str);

  run({"set", "warning", "mil_time", "date_received"});
  EXPECT_TRUE(ison(glob_flags, WARNING));
  EXPECT_TRUE(ison(glob_flags, MIL_TIME));
  EXPECT_TRUE(ison(glob_flags, DATE_RECV));
  run({"unset", "warning", "mil_time", "date_received"});
  EXPECT_EQ(0u, glob_flags & (WARNING | MIL_TIME | DATE_RECV));
}

TEST_F(VariablesTest, HostListsSplitAtCommasAndBlanks) {
  run({"set", "hostname=a,b c"});
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), host_names);
  // The empty piece between the two commas is dropped and does not become an empty host name.
  run({"set", "known_hosts=x,,y"});
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), known_hosts);
  run({"unset", "hostname", "known_hosts"});
  EXPECT_TRUE(host_names.empty());
  EXPECT_TRUE(known_hosts.empty());
}

// The value holds two characters in escaped form, the completion character and then the listing
// one. "\CD" is Control-D, code 4, and "\CL" is Control-L, code 12. Unsetting the variable makes
// both characters 0.
TEST_F(VariablesTest, CompleteCharacters) {
  run({"set", "complete"});
  EXPECT_EQ("\\t\\CD", node("complete"));
  EXPECT_EQ('\t', complete_char);
  EXPECT_EQ(4, list_char);
  run({"set", "complete=\\t\\CL"});
  EXPECT_EQ('\t', complete_char);
  EXPECT_EQ(12, list_char);
  run({"unset", "complete"});
  EXPECT_EQ(0, complete_char);
  EXPECT_EQ(0, list_char);
}

// Without a value, cmd_help takes the default path, and the node stores that path too. An explicit
// path is taken even though no such file was made here, and unsetting goes back to the default.
TEST_F(VariablesTest, HelpFilePath) {
  testing_support::Sandbox box;
  std::string help = box.write("lib/cmd_help", "%set%\n");
  std::string saved = default_help_path;
  default_help_path = help;
  run({"set", "cmd_help"});
  EXPECT_EQ(help, cmd_help_path);
  EXPECT_EQ(help, node("cmd_help"));
  run({"set", "cmd_help=/elsewhere/help"});
  EXPECT_EQ("/elsewhere/help", cmd_help_path);
  run({"unset", "cmd_help"});
  EXPECT_EQ(help, cmd_help_path);
  // A missing default keeps its full name, so that the failure names the file looked
  // for; a directory leaves the bare name.
  default_help_path = box.path("lib/none");
  run({"set", "cmd_help"});
  EXPECT_EQ(box.path("lib/none"), cmd_help_path);
  default_help_path = box.path("lib");
  run({"set", "cmd_help"});
  EXPECT_EQ("cmd_help", cmd_help_path);
  default_help_path = saved;
}

TEST_F(VariablesTest, RealnameExportsName) {
  run({"set", "realname=Ann Example"});
  EXPECT_EQ("Ann Example", platform::get_env("NAME"));
  // The export goes to the process environment, which the fixture does not clean, so the name is
  // removed here.
  platform::unset_env("NAME");
}

// While IS_GETTING is on, edit_hdrs can be neither set nor unset: the first leaves no node, and
// the second returns -1 and keeps the node.
TEST_F(VariablesTest, EditHdrsIsRefusedWhileComposing) {
  turnon(glob_flags, IS_GETTING);
  EXPECT_EQ("You must finish this letter first.\n", run({"set", "edit_hdrs"}));
  EXPECT_FALSE(variable_list.find("edit_hdrs"));
  turnoff(glob_flags, IS_GETTING);
  run({"set", "edit_hdrs"});
  turnon(glob_flags, IS_GETTING);
  EXPECT_EQ(-1, unset_variable(variable_list, "edit_hdrs"));
  EXPECT_TRUE(variable_list.find("edit_hdrs"));
}

TEST_F(VariablesTest, EnvironmentFallbackIgnoresCase) {
  platform::set_env("ZELKTESTVAR", "from-env");
  EXPECT_EQ("from-env", get_variable("zelktestvar"));
  EXPECT_EQ("from-env", get_variable("ZelkTestVar"));
  run({"set", "zelktestvar=mine"});
  EXPECT_EQ("mine", get_variable("zelktestvar"));
  // The list is matched by exact case, so the lower-case entry does not answer for the upper-case
  // name, which still comes from the environment.
  EXPECT_EQ("from-env", get_variable("ZELKTESTVAR"));
  // Other lists never look at the environment.
  EXPECT_FALSE(get_variable(ignore_list, "ZELKTESTVAR"));
  platform::unset_env("ZELKTESTVAR");
  EXPECT_FALSE(get_variable("zelk_surely_not_set"));
}

// For these names a value in the environment is not used in any spelling, while one given with set
// is returned as usual.
TEST_F(VariablesTest, SettingsThatRunCommandsNeverComeFromTheEnvironment) {
  for (const char* name : {"IGNOREEOF", "ignoreeof", "NEWLINE", "Sort"}) {
    SCOPED_TRACE(name);
    platform::set_env(name, "10");
    EXPECT_FALSE(get_variable(name));
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_FALSE(get_variable(lower));
    run({"set", lower + "=quit"});
    EXPECT_EQ("quit", get_variable(lower));
    // The first two names have the same lower-case form, so an entry left here would make the next
    // round's check for no value fail.
    unset_variable(lower);
    platform::unset_env(name);
  }
}

TEST_F(VariablesTest, UnsetForms) {
  int r = 0;
  EXPECT_EQ("set what?\n", run({"unset"}, &r));
  EXPECT_EQ(-1, r);
  EXPECT_EQ("ignore what?\n", run({"unignore"}, &r));
  EXPECT_EQ(-1, r);
  EXPECT_EQ("", run({"unset", "nosuch"}));
  run({"set", "warning"});
  // The same command printed nothing above; unknown names are reported only while warning is set.
  EXPECT_EQ("unset: nosuch not set\n", run({"unset", "nosuch"}));
  EXPECT_EQ("unignore: nosuch not set\n", run({"unignore", "nosuch"}));
  run({"set", "a", "b", "crt=5"});
  // Removing everything goes through unset_variable, so the side effects follow: crt goes back to
  // 18 and the WARNING flag is cleared.
  run({"unset", "*"});
  EXPECT_TRUE(variable_list.empty());
  EXPECT_EQ(18, crt);
  EXPECT_TRUE(isoff(glob_flags, WARNING));
}

TEST_F(VariablesTest, ListsKeepTheirOrder) {
  run({"set", "b", "a=1", "c", "a=2"});
  std::vector<std::string> names;
  for (const VarNode& n : variable_list.nodes()) names.push_back(n.name);
  // variable_list is sorted by name, whatever the order of the words, and setting a again replaces
  // its value instead of adding a second node.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), names);
  EXPECT_EQ("2", node("a"));
  EXPECT_EQ("a     \t2\nb\nc\n", run({"set"}));

  my_hdr_list.put("X-B", "1");
  my_hdr_list.put("X-A", "2");
  // Putting a name again drops the old entry and appends the new one, so X-B moves behind X-A and
  // the size stays 2.
  my_hdr_list.put("X-B", "3");
  ASSERT_EQ(2u, my_hdr_list.size());
  EXPECT_EQ("X-A", my_hdr_list.nodes()[0].name);
  EXPECT_EQ("X-B", my_hdr_list.nodes()[1].name);
}

TEST_F(VariablesTest, IgnoreListAndPipes) {
  run({"ignore", "Received", "X-Mailer"});
  EXPECT_TRUE(ignore_list.find("Received"));
  EXPECT_FALSE(variable_list.find("Received"));
  EXPECT_EQ("Received\nX-Mailer\n", run({"ignore"}));
  run({"unignore", "Received"});
  EXPECT_FALSE(ignore_list.find("Received"));

  turnon(glob_flags, IS_PIPE);
  int r = 0;
  // The refusal is checked only when the command has words; a bare "ignore" would still list, even
  // in a pipe.
  EXPECT_EQ("You can't pipe to the \"ignore\" command.\n", run({"ignore", "Date"}, &r));
  EXPECT_EQ(-1, r);
}

TEST_F(VariablesTest, SetTakesTheListFromAPipe) {
  int saved = msg_cnt;
  msg_cnt = 10;
  msg.resize(11);
  MsgList list(10);
  // List positions count from 0 and message numbers from 1, so 1, 4, 5 and 6 are stored as "2 5-7
  // ", with the run joined and a blank at the end. The "ignored" after "=" is dropped, since the
  // value comes from the list.
  for (int i : {1, 4, 5, 6}) list.set(i);
  turnon(glob_flags, IS_PIPE);
  Argv argv{"set", "found=ignored"};
  EXPECT_EQ(0, set_command(argv, list));
  EXPECT_EQ("2 5-7 ", node("found"));
  // An empty list leaves a variable that is not set alone.
  MsgList none(10);
  Argv again{"set", "other"};
  EXPECT_EQ(0, set_command(again, none));
  EXPECT_FALSE(variable_list.find("other"));
  msg_cnt = saved;
}

TEST_F(VariablesTest, Catalogue) {
  EXPECT_EQ("crt: The number of lines a message must have for 'pager' to be invoked.\n",
            run({"set", "?crt"}));
  EXPECT_EQ("zzz: Not a default zelk variable.\n", run({"set", "?zzz"}));
  // zelk's own additions are described, and ?all keeps to the table users know.
  EXPECT_EQ("no_mime: Show and write MIME letters as they stand, without decoding them.\n",
            run({"set", "?no_mime"}));
  std::string all = run({"set", "?all"});
  // Each catalogue entry is printed as one line, so counting newlines counts entries. An entry
  // added to the table that ?all prints changes this number.
  EXPECT_EQ(83, std::count(all.begin(), all.end(), '\n'));
  EXPECT_TRUE(all.starts_with("alwaysignore: Always ignore"));
  EXPECT_TRUE(all.ends_with("wrapcolumn: Column at which to wrap lines when composing messages.\n"));
  EXPECT_NE(std::string::npos, all.find("ignore_bang: Ignore '!' as a history reference.  Otherwise, escape by: \\!\n"));
}

TEST_F(VariablesTest, SpecialVariables) {
  EXPECT_EQ("Zelk (7.1.1 5/02/90 - PC Port 7.1.1)", special_variable("version"));
  EXPECT_EQ("0", special_variable("iscurses"));
  EXPECT_EQ("0", special_variable("istool"));
  // is_shell and thisfolder both depend on cur_folder: an empty one gives "0" and no value at all,
  // a set one gives "1" and the path.
  cur_folder = "";
  EXPECT_EQ("0", special_variable("is_shell"));
  EXPECT_FALSE(special_variable("thisfolder"));
  cur_folder = "/m/in";
  EXPECT_EQ("1", special_variable("is_shell"));
  EXPECT_EQ("/m/in", special_variable("thisfolder"));
  cur_folder = "";
  turnon(glob_flags, REDIRECT);
  EXPECT_EQ("0", special_variable("redirect"));
  turnoff(glob_flags, REDIRECT);
  EXPECT_EQ("1", special_variable("redirect"));
  turnon(glob_flags, IS_SENDING);
  EXPECT_EQ("1", special_variable("is_sending"));
  startup_options.hdrs_only = ":n";
  EXPECT_EQ("1", special_variable("hdrs_only"));
  // startup_options is not part of the fixture's reset, so the option is cleared here as well as
  // checked.
  startup_options.hdrs_only.reset();
  EXPECT_EQ("0", special_variable("hdrs_only"));
  // crt is an ordinary variable, so it gets no answer here and is left to the lists.
  EXPECT_FALSE(special_variable("crt"));
}

// "\C" takes the control form of the next character, so D and d both give 4 and "?" gives 127;
// "\C1" has no such form and stays as written. Octal needs three digits that fit a byte: "\101" is
// A, "\1012" is A followed by 2, while "\0" and "\777" (511) are left alone. Unknown escapes and a
// backslash at the end are kept too.
TEST(TranslateEscapes, Table) {
  struct Case {
    const char* in;
    std::string want;
  } cases[] = {
      {"\\E", "\033"},         {"\\CD", "\004"},      {"\\Cd", "\004"},
      {"\\C?", "\177"},        {"\\C~", "\036"},      {"\\C/", "\037"},
      {"\\C[", "\033"},        {"\\C\\", "\034"},     {"\\C_", "\037"},
      {"\\C1", "\\C1"},        {"\\n\\r\\t\\b\\f", "\n\r\t\b\f"},
      {"a\\\\b", "a\\b"},      {"\\101", "A"},        {"\\0", "\\0"},
      {"\\777", "\\777"},      {"\\1012", "A2"},      {"\\q", "\\q"},
      {"end\\", "end\\"},      {"\\C", "\\C"},        {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, translate_escapes(c.in)) << c.in;
}

}  // namespace
}  // namespace zelk

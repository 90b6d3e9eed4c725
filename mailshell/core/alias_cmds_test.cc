/*
 * Drives alias_cmd the way the shell would, with argument words in and the printed text and result
 * code out. The fixture clears the variables and flags before each test, so definitions made in
 * one test do not reach the next. Most checks compare exact output, and some read the lists
 * directly to see what was really stored, above all after a refused definition.
 */
#include "mailshell/core/alias_cmds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/variables.h"

namespace zelk {
namespace {

class AliasCmdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    glob_flags = 0;
  }
  void TearDown() override { reset_variables(); }
  // Runs one command of the family; returns what it printed.
  std::string run(const Argv& words, int* result = nullptr) {
    // alias_cmd takes its words by non-const reference, so it gets a copy and the caller's can be
    // a temporary or a constant.
    Argv argv = words;
    MsgList list;
    ::testing::internal::CaptureStdout();
    int r = alias_cmd(argv, list);
    if (result) *result = r;
    return ::testing::internal::GetCapturedStdout();
  }
  static std::vector<std::string> names(const VarList& list) {
    std::vector<std::string> out;
    for (const VarNode& n : list.nodes()) out.push_back(n.name);
    return out;
  }
};

TEST_F(AliasCmdsTest, DefineShowAndList) {
  struct Case {
    Argv define;
    const char* name;
    const char* value;
  } cases[] = {
      {{"alias", "team", "joe", "bob"}, "team", "joe, bob"},
      {{"alias", "team=joe,bob"}, "team", "joe, bob"},
      {{"alias", "boss", "Big Boss <bb@x>,", "(none)"}, "boss", "Big Boss <bb@x>, (none)"},
      {{"cmd", "d", "delete; next"}, "d", "delete; next"},
      {{"my_hdr", "Organization:", "Example", "Inc"}, "Organization:", "Example Inc"},
      {{"fkey", "f1\tfolder", "+in"}, "f1", "folder +in"},
  };
  for (const Case& c : cases) {
    // Starts at a value alias_cmd is not expected to return, so the check for 0 shows that the
    // result was really set.
    int r = 99;
    EXPECT_EQ(run(c.define, &r), "") << c.define[1];
    EXPECT_EQ(r, 0);
    Argv show{c.define[0], c.name};
    EXPECT_EQ(run(show), std::string(c.value) + "\n") << c.define[1];
  }
  // The listing comes out by name: boss was defined after team but is printed first.
  EXPECT_EQ(run({"alias"}), "boss     \tBig Boss <bb@x>, (none)\nteam     \tjoe, bob\n");
  EXPECT_EQ(run({"alias", "nosuch"}), "nosuch is not set\n");
  // The '=' makes this a definition, not a query, and its separator at position 0 leaves the name
  // empty.
  EXPECT_EQ(run({"alias", "=x"}), "No variable specified\n");
}

TEST_F(AliasCmdsTest, PersonalHeadersKeepTheirOrderAndNeedAColon) {
  run({"my_hdr", "X-A:", "1"});
  run({"my_hdr", "X-B:", "2"});
  run({"my_hdr", "X-A:", "3"});
  // Defining X-A: again moves it behind X-B: instead of updating it in place.
  EXPECT_EQ(names(my_hdr_list), (std::vector<std::string>{"X-B:", "X-A:"}));
  int r = 0;
  EXPECT_EQ(run({"my_hdr", "Organization", "Example"}, &r), "header labels must end with a ':' (Organization)\n");
  EXPECT_EQ(r, -1);
  // The colon is part of the stored name, so the label without it matches nothing.
  EXPECT_EQ(run({"un_hdr", "X-A"}), "\"X-A\" isn't set\n");
}

TEST_F(AliasCmdsTest, Removal) {
  for (const char* n : {"a", "b", "c"}) run({"alias", n, "x"});
  int r = 0;
  EXPECT_EQ(run({"unalias", "b", "nosuch"}, &r), "\"nosuch\" isn't set\n");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(names(alias_list), (std::vector<std::string>{"a", "c"}));
  // The star empties the list and the loop then goes on to the next word, which is reported as
  // unset.
  EXPECT_EQ(run({"unalias", "*", "team"}), "\"team\" isn't set\n");
  EXPECT_TRUE(alias_list.empty());
  for (const char* word : {"unalias", "uncmd", "un_hdr", "unfkey"}) {
    EXPECT_EQ(run({word}, &r), std::string(word) + " what?\n");
    EXPECT_EQ(r, -1);
  }
}

TEST_F(AliasCmdsTest, Expand) {
  run({"alias", "team", "joe", "bob"});
  run({"alias", "loop", "loop"});
  int r = 0;
  EXPECT_EQ(run({"expand"}, &r), "expand which alias?\n");
  EXPECT_EQ(r, -1);
  // A word that is no alias expands to itself. The self-referring alias prints its error after the
  // label, yet the command still returns 0.
  EXPECT_EQ(run({"expand", "team", "plain", "loop"}, &r),
            "team: joe, bob\nplain: plain\nloop: alias references too many addresses!\n");
  EXPECT_EQ(r, 0);
}

// The definition area holds 511 characters: a longer definition is refused whole, never
// cut or stored past the area.
TEST_F(AliasCmdsTest, OverlongDefinitionsAreRefused) {
  std::string fits(511 - 2, 'x');  // "k " and the text
  int r = 0;
  EXPECT_EQ(run({"cmd", "k", fits}, &r), "");
  EXPECT_EQ(get_variable(cmd_alias_list, "k"), fits);
  // One character more makes 2 + 510 = 512, which is refused, and the value stored before must
  // survive.
  EXPECT_EQ(run({"cmd", "k", fits + "y"}, &r),
            "cmd: definition of 512 characters is longer than 511; nothing set.\n");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(get_variable(cmd_alias_list, "k"), fits);

  // Normalising can lengthen an alias ("a,b" becomes "a, b"); what would not fit is
  // named and nothing is stored.
  std::string addrs;
  while (addrs.size() < 490) addrs += "user@example.org,";
  // The loop stops at 29 addresses of 17 characters, 493 in all. With "big " that is 497, which
  // passes the first length check, but a space after each of the 28 inner commas brings the
  // addresses to 520, so the refusal comes from the second one.
  EXPECT_EQ(run({"alias", "big", addrs}, &r).rfind("alias big: addresses do not fit in one alias; nothing set", 0),
            0u);
  EXPECT_EQ(r, -1);
  EXPECT_FALSE(alias_list.find("big"));
}

}  // namespace
}  // namespace zelk

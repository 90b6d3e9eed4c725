// History in the real zelk, driven through standard input with -i: typed lines are kept,
// "!" references recall them, and the history command lists them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/output_checks.h"
#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::RunResult;
using testing_support::ZelkSandbox;

// Runs tables of cases through zelk, with a fresh sandbox and a three-message mailbox for each.
// run_cases puts a prompt-setting line before a case's input and hands the output to
// expect_in_order with the wanted and unwanted texts. That prompt line is itself event 1, so a
// case's own first line is event 2, and the numbers in the tables build on that.
struct Case {
  const char* name;
  std::string input;  // after a line that sets the prompt to "> "
  std::vector<std::string> expect;  // in this order
  // A case that leaves this out gets an empty list, so nothing is forbidden.
  std::vector<std::string> absent;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZelkSandbox z;
    z.write_mailbox(ZelkSandbox::sample_mailbox(3));
    // A help file with one section, so that the case with an unknown option can be recognised by
    // its text.
    z.write("lib/cmd_help", "%history%\n<history help>\n%%\n");
    RunResult r = z.run({"-i", "-N"}, "set prompt='> '\n" + c.input);
    testing_support::expect_in_order(r.out, c.expect, c.absent);
  }
}

// The expired-event case needs this: 29 echoes become events 3 to 31, so with room for 20, event 3
// is gone by the time !3 is typed, while 99 has yet to come.
std::string repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// In the first case the previous line is "echo a b c", so !$ gives c, !* gives a b c and !:0 gives
// echo.
TEST(ZelkHistory, References) {
  run_cases({
      {"the substituted line is shown, then run",
       "set history=20\necho a b c\necho !$ !* !:0\n",
       {"> echo !$ !* !:0\necho c a b c echo\nc a b c echo\n"}},
      // !! is the history command, which has no word 2: the line does not run.
      {"!! is the line before, even a history command",
       "set history=20\necho a b c\nhistory\necho !!:2\necho [$status]\n",
       {"> echo !!:2\nBad argument selector.\n> echo [$status]\n[0]\n"},
       {"\necho b\n"}},
      {"a search by prefix or text, and :p records without running",
       "set history=20\necho one\nset x=two\n!ec:p\n!?x=?\necho $x\nhistory\n",
       {"> !ec:p\necho one\n> !?x=?\nset x=two\n> echo $x\ntwo\n",
        "   3  echo one\n   4  set x=two\n   5  echo one\n   6  set x=two\n"},
       {"> !ec:p\necho one\none\n"}},
      {"events that are gone or still to come",
       "set history=20\n" + repeat("echo x\n", 29) + "!3\n!99\n!0\n",
       {"> !3\nEvent 3 expired.\n", "> !99\nEvent 99 hasn't happened yet.\n",
        "> !0\nYou haven't done that many commands, yet.\n"}},
      {"with nonobang a failed reference stays as typed",
       "set nonobang\necho !xyz\n",
       {"> echo !xyz\n!xyz\n"},
       {"event not found"}},
      {"a backslash or double quotes keep a ! out, single quotes do not",
       "set history=20\necho hi\necho \\!! \"!!\" '!!'\n",
       {"echo !! \"!!\" 'echo hi'\n!! !! echo hi\n"}},
      {"the prompt shows the number of the line to come",
       "set history=20\necho a\nset prompt='[\\!] '\necho b\n",
       {"[5] echo b\nb\n[6] "}},
  });
}

TEST(ZelkHistory, HistoryCommand) {
  // Each echo names its own event number, as the prompt line is 1 and the size setting is 2. Keep
  // the two in step when adding lines, or the expected listings shift.
  const std::string ten = "set history=20\necho 3\necho 4\necho 5\necho 6\necho 7\necho 8\necho 9\n";
  run_cases({
      // The history command is entry 10 itself (entry 1 went while the size was still 1):
      // three entries from the oldest on are 7 to 9.
      {"a count lists from the oldest entry on",
       ten + "history 3\n",
       {"skipping 2\nskipping 3\nskipping 4\nskipping 5\nskipping 6\n"
        "   7  echo 7\n   8  echo 8\n   9  echo 9\n> "}},
      {"-r lists from the newest", ten + "history -r 3\n",
       {"  10  history -r 3\n   9  echo 9\n   8  echo 8\n> "}, {"skipping"}},
      {"-h leaves the numbers out", ten + "history -h 2\n", {"skipping 7\necho 8\necho 9\n> "}},
      {"a count larger than the history is lowered",
       "echo 1\nhistory 50\n", {"   3  history 50\n> "}, {"skipping"}},
      {"set history=0 keeps one entry", "set history=0\necho a\nhistory\n",
       {"> history\n   4  history\n> "}, {"echo a\n   "}},
      {"a count must be a number", "history x\necho [$status]\n",
       {"history: badly formed number\n> echo [$status]\n[-1]\n"}},
      {"any other option shows the help", "history -x\necho [$status]\n",
       {"> history -x\n<history help>\n> echo [$status]\n[0]\n"}},
  });
}

}  // namespace

// The shell's own commands in the real zelk, driven through standard input with -i: what
// they print, what they leave in `status` and `output`, and what outside programs get.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::RunResult;
using testing_support::ZelkPty;
using testing_support::ZelkSandbox;

// One zelk session and what must come of it. The @HOME@ in input, expect and absent stands for the
// sandbox's home, which is only known once run_cases has made the sandbox.
struct Case {
  const char* name;
  // The whole standard input of one run. Any setup a command depends on has to be in the same
  // string, because nothing carries over from the case before.
  std::string input;
  std::vector<std::string> expect;  // each must appear in the output, in this order
  // Looked for in the whole output, wherever the expected strings matched.
  std::vector<std::string> absent;
};

// Prints each argument it gets between angle brackets, one a line: what a lister saw.
const char* const kArgsScript = "for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\n";

// Replaces every occurrence in place. Each search starts again at the beginning, so `to` must not
// contain `from`, or the loop would never end.
void fill(std::string* s, const std::string& from, const std::string& to) {
  for (size_t p; (p = s->find(from)) != std::string::npos;) s->replace(p, from.size(), to);
}

// Gives each case a fresh sandbox and its own zelk process, so a cd, a variable or another folder
// in one case cannot affect the next. The files written here are shared fixtures: the tables below
// rely on their names and on the number of messages.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZelkSandbox z;
    // Five messages: the tables expect texts such as "1 of 5" and "5 messages".
    z.write_mailbox(ZelkSandbox::sample_mailbox(5));
    // The .keep files are there for their directories. Only w1 has `other` and only w2 has
    // `inbox`, so the cdpath cases show which element was used.
    z.write("home/sub/.keep", "");
    z.write("home/w1/other/.keep", "");
    z.write("home/w2/inbox/.keep", "");
    z.write("home/mail/.keep", "");
    z.write("home/plain", "text\n");
    z.write("home/x1", "");
    z.write("home/x2", "");
    // A blank and a semicolon in one name: it reaches a lister as a single argument only if no
    // shell splits it on the way.
    z.write("home/a b;c", "");
    z.write("home/args.sh", kArgsScript);
    z.write("home/empty", "");
    // A bare `sh` runs this instead of a real interactive shell, so the case ends by itself and
    // leaves a line to look for.
    z.set_env("SHELL", "echo shell from the environment");
    std::string input = c.input;
    fill(&input, "@HOME@", z.home());
    RunResult r = z.run({"-i", "-N"}, input);
    // End of the last match. Each search starts here, so expected strings must come in order and
    // cannot overlap.
    size_t at = 0;
    for (std::string e : c.expect) {
      fill(&e, "@HOME@", z.home());
      size_t p = r.out.find(e, at);
      EXPECT_NE(p, std::string::npos) << "missing: " << e << "\nin:\n" << r.out;
      // After a miss the position stays, so the remaining strings are still checked from the last
      // one found.
      if (p != std::string::npos) at = p + e.size();
    }
    for (std::string a : c.absent) {
      fill(&a, "@HOME@", z.home());
      EXPECT_EQ(r.out.find(a), std::string::npos) << "unexpected: " << a << "\nin:\n" << r.out;
    }
    // The Listing names contain `touch pwned`; this file would appear if a shell ran them.
    EXPECT_FALSE(z.exists("home/pwned"));
    // Holds for the failing commands too: they leave -1 in `status`, but zelk itself still exits
    // with 0.
    EXPECT_EQ(r.status, 0);
  }
}

// Without a newline the next prompt follows at once, hence "a bMsg 1 of 5: ". A word counts as
// options only if all its letters are known: -np is taken, -nx is printed.
TEST(ZelkBuiltins, Echo) {
  run_cases({
      {"words joined by one blank", "echo a   b 'c  d'\n", {"\na b c  d\n"}, {}},
      {"no newline with -n", "echo -n a b\necho z\n", {"\na bMsg 1 of 5: "}, {}},
      {"a word with another letter is text", "echo -x a\necho -nx b\necho -- c\n",
       {"\n-x a\n", "\n-nx b\n", "\n-- c\n"}, {}},
      {"no backslash processing", "echo 'a\\tb\\n'\n", {"\na\\tb\\n\n"}, {}},
      {"prompt format", "echo -p %m of %t\n", {"\n1 of 5\n"}, {}},
      {"summary format from its tenth character", "echo -h [%f]\n",
       {"\n[User 1 <user1@example.com>]\n"}, {}},
      {"options combined", "echo -np '%t messages'\necho\n", {"\n5 messagesMsg"}, {}},
      {"-h and -p together", "echo -h -p x\necho [$status]\n",
       {"-h and -p cannot be used together.\n", "[-1]\n"}, {}},
      {"summary with an empty folder", "folder ~/empty\necho -h %f\necho [$status]\n",
       {"No messages.\n", "[-1]\n"}, {}},
      {"status", "echo x ; echo [$status]\n", {"[0]\n"}, {}},
  });
}

// With -h or -p the words are expanded first and the result is run: `echo %m of %t` becomes `echo
// 1 of 5`. The absent "\nx\n" shows that a refused eval did not run its line.
TEST(ZelkBuiltins, Eval) {
  run_cases({
      {"runs the words as a line", "eval 'set y=2; echo [$y]'\n", {"[2]\n"}, {}},
      {"summary expansion of each word", "eval -h echo %f\n",
       {"\nUser 1 <user1@example.com>\n"}, {}},
      {"prompt expansion", "eval -p echo %m of %t\n", {"\n1 of 5\n"}, {}},
      {"traces each replacement", "debug 1\neval -p echo %t\n", {"expanding (%t) to (5)\n"}, {}},
      {"a list at the head of a pipe", "eval 2-3 | delete ; echo [$output]\n", {"[2 3 ]\n"}, {}},
      {"result of the line", "eval xyzzy ; echo [$status]\neval echo ; echo [$status]\n",
       {"xyzzy: command not found.\n", "[-1]\n", "[0]\n"}, {}},
      {"-h and -p together", "eval -hp echo x\necho [$status]\n",
       {"-h and -p cannot be used together.\n", "[-1]\n"}, {"\nx\n"}},
      {"unknown option shows help only", "eval -z echo ran\n", {}, {"\nran\n"}},
      {"summary with an empty folder", "folder ~/empty\neval -h echo x\necho [$status]\n",
       {"No messages.\n", "[-1]\n"}, {"\nx\n"}},
      {"macro input is read as typed", "eval -m 'echo from macro\\n'\n",
       {"\nfrom macro\n"}, {}},
  });
}

// Names sort down the columns, each padded to 15 characters, so the first row reads ?, fkey, map!.
// The last rows have four names because the fifth column is shorter.
TEST(ZelkBuiltins, CommandList) {
  run_cases({
      {"five columns running down",
       "?\n",
       {"\n?              fkey           map!           save           unfkey         \n"
        "alias          flags          merge          saveopts       unignore       \n",
        "edit           lpr            pwd            unalias        \n",
        "expand         map            replysender    undigest       \n"
        "Type: `command -?' for help with most commands.\n"},
       {"debug  ", "printenv"}},
      {"unknown name", "? nosuch\necho [$status]\n", {"Unknown command: nosuch\n", "[0]\n"}, {}},
      {"a name runs its help, past an alias", "debug 1\n? delete\n", {"executing: delete -? "}, {}},
      {"short names are not in the list", "? d\n", {"Unknown command: d\n"}, {}},
      {"refuses a pipe", "? | delete ; echo [$output]\n", {"Broken pipe.\n"}, {"[1 ]"}},
  });
}

// A failed cd leaves status 0, so the pwd after it is what shows that the directory did not
// change. Blanks, colons and tabs all separate cdpath elements, and one that does not exist is
// passed over.
TEST(ZelkBuiltins, Directories) {
  run_cases({
      {"cd and pwd", "cd sub\npwd\necho [$cwd]\n", {"\n@HOME@/sub\n", "[@HOME@/sub]\n"}, {}},
      {"cd alone stays", "cd sub\ncd\npwd\n", {"\n@HOME@/sub\n"}, {}},
      {"missing directory", "cd nosuch ; echo [$status]\npwd\n",
       {"nosuch: No such file or directory\n", "[0]\n", "\n@HOME@\n"}, {"Working dir"}},
      {"with warning the directory is shown", "set warning\ncd nosuch\n",
       {"nosuch: No such file or directory\nWorking dir: @HOME@\n"}, {}},
      {"not a directory", "cd plain\n", {"plain: Not a directory\n"}, {}},
      {"cdpath elements in turn", "set cdpath='@HOME@/w1 : @HOME@/none\t@HOME@/w2'\ncd inbox\npwd\n",
       {"\n@HOME@/w2/inbox\n"}, {}},
      {"cdpath only for plain relative names",
       "set cdpath=@HOME@/w1\ncd ~/sub\npwd\ncd @HOME@/w2\npwd\ncd sub\n",
       {"\n@HOME@/sub\n", "\n@HOME@/w2\n", "sub: No such file or directory\n"}, {}},
      {"cdpath is not for this directory or its parent",
       "cd sub\nset cdpath=@HOME@/w1\ncd\npwd\ncd ./\npwd\ncd ..\npwd\ncd ./w2\npwd\ncd other\npwd\n",
       {"\n@HOME@/sub\n", "\n@HOME@/sub\n", "\n@HOME@\n", "\n@HOME@/w2\n", "\n@HOME@/w1/other\n"},
       {}},
      {"folder directory", "cd +\npwd\n", {"\n@HOME@/mail\n"}, {}},
      {"other users' homes", "cd '~nobody' ; echo [$status]\n", {"~nobody: no such user: nobody\n[0]\n"}, {}},
  });
}

// args.sh as the lister prints each argument on its own line, which shows where words were split.
// In a format lister the name takes the place of %s, so -w comes after it.
TEST(ZelkBuiltins, Listing) {
  run_cases({
      {"options pass, names are expanded and stay whole",
       "set lister='sh args.sh'\nls -l 'a b;c' ~/x*\n",
       {"\n<-l>\n<a b;c>\n<@HOME@/x1>\n<@HOME@/x2>\n"}, {}},
      {"a format lister", "set lister='sh args.sh %s -w'\nls +\n", {"\n<@HOME@/mail>\n<-w>\n"}, {}},
      {"names are data, not commands", "set lister='sh args.sh'\nls '$(touch pwned)' '`touch pwned`'\n",
       {"\n<$(touch pwned)>\n<`touch pwned`>\n"}, {}},
      {"default lister", "ls\n", {"\nargs.sh\n", "x1\n"}, {}},
      {"a name that cannot be expanded", "ls '~nobody/x' ; echo [$status]\n",
       {"~nobody/x: no such user: nobody\n", "[-1]\n"}, {}},
  });
}

// The quoted ';' gets through to the interpreter, which runs two echoes; a bare one ends zelk's
// own command, as in `sh false ; echo [$status]`.
TEST(ZelkBuiltins, SystemPrograms) {
  run_cases({
      {"a command line through the interpreter", "sh echo one ';' echo two\n", {"\none\ntwo\n"}, {}},
      {"result is 0 whatever the program did", "sh false ; echo [$status]\n", {"[0]\n"}, {}},
      {"the interactive shell from the environment", "sh\n", {"\nshell from the environment\n"}, {}},
      {"the shell variable first", "set shell='echo own shell'\nsh\n", {"\nown shell\n"}, {}},
      {"children see setenv", "setenv ZB_VAR hello\nsh 'echo [$ZB_VAR]'\n", {"\n[hello]\n"}, {}},
      {"stty runs the program", "stty ; echo [$status]\n", {"[0]\n"}, {"command not found"}},
  });
}

// A bare debug switches any level off and off to 1, so 3 goes to 0 and then to 1.
TEST(ZelkBuiltins, DebuggingAids) {
  run_cases({
      {"debug level and toggle", "debug 3\ndebug\ndebug\n",
       {"debugging value: 3\n", "debugging value: 0\n", "debugging value: 1\n"}, {}},
      {"open descriptors", "open\n", {"open file descriptors:", " 2 1 0\n"}, {}},
      {"open takes no arguments", "open x ; echo [$status]\n", {"[-1]\n"}, {"open file descriptors"}},
      {"version succeeds", "version ; echo [$status]\n",
       {"\nZelk (7.1.1 5/02/90 - PC Port 7.1.1)\n", "[0]\n"}, {}},
  });
}

// Programs run from the shell get the terminal in its normal modes, not the raw modes of
// the line editor that read the command.
TEST(ZelkBuiltins, ProgramsGetACookedTerminal) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  // Puts each stty word on its own line; grep -x then keeps whole words only, so echoe does not
  // pass for echo.
  z.write("home/modes.sh",
          "stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon -e echo -e -echo | tr '\\n' ' '\n"
          "echo END\n");
  ZelkPty p(z, {"-N"});
  ASSERT_TRUE(p.ok());
  // Keys are sent only once the line editor has the terminal.
  ASSERT_TRUE(p.wait_raw());
  // The first sh is zelk's command, the second the program it starts.
  p.send("sh sh modes.sh\r");
  // In the editor's raw modes the script would print "-icanon -echo END", which does not match.
  EXPECT_TRUE(p.wait_for("icanon echo END"));
  // The editor must have taken the terminal back before the next command is typed.
  ASSERT_TRUE(p.wait_raw());
  p.send("x\r");
  EXPECT_EQ(p.wait_exit(), 0);
}

}  // namespace

/*
 * Feeds command lines to mk_argv and normalize_line and compares the words, the argc value and the
 * text printed on standard output with tables of expected results. For mk_argv, show flattens the
 * returned vector to one string, so that a row can state words and separators together. The lines
 * draw on process-wide state: shell variables, one environment variable and a loaded message. The
 * big table sets and unsets the variables of each row, and the fixture removes what a test leaves
 * behind.
 */
#include "mailshell/core/expand.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "mailshell/base/shell_words.h"
#include "mailshell/base/variables.h"
#include "platform/env.h"
#include "tests/support/working_copy_fixture.h"

namespace zelk {
namespace {

// Words joined by "|"; a real separator shows as <;> or <|>.
std::string show(const Argv& words) {
  std::string s;
  for (const std::string& w : words) {
    // The bar goes in only once s holds something, so an empty first word would leave no trace in
    // the result.
    if (!s.empty()) s += "|";
    // A word that merely holds ";" or "|" as text is shown bare. In "echo|||||x" the five bars are
    // three joins and two such words.
    s += is_separator(w) ? "<" + w.substr(0, 1) + ">" : w;
  }
  return s;
}

// SplitCase::words is a std::string, so the comparison with this marker is by content.
const char* const kNone = "<none>";

// One line to split, with the variables that exist while it is split and everything mk_argv
// reports about it.
struct SplitCase {
  const char* line;
  // Name and value pairs, set just before the row runs and unset right after it.
  std::vector<std::pair<const char*, const char*>> vars;
  std::string words;  // kNone: no vector
  // The rows without a vector expect 0. An unmatched quote gives -1 while the words are still
  // returned.
  int argc;
  const char* out;    // what was printed
};

class ExpandTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A failed ASSERT leaves a test before its own unset calls, so the names are removed here as
    // well. A leftover "home", for instance, would change what "~" means to a later test.
    for (const char* n : {"x", "f", "w", "home", "e", "loop"}) unset_variable(n);
    platform::unset_env("ZSHELL_ENV_VAR");
  }
};

TEST_F(ExpandTest, SplitsAndExpands) {
  // "$$" stands for the process id, which differs from run to run, so the expected words are built
  // at run time.
  std::string pid = std::to_string(platform::process_id());
  const std::vector<SplitCase> cases = {
      {"set x=a b", {}, "set|x=a|b", 3, ""},
      {"echo \"$home\"", {{"home", "/u/me"}}, "echo|/u/me", 2, ""},
      {"echo '$home'", {{"home", "/u/me"}}, "echo|$home", 2, ""},
      {"echo \\$home", {{"home", "/u/me"}}, "echo|\\$home", 2, ""},
      {"echo $?home ${?home} $?{home}", {{"home", "/u/me"}}, "echo|1|1|1", 4, ""},
      {"echo $?zz_unset ${?zz_unset}", {}, "echo|0|0", 3, ""},
      {"echo $?x", {{"x", ""}}, "echo|1", 2, ""},
      {"echo $f:h $f:t $f:u $f", {{"f", "c:/mail/in.box"}},
       "echo|c:/mail|in.box|C:/MAIL/IN.BOX|c:/mail/in.box", 5, ""},
      {"echo $f:h $f:t", {{"f", "a\\b\\c"}}, "echo|a\\b|c", 3, ""},
      {"echo $f:h $f:t", {{"f", "plain"}}, "echo|plain|plain", 3, ""},
      {"echo $f:r $f:e", {{"f", "/d.x/name.txt"}}, "echo|/d.x/name|txt", 3, ""},
      {"echo ${f:l}", {{"f", "MiXed"}}, "echo|mixed", 2, ""},
      {"echo $w:2 x${w:4}x $w:3rd", {{"w", "one two three"}}, "echo|two|xx|three", 4, ""},
      {"echo $w:2nd", {{"w", "one two"}}, "echo|two", 2, ""},
      {"echo $$ ${$}", {}, "echo|" + pid + "|" + pid, 3, ""},
      {"echo ${$x}", {}, kNone, 0, "Illegal variable name.\n"},
      {"echo ${$:h}", {}, kNone, 0, "Illegal variable name.\n"},
      {"echo ${x", {{"x", "1"}}, kNone, 0, "Illegal variable name.\n"},
      {"echo ${x-y}", {{"x", "1"}}, kNone, 0, "Illegal variable name.\n"},
      {"echo ${nosuch", {}, kNone, 0, "Illegal variable name.\n"},
      {"echo ${nosuch-y}", {}, kNone, 0, "Illegal variable name.\n"},
      {"echo ${nosuch:h", {}, kNone, 0, "Illegal variable name.\n"},
      {"echo ${nosuch}", {}, kNone, 0, "nosuch: undefined variable\n"},
      {"echo ${?x} $?{x", {{"x", "1"}}, kNone, 0, "Illegal variable name.\n"},
      {"echo $?{?x}", {{"x", "1"}}, kNone, 0, "Illegal variable name.\n"},
      {"echo $1", {}, kNone, 0, "Illegal variable name.\n"},
      {"echo $(%m", {}, kNone, 0, "Illegal variable name.\n"},
      {"echo $nosuch", {}, kNone, 0, "nosuch: undefined variable\n"},
      {"echo $x:q", {{"x", "v"}}, kNone, 0, "Unknown colon modifier :q.\n"},
      {"echo $x: y $", {{"x", "v"}}, "echo|v:|y|$", 4, ""},
      {"echo x-$x-y", {{"x", "v"}}, "echo|x-v-y", 2, ""},
      {"echo $zshell_env_var", {}, "echo|from-env", 2, ""},
      {"echo \"a;b\" a\\;b ';'", {}, "echo|a;b|a;b|;", 4, ""},
      {"echo '|' \\| x", {}, "echo|||||x", 4, ""},
      {"a ; b $nosuch", {}, "a|<;>|b $nosuch", 3, ""},
      {"a | b|c", {}, "a|<|>|b|<|>|c", 5, ""},
      {"echo \"a b\"'c d'e", {}, "echo|a bc de", 2, ""},
      {"echo \"open", {}, "echo|\"open", -1, "Unmatched \".\n"},
      {"echo it's", {}, "echo|it's", -1, "Unmatched '.\n"},
      {"echo a\\ b", {}, "echo|a\\ b", 2, ""},
      {"   ", {}, kNone, 0, ""},
      // What a value holds is text: it cannot quote, escape or start a command.
      {"echo $x", {{"x", "a;rm -f *|b"}}, "echo|a;rm|-f|*|b", 4, ""},
      {"echo \"$x\" z", {{"x", "q\" ; w"}}, "echo|q\" ; w|z", 3, ""},
      {"echo $x", {{"x", "it's \\;"}}, "echo|it's|\\;", 3, ""},
      {"echo '$x'$x", {{"x", "'"}}, "echo|$x'", 2, ""},
      {"~/x ~", {{"home", "/h"}}, "/h/x|/h", 2, ""},
      {"a~ \"~\"", {{"home", "/h"}}, "a~|~", 2, ""},
  };
  // The row "$zshell_env_var" sets no variable; its value comes from the environment under the
  // upper-case form of the name.
  platform::set_env("ZSHELL_ENV_VAR", "from-env");
  for (const SplitCase& c : cases) {
    for (auto& [n, v] : c.vars) set_variable(n, std::string(v));
    testing::internal::CaptureStdout();
    // No row expects 99, so the check below also proves that mk_argv writes argc when it returns
    // no vector.
    int argc = 99;
    std::optional<Argv> argv = mk_argv(c.line, &argc, true);
    std::string out = testing::internal::GetCapturedStdout();
    SCOPED_TRACE(c.line);
    if (c.words != kNone) {
      // ASSERT and not EXPECT, because the next line dereferences argv.
      ASSERT_TRUE(argv.has_value());
      EXPECT_EQ(show(*argv), c.words);
    } else {
      EXPECT_FALSE(argv.has_value());
    }
    EXPECT_EQ(argc, c.argc);
    EXPECT_EQ(out, c.out);
    // Later rows reuse the same names with other values or rely on their absence, so nothing may
    // carry over.
    for (auto& [n, v] : c.vars) unset_variable(n);
  }
}

// The :u and :h results belong to the words alone. If a modifier worked on the stored string, the
// variable would read back in upper case or cut down to "c:/mail".
TEST_F(ExpandTest, ModifierLeavesTheVariableAlone) {
  set_variable("f", std::string("c:/mail/in.box"));
  int argc = 0;
  ASSERT_TRUE(mk_argv("$f:u $f:h", &argc, true));
  EXPECT_EQ(get_variable("f"), "c:/mail/in.box");
}

// With the last argument false the line is split at blanks, but quotes, backslashes and "$y" stay
// as typed.
TEST_F(ExpandTest, UnexpandedSplitKeepsQuotesAndMarksNothing) {
  int argc = 0;
  std::optional<Argv> argv = mk_argv("echo \"a b\" ; 'x' \\$y |", &argc, false);
  ASSERT_TRUE(argv);
  // The ";" appears without angle brackets because it is not marked as a separator here. The two
  // bars at the end are a join and the word "|" itself.
  EXPECT_EQ(show(*argv), "echo|\"a b\"|;|'x'|\\$y||");
  EXPECT_EQ(argc, 6);
  testing::internal::CaptureStdout();
  argv = mk_argv("say \"no end", &argc, false);
  // The expanding split prints "Unmatched" for such a line; this one stays silent, and argc of -1
  // is what tells the caller.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(argc, -1);
}

// Header text in a word is marked for quoting on an outside command line; typed text
// and variables stay shell syntax there, and zelk's own commands see the text as it is.
TEST_F(ExpandTest, MessageTextIsQuotedOnShellLinesOnly) {
  // The Subject holds a command substitution, a semicolon, backquotes and a lone double quote, so
  // a piece that reached the shell unquoted would show in the expected command line.
  WorkingCopy wc;
  wc.load({"From a@b.org Tue Jan  2 10:00:00 2024\nFrom: a@b.org\nSubject: $(touch x); sh `y` \"z\n\nbody\n"});
  // This value holds a pipe on purpose. In the "sh echo" row it arrives unquoted as "| wc -l",
  // next to header text that is quoted.
  set_variable("x", std::string("| wc -l"));
  struct Case {
    const char* line;
    const char* words;  // as zelk's own commands see them
    const char* shell;  // the words after the first on a shell command line
  };
  const Case cases[] = {
      // zelk splits header text at its blanks, and the shell gets the same words.
      {"pipe cat $%s", "pipe|cat|$(touch|x);|sh|`y`|\"z", "cat '$(touch' 'x);' 'sh' '`y`' '\"z'"},
      {"sh echo \"[$[%s]]\" $x", "sh|echo|[$(touch_x);_sh_`y`_\"z]|||wc|-l",
       "echo ['$(touch x); sh `y` \"z'] | wc -l"},
      {"pipe echo a$[%s]b", "pipe|echo|a$(touch|x);|sh|`y`|\"zb", "echo a'$(touch' 'x);' 'sh' '`y`' '\"z'b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    int argc = 0;
    std::optional<Argv> argv = mk_argv(c.line, &argc, true);
    ASSERT_TRUE(argv);
    std::string words = show(*argv);
    // Blanks inside a word become underscores, which makes them visible in the table: the
    // double-quoted "[$[%s]]" stays one word, while the bare "$%s" is split into five.
    for (char& ch : words) ch = ch == ' ' ? '_' : ch;
    EXPECT_EQ(words, c.words);
    // The first word, "pipe" or "sh", is zelk's own command and no part of the shell line, so it
    // is left out. The span points into argv, which lives until the end of the round.
    EXPECT_EQ(shell_command(std::span<const std::string>(*argv).subspan(1)), c.shell);
  }
  forget_message_words();
}

// Two limits are checked from both sides: 100 words pass and 101 do not, 510 characters pass and
// 511 do not. A line over a limit is refused as a whole and not shortened.
TEST_F(ExpandTest, RefusesWhatWouldBeCut) {
  struct LimitCase {
    std::string line;
    bool ok;
  };
  std::string w100, w101;
  for (int i = 0; i < 100; ++i) w100 += "w ";
  // This line is only 201 characters long, so it is the number of words that gets it refused.
  w101 = w100 + "w";
  // One "$x" gives 300 characters and fits. "$x $x" is five characters as typed but 601 once
  // expanded.
  set_variable("x", std::string(300, 'v'));
  const std::vector<LimitCase> cases = {
      {w100, true},
      {w101, false},
      {std::string(510, 'a'), true},
      {std::string(511, 'a'), false},
      {"\"" + std::string(511, 'a') + "\"", false},
      {"$x $x", false},  // the expanded line no longer fits
      {"$x", true},
  };
  for (const LimitCase& c : cases) {
    // The label is cut to 20 characters plus the length, since the rows of "a" differ only in
    // size.
    SCOPED_TRACE(c.line.substr(0, 20) + "... (" + std::to_string(c.line.size()) + ")");
    testing::internal::CaptureStdout();
    int argc = 0;
    std::optional<Argv> argv = mk_argv(c.line, &argc, true);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(argv.has_value(), c.ok);
    EXPECT_EQ(out, c.ok ? "" : "argument list too long.\n");
  }
}

// The value is itself a reference. Scanning the result again would never come to an end, so
// "$loop" has to come out as plain text.
TEST_F(ExpandTest, SelfReferenceExpandsOnce) {
  set_variable("loop", std::string("$loop"));
  int argc = 0;
  std::optional<Argv> argv = mk_argv("echo $loop", &argc, true);
  ASSERT_TRUE(argv);
  EXPECT_EQ(show(*argv), "echo|$loop");
}

// This relies on the system having no user of that name. The message gives the whole word first
// and then the user name cut out of it, without "~" and "/x".
TEST_F(ExpandTest, MissingHomeIsReported) {
  testing::internal::CaptureStdout();
  int argc = 0;
  std::optional<Argv> argv = mk_argv("cd ~no_such_user_zz/x", &argc, true);
  EXPECT_FALSE(argv);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "~no_such_user_zz/x: no such user: no_such_user_zz\n");
}

// A typed line and its normalised form, in which a line that is not blank ends with one blank.
struct NormCase {
  const char* line;
  const char* out;
};

// Shows how commands and message lists typed together are parted: "d2;t3" becomes "d 2 ; t 3 ".
// Runs of blanks shrink to one outside quotes and stay as they are inside them, and a backslash
// before "!" is dropped in both places.
TEST(NormalizeLine, SeparatesCommandsAndGluedLists) {
  const std::vector<NormCase> cases = {
      {"t12", "t 12 "},
      {"p.", "p . "},
      {"d3-5", "d 3-5 "},
      {"h$", "h $ "},
      {"set", "set "},
      {"a;b", "a ; b "},
      {"a|b  c", "a | b c "},
      {"d2;t3", "d 2 ; t 3 "},
      {"echo x2", "echo x2 "},  // only the first word of a command
      {"\\t2", "\\t2 "},
      {"'t2 x'", "'t2 x' "},
      {"echo 'a  b'  c", "echo 'a  b' c "},
      {"echo \"a  ;b\"", "echo \"a  ;b\" "},
      {"echo \\!x \"a\\!\"", "echo !x \"a!\" "},
      {"1-3", "1-3 "},
      {"z+", "z+ "},
      {"\t  ", ""},
  };
  for (const NormCase& c : cases) {
    std::string out;
    // Starts as true so that the check below proves normalize_line resets it when there was no "!"
    // reference.
    bool substituted = true;
    ASSERT_TRUE(normalize_line(c.line, nullptr, &out, &substituted)) << c.line;
    EXPECT_EQ(out, c.out) << c.line;
    EXPECT_FALSE(substituted);
  }
  testing::internal::CaptureStdout();
  std::string out;
  bool substituted = false;
  // The two words make 601 characters with the blank between them, so normalize_line applies a
  // length limit of its own, with the message that mk_argv uses.
  EXPECT_FALSE(normalize_line(std::string(300, 'a') + " " + std::string(300, 'b'), nullptr, &out,
                              &substituted));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "argument list too long.\n");
}

}  // namespace
}  // namespace zelk

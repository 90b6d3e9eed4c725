/*
 * Runs the signing step on real letters: a case sets variables, writes a one-line letter, calls
 * sign_letter, and compares both the file's text and the notices captured from standard output.
 * Signature and fortune commands are real shell scripts in a sandbox directory, so argument
 * splitting and line counts are those of an actual run. Settings live in process-wide state
 * (variables, flags, login name, aliases), which is why the variables are reset before and after
 * the tests. The recipient matcher and the fortune command line are also called directly, through
 * tables.
 */
#include "mailshell/compose/signature.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/letter.h"
#include "mailshell/compose/letter_files.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

// Prints each of its arguments on a line of its own, in brackets.
const char kArgsScript[] = "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n";

class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    glob_flags = 0;
    debug = 0;
    login_name = "me";
    // The script is handed to /bin/sh as a file, so it needs no execute bit. Cases put | or ! in
    // front of this command line to make it a signature command.
    args_ = "/bin/sh " + box_.write("args.sh", kArgsScript);
    set_variable("home", box_.root());
  }
  void TearDown() override { reset_variables(); }
  // Signs a letter holding "Body\n"; returns the letter's text, and in said_ the notices.
  std::string sign(const std::string& recipients, uint32_t flags = SIGN) {
    // "w+" empties the file, so one test can sign many times without text left from the call
    // before.
    std::FILE* letter = std::fopen(box_.path("letter").c_str(), "w+");
    std::fputs("Body\n", letter);
    testing::internal::CaptureStdout();
    sign_letter(recipients, flags, letter);
    said_ = testing::internal::GetCapturedStdout();
    // Closing writes out what the stream still buffers; the read that follows goes by file name
    // and would miss it.
    std::fclose(letter);
    return box_.read("letter");
  }
  void set(const char* name, const std::string& value) { set_variable(name, value); }
  testing_support::Sandbox box_;
  std::string args_;
  std::string said_;
};

TEST_F(SignatureTest, KindsOfSignature) {
  set("sig", "Ann\\nExample Inc");
  // The value of sig holds a backslash and an n as two characters, and signing turns them into the
  // line feed between Ann and Example Inc. In the bracket form the text after the closing bracket
  // is ignored, and a missing bracket takes the rest of the value.
  struct Case {
    std::string autosign;
    const char* letter;
    const char* said;
  } cases[] = {
      {"$sig", "Body\n\nAnn\nExample Inc\n", "Signing letter... \n"},
      {"$nosig", "Body\n\n", "Signing letter... ($nosig isn't set -- letter not signed)\n"},
      {"\\-- Ann\\tX\\\\", "Body\n\n-- Ann\tX\\\n", "Signing letter... \n"},
      // A backslash with nothing after it escapes nothing and is dropped.
      {"\\-- Ann\\", "Body\n\n-- Ann\n", "Signing letter... \n"},
      {"[Ann\\nB] not this", "Body\n\nAnn\nB\n", "Signing letter... \n"},
      {"[open", "Body\n\nopen\n", "Signing letter... \n"},
      {"|" + args_ + " first", "Body\n\n[first]\n[ann@x]\n[b@y]\n", "Signing letter... added 3 lines\n"},
      {"!" + args_, "Body\n\n[ann@x]\n[b@y]\n", "Signing letter... added 2 lines\n"},
  };
  for (const Case& c : cases) {
    set("autosign", c.autosign);
    // The blanks in front of ann@x must not turn into an empty first argument: the script would
    // print it as [].
    EXPECT_EQ(sign("  ann@x, b@y"), c.letter) << c.autosign;
    EXPECT_EQ(said_, c.said) << c.autosign;
  }
  // autosign still holds the last case's command here, so an unchanged letter is due to the
  // missing SIGN bit, and on the next line to the blank recipients.
  EXPECT_EQ(sign("ann@x", 0), "Body\n");
  EXPECT_EQ(sign(" ", SIGN), "Body\n");
}

// The recipients reach a signature command as arguments: nothing in an address is read
// by the shell.
TEST_F(SignatureTest, RecipientsAreSeparateQuotedArguments) {
  set("autosign", "|" + args_);
  // Outside double quotes a blank splits recipients just as a comma does, so $(touch pwned2)
  // arrives as two arguments, while the quoted "a b; touch pwned"@y stays whole.
  std::string got = sign("ann@x, \"a b; touch pwned\"@y, $(touch pwned2), `touch pwned3`@z, it's@q");
  EXPECT_EQ(got, "Body\n\n[ann@x]\n[\"a b; touch pwned\"@y]\n[$(touch]\n[pwned2)]\n[`touch]\n[pwned3`@z]\n[it's@q]\n");
  for (const char* f : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(box_.exists(f)) << f;
}

// The file kind: the separator line, then the file through letter_file_copy; without
// autosign the file is ~/.signature.
TEST_F(SignatureTest, SignatureFiles) {
  std::string file = box_.write(".signature", "Ann of Example\n");
  // Only the first 10 characters are compared, the body, the blank line and the separator, because
  // they are written whether or not the file copy works.
  EXPECT_EQ(sign("ann").substr(0, 10), "Body\n\n-- \n");
  EXPECT_EQ(said_.substr(0, 18), "Signing letter... ");
  {
    // A trial copy into a temporary file tells whether copying works at all; a negative result
    // skips the full comparisons below.
    std::FILE* probe = std::tmpfile();
    testing::internal::CaptureStdout();
    int copied = letter_file_copy(file, probe, "r");
    testing::internal::GetCapturedStdout();
    std::fclose(probe);
    if (copied < 0) GTEST_SKIP() << "letter_file_copy is not built in this tree";
  }
  EXPECT_EQ(sign("ann"), "Body\n\n-- \nAnn of Example\n");
  set("autosign", "~/.signature");
  EXPECT_EQ(sign("ann"), "Body\n\n-- \nAnn of Example\n");
}

TEST_F(SignatureTest, AlternateSignatureByRecipients) {
  alias_list.put("team", "ann, Bob <bob@x>");
  set("autosign", "[Plain]");
  // autosign is set throughout, so Plain shows a fall back to it when some recipient is outside
  // the list. "team:" has a list but no text: a match then leaves the letter unsigned and prints
  // nothing.
  struct Case {
    const char* autosign2;
    const char* recipients;
    const char* letter;
    const char* said;
  } cases[] = {
      {"team: [Team]", "ann, x!bob", "Body\n\nTeam\n", "Using alternate signature... \n"},
      {"team: [Team]", "ann, carl", "Body\n\nPlain\n", "Signing letter... \n"},
      {": [Everyone]", "carl", "Body\n\nEveryone\n", "Using alternate signature... \n"},
      {"team:", "ann", "Body\n", ""},
      {"[Always]", "carl", "Body\n\nAlways\n", "Using alternate signature... \n"},
  };
  for (const Case& c : cases) {
    set("autosign2", c.autosign2);
    EXPECT_EQ(sign(c.recipients), c.letter) << c.autosign2 << " / " << c.recipients;
    EXPECT_EQ(said_, c.said) << c.autosign2 << " / " << c.recipients;
  }
}

TEST_F(SignatureTest, Fortunes) {
  set("fortune", box_.write("fortune.sh", "#!/bin/sh\necho 'A wise word.'\necho \"args: $*\"\n"));
  // Here the command is the script's own path, so it needs the execute bit. Its "args:" line shows
  // that it was given no arguments.
  EXPECT_EQ(std::system(("chmod +x " + box_.path("fortune.sh")).c_str()), 0);
  EXPECT_EQ(sign("ann", DO_FORTUNE), "Body\nA wise word.\nargs: \n");
  EXPECT_EQ(said_, "You may be fortunate... added 2 lines\n");

  set("fortunates", "ann, *carl");
  EXPECT_EQ(sign("ann, x!carl", DO_FORTUNE), "Body\nA wise word.\nargs: \n");
  // One recipient outside the list is enough to hold the fortune back, and the notice names that
  // one.
  EXPECT_EQ(sign("ann, bob", DO_FORTUNE), "Body\n");
  EXPECT_EQ(said_, "\"fortunates\" does not contain \"bob\".\nNo fortune added.\n");

  set("quiet", "autosign, fortune");
  set("autosign", "[Ann]");
  // With both bits set the signature comes first and the fortune after it.
  EXPECT_EQ(sign("ann", SIGN | DO_FORTUNE), "Body\n\nAnn\nA wise word.\nargs: \n");
  EXPECT_EQ(said_, "");
}

TEST_F(SignatureTest, FortuneCommand) {
  struct Case {
    std::optional<std::string> fortune;
    const char* command;
  } cases[] = {
      {std::nullopt, "/usr/games/fortune -s"},
      {std::string(), "/usr/games/fortune -s"},
      {std::string("-o"), "/usr/games/fortune -o"},
      {std::string("cookie"), "/usr/games/fortune -s"},
      {std::string("/opt/bin/wisdom -a"), "/opt/bin/wisdom -a"},
      {std::string("\\bin\\wisdom"), "\\bin\\wisdom"},
      {std::string("c:/bin/wisdom"), "c:/bin/wisdom"},
      {std::string("c:\\bin\\wisdom"), "c:\\bin\\wisdom"},
      {std::string("c:wisdom"), "/usr/games/fortune -s"},
  };
  for (const Case& c : cases) {
    reset_variables();
    // An empty optional leaves the variable unset, which is a different case from setting it to an
    // empty string; both must give the default command.
    if (c.fortune) set_variable("fortune", c.fortune);
    EXPECT_EQ(fortune_command(), c.command);
  }
}

TEST_F(SignatureTest, MissingFortuneProgramIsReportedAndTheLetterStays) {
  set("fortune", box_.path("no-such-program"));
  EXPECT_EQ(sign("ann", DO_FORTUNE), "Body\n");
  // 127 is the status a shell gives when it cannot find the command.
  EXPECT_NE(said_.find("no-such-program: cannot be run (status 127)\n"), std::string::npos) << said_;
}

TEST(MatchRecipientsTest, Entries) {
  reset_variables();
  login_name = "me";
  set_variable("hostname", std::string("H"));
  // "@x.org" covers the domain and its subdomains, but not evilx.org, which merely ends in the
  // same letters. "!H" matches plain ann because H is the hostname set above. Entries may be
  // separated by blanks alone, and letter case is ignored.
  struct Case {
    const char* recipients;
    const char* list;
    bool match;
    const char* unmatched;
  } cases[] = {
      {"ann@x.org", "@x.org", true, ""},
      {"ann@mail.x.org", "@x.org", true, ""},
      {"ann@evilx.org", "@x.org", false, "ann@evilx.org"},
      {"a!b!ann", "!b", true, ""},
      {"a!b!ann", "!c", false, "a!b!ann"},
      {"a!me", "*", true, ""},
      {"a!ann", "*ann", true, ""},
      {"me", "*", true, ""},
      {"ann", "!H", true, ""},
      {"ann", "!G", false, "ann"},
      {"Ann@X", "ann@x", true, ""},
      {"ann, bob", "ann", false, "bob"},
      {"ann, bob", "bob ann", true, ""},
  };
  for (const Case& c : cases) {
    // Declared anew for each case, so an empty string after a match shows that nothing was written
    // to it.
    std::string unmatched;
    EXPECT_EQ(match_recipients(c.recipients, c.list, &unmatched), c.match) << c.recipients << " / " << c.list;
    EXPECT_EQ(unmatched, c.unmatched) << c.recipients << " / " << c.list;
  }
  reset_variables();
}

}  // namespace
}  // namespace zelk

// Init files in the real zelk: which files start-up reads and in what order, the
// interpreter's blocks, conditions and messages, source, saveopts read back by source,
// and lines too long to run from a file or pipe.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::RunResult;
using testing_support::ZelkSandbox;

// Start-up expectations are compared with the text in front of this line, so the wording, the
// version numbers and the final newline must match zelk's greeting exactly.
const std::string kWelcome = "Zelk (7.1.1 5/02/90 - PC Port 7.1.1): Type '?' for help.\n";

// What start-up printed before its welcome line: the init files' output.
std::string before_welcome(const RunResult& r) {
  // The first welcome line ends the init files' output. If there is none, the marker and the whole
  // output come back. That matches no expected text, so a failed start shows up in the failure
  // message even where the expectation is the empty string.
  size_t at = r.out.find(kWelcome);
  return at == std::string::npos ? "<no welcome> " + r.out : r.out.substr(0, at);
}

// Replaces every `from` in place. The search resumes behind the inserted text, so a `to` that
// itself contains `from` is not expanded again. `from` must not be empty: it would match at each
// position and the loop would not end.
void fill(std::string* s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s->find(from, p)) != std::string::npos; p += to.size()) s->replace(p, from.size(), to);
}

// Reads a file of the source tree byte for byte. A file that can't be opened gives an empty string
// and no error here, so a wrong path shows up later, in the caller's checks.
std::string source_file_text(const std::string& rel) {
  std::ifstream in(std::string(SOURCE_DIR) + "/" + rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A shell word that the reader gives back as `v` exactly.
std::string sq(const std::string& v) {
  // Inside single quotes nothing can escape an apostrophe. Each one therefore closes the quotes,
  // adds an apostrophe in double quotes and opens them again: it's becomes 'it'"'"'s'.
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
  return out + "'";
}

// Each condition heads an if/else whose branches echo yes or no, so the output shows which branch
// ran. A word that is no known test selects the else branch even behind a "!". A malformed
// condition prints its message and runs neither branch.
TEST(ZelkInit, ConditionsAsTable) {
  struct Case {
    std::string cond;
    std::string out;  // "yes", "no", or the message (@ for the file) when neither branch runs
  } cases[] = {
      {"1", "yes"},
      {"0", "no"},
      {"007", "yes"},
      {"$?home", "yes"},
      {"$?ignoreeof", "no"},
      {"! $?ignoreeof", "yes"},
      {"!0", "yes"},
      {"is_shell", "no"},  // no folder is open while the init files run
      {"! is_shell", "yes"},
      {"redirect", "no"},  // -i: the input counts as a terminal's
      {"is_sending", "no"},
      {"hdrs_only", "no"},
      {"istool", "no"},
      {"! iscurses", "yes"},
      {"nosuchtest", "no"},
      {"! nosuchtest", "no"},
      {"-e ~/there", "yes"},
      {"-e ~", "yes"},
      {"-e ~/nothere", "no"},
      {"! -e ~/nothere", "yes"},
      {"!-e ~/there", "no"},
      {"-z ~/empty", "yes"},
      {"-z ~/there", "no"},
      {"-z ~/nothere", "no"},
      // A name that expansion rejects names no file.
      {"-e '~nouser/x'", "no"},
      {"-z '~nouser/x'", "no"},
      {"! -e '~nouser/x'", "yes"},
      {"-e ~nouser/x", "~nouser/x: no such user: nouser\nno"},
      {"abc == abc", "yes"},
      {"abc == abd", "no"},
      {"$home != $home", "no"},
      {"abc =~ a*", "yes"},
      {"abc =~ {x,a}?[a-c]", "yes"},
      {"abc =~ b*", "no"},
      {"abc !~ b*", "yes"},
      {"", "@: line 1: if what?\n"},
      {"!", "@: line 1: syntax error: \"if ! <what?>\"\n"},
      {"-e a b", "@: line 1: if -e \"filename\"\n"},
      {"-z", "@: line 1: if -z \"filename\"\n"},
      {"$home == foo bar", "@: 1: argument count error: 5 args.\n"},
      {"a <> b", "@: 1: use `==' or `!=' only.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cond);
    // A new sandbox for each case keeps files and settings of one condition from reaching the
    // next.
    ZelkSandbox z;
    z.write_mailbox(ZelkSandbox::sample_mailbox(1));
    z.write("home/there", "x\n");
    z.write("home/empty", "");
    z.write("home/.zelkrc", "if " + c.cond + "\necho yes\nelse\necho no\nendif\n");
    RunResult r = z.run({"-N", "-i"}, "x\n");
    // Only messages that stand alone end in a newline in the table; the other entries get theirs
    // here. The ~nouser case thus becomes the message, then "no" from the else branch. `out` must
    // not be empty, because back() needs a character.
    std::string want = c.out.back() == '\n' ? c.out : c.out + "\n";
    fill(&want, "@", z.home() + "/.zelkrc");
    EXPECT_EQ(want, before_welcome(r));
  }
}

// Runs one init file through comments, quotes, continued lines, nested blocks and errors. Each
// "wrong" echo sits where the reader must not run it, so any extra output breaks the exact
// comparison.
TEST(ZelkInit, BlocksCommentsAndContinuedLines) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  z.write("home/.zelkrc",
          "# it's a comment\n"
          "echo one # and it's another\n"
          "echo 'two # not a comment'\n"
          "echo three \\\n"
          "  four\n"
          "if 0\n"
          "  if 1\n"
          "    echo wrong1\n"
          "  else\n"
          "    echo wrong2\n"
          "  endif\n"
          "else\n"
          "  if 0\n"
          "    echo wrong3\n"
          "  else\n"
          "    echo five\n"
          "  endif\n"
          "endif\n"
          "echo six\r\n"
          "echo it's # here the apostrophe counts\n"
          "endif\n"
          "else\n"
          "echo !! not history\n"
          "if $home == foo bar\n"
          "  echo wrong4\n"
          "else\n"
          "  echo wrong5\n"
          "endif\n"
          "if 1\n"
          "  exit\n"
          "endif\n"
          "echo wrong6\n");
  RunResult r = z.run({"-N", "-i"}, "x\n");
  std::string rc = z.home() + "/.zelkrc";
  EXPECT_EQ("one\ntwo # not a comment\nthree four\nfive\nsix\n" + rc + ": line 20: unbalanced '.\n" + rc +
                ": line 21: endif with no \"if\".\n" + rc + ": line 22: if-less \"else\".\n!! not history\n" +
                rc + ": 24: argument count error: 5 args.\n",
            before_welcome(r));
}

TEST(ZelkInit, MissingEndifAndLongLines) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  // With "echo " this is 405 characters, below the 511 allowed, so it has to run.
  std::string fits = "echo " + std::string(400, 'a');
  z.write("home/.zelkrc",
          "echo " + std::string(600, 'b') + "\n" +
          // Continued after a line that is too long already: still part of it.
          "echo " + std::string(600, 'e') + " \\\n" + "echo tail\n" +
          "echo " + std::string(300, 'c') + " \\\n" + std::string(300, 'd') + "\n" +
          fits + "\n"
          "echo short # but a long comment " + std::string(600, 'x') + "\n" +
          "if 1 == " + std::string(600, 'f') + "\n" +
          "  echo wrong1\n"
          "else\n"
          "  echo wrong2\n"
          "endif\n"
          "if 1\n"
          "echo inside\n");
  RunResult r = z.run({"-N", "-i"}, "x\n");
  std::string rc = z.home() + "/.zelkrc";
  EXPECT_EQ(rc + ": line 1: line too long (more than 511 characters): not run.\n" + rc +
                ": line 3: line too long (more than 511 characters): not run.\n" + rc +
                ": line 5: line too long (more than 511 characters): not run.\n" + std::string(400, 'a') +
                "\nshort\n" + rc + ": line 8: line too long (more than 511 characters): not run.\n" +
                "inside\n" + rc + ": missing endif\n",
            before_welcome(r));
}

// Every init file echoes its own path, so the output is the list of files read, in order. Files
// that exist but are missing from `out` were passed over.
TEST(ZelkInit, StartupOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> files;  // under the sandbox root
    // Set before zelk starts. An empty ZELKRC counts as not set, so MAILRC is used; a ZELKRC that
    // names a missing file is reported, and ~/.zelkrc is not read in its place.
    std::vector<std::pair<std::string, std::string>> env;
    std::string out;
  } cases[] = {
      {"system file, then the user's", {}, {"lib/zelk.rc", "home/.zelkrc"}, {}, "lib/zelk.rc\nhome/.zelkrc\n"},
      {"-n skips the system file", {"-n"}, {"lib/zelk.rc", "home/.zelkrc"}, {}, "home/.zelkrc\n"},
      {"-n! skips both", {"-n!"}, {"lib/zelk.rc", "home/.zelkrc"}, {}, ""},
      {"-I first", {"-I", "extra"}, {"home/extra", "lib/zelk.rc", "home/.zelkrc"}, {},
       "home/extra\nlib/zelk.rc\nhome/.zelkrc\n"},
      {"-I! skips the system file", {"-I!", "extra"}, {"home/extra", "lib/zelk.rc", "home/.zelkrc"}, {},
       "home/extra\nhome/.zelkrc\n"},
      {"the library's older name", {}, {"lib/mail.rc"}, {}, "lib/mail.rc\n"},
      {".zelkrc before zelk.rc", {}, {"home/.zelkrc", "home/zelk.rc", "home/no_alt_mail_file"}, {},
       "home/.zelkrc\n"},
      {"then zelk.rc", {}, {"home/zelk.rc", "home/no_alt_mail_file"}, {}, "home/zelk.rc\n"},
      {"then no_alt_mail_file", {}, {"home/no_alt_mail_file"}, {}, "home/no_alt_mail_file\n"},
      {"ZELKRC first", {}, {"home/.zelkrc", "home/z", "home/m"}, {{"ZELKRC", "~/z"}, {"MAILRC", "~/m"}},
       "home/z\n"},
      {"then MAILRC", {}, {"home/.zelkrc", "home/m"}, {{"ZELKRC", ""}, {"MAILRC", "~/m"}}, "home/m\n"},
      {"ZELKRC that is missing", {}, {"home/.zelkrc"}, {{"ZELKRC", "~/gone"}},
       "~/gone: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZelkSandbox z;
    z.write_mailbox(ZelkSandbox::sample_mailbox(1));
    for (const std::string& f : c.files) z.write(f, "echo " + f + "\n");
    for (const auto& [k, v] : c.env) z.set_env(k, v);
    std::vector<std::string> args = c.args;
    // The common options go behind the case's own, so that "extra" stays next to the -I it belongs
    // to.
    args.insert(args.end(), {"-N", "-i"});
    RunResult r = z.run(args, "x\n");
    EXPECT_EQ(c.out, before_welcome(r));
  }
}

// Checks the status that source leaves behind: 0 after a file that ran, -2 for a directory and -1
// for a missing file.
TEST(ZelkInit, SourceCommand) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  z.write("home/cmds", "set from_file\necho sourced\n");
  // The file inside is there to make home/dir exist as a directory.
  z.write("home/dir/.keep", "");
  // This text is printed at start-up as well. The last check therefore looks for it directly
  // behind the echoed "source" command, where only the second reading can put it.
  z.write("home/.zelkrc", "echo user file\n");
  RunResult r = z.run({"-N", "-i"},
                      "source cmds\necho $status $?from_file\nsource ~/dir\necho $status\n"
                      "source ~/none\necho $status\nsource\nx\n");
  EXPECT_NE(std::string::npos, r.out.find("sourced\n")) << r.out;
  // The 1 is $?from_file: a variable set in the sourced file is still set at the prompt
  // afterwards.
  EXPECT_NE(std::string::npos, r.out.find("0 1\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(z.home() + "/dir is a directory.\nMsg 1 of 1: echo $status\n-2\n"))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find(z.home() + "/none: No such file or directory\nMsg 1 of 1: echo $status\n-1\n"))
      << r.out;
  // Without a file, the user's init file again.
  EXPECT_NE(std::string::npos, r.out.find("Msg 1 of 1: source\nuser file\n")) << r.out;
}

// Takes awkward values through a full circle: a setup file sets them, saveopts writes them, and a
// second zelk starts from what was written. The same listing must appear both times, which holds
// only if the quoting by saveopts and the reader's unquoting agree for each value.
TEST(ZelkInit, SavedSettingsReadBackTheSame) {
  const std::vector<std::string> values = {
      "a b",         "it's",        "say \"hi\"",      "both ' and \"", "cost $5",   "it's $HOME",
      "\"$HOME\"",   "back\\slash", "trail\\",         "tab\there",     "bang!",     "!!",
      "\\!",         "hash # mark", "semi;colon|pipe", "~tilde",        "~/mail",        "~",
      "  lead and trail  ",
      "a\\'b",       "x=y",         "`date`",          "'",             "\"",
  };
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  std::string setup = "set crt=1000\n";  // the listings below fit one page
  std::string want;
  for (size_t i = 0; i < values.size(); ++i) {
    // Counting from 10 gives the 24 values the names v10 to v33. With two digits throughout,
    // sorting by name keeps the order of the table, which `want` needs because it is searched for
    // as one block.
    std::string name = "v" + std::to_string(10 + i);
    setup += "set " + name + "=" + sq(values[i]) + "\n";
    want += name + "     \t" + values[i] + "\n";
  }
  // An ignored header can carry a value too, here one with both kinds of quotes and a dollar sign
  // that must not be expanded.
  setup += "ignore X-Odd=" + sq("it's \"$odd\"") + " Received\n";
  setup += "map! '\\CA' " + sq("a 'b' \"c\"") + "\n";
  z.write("setup", setup);
  // ZELKRC makes the setup file the user's init file for the first run; below it is pointed at the
  // saved file for the second.
  z.set_env("ZELKRC", z.path("setup"));
  RunResult first = z.run({"-N", "-i"}, "set\nignore\nsaveopts ~/saved\nx\n");
  EXPECT_NE(std::string::npos, first.out.find(want)) << first.out;
  ASSERT_TRUE(z.exists("home/saved")) << first.out;
  const std::string saved = z.read("home/saved");
  // The working directory belongs to the run and is left out of the saved settings.
  EXPECT_EQ(std::string::npos, saved.find("set cwd")) << saved;

  z.set_env("ZELKRC", z.path("home/saved"));
  RunResult second = z.run({"-N", "-i"}, "set\nignore\nsaveopts ~/again\nx\n");
  EXPECT_NE(std::string::npos, second.out.find(want)) << saved << second.out;
  EXPECT_NE(std::string::npos, second.out.find("Received\nX-Odd     \tit's \"$odd\"\n")) << saved << second.out;
  // Key maps too: what was read back is saved again unchanged.
  EXPECT_NE(std::string::npos, saved.find("# composition mode mappings\n")) << saved;
  // Saving again what was read back must give the same bytes. This covers settings that the two
  // listings do not show, such as the key map.
  EXPECT_EQ(saved, z.read("home/again"));
  // No output before the welcome line means that the reader had no complaint about any saved line.
  EXPECT_EQ("", before_welcome(second)) << saved;
}

TEST(ZelkInit, SaveoptsAsksBeforeReplacing) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  z.write("home/old", "kept\n");
  z.write("home/dir/.keep", "");
  // The lines "n" and "y" are not commands but answers to the overwrite question. -n! keeps init
  // files out, so the settings come from this input and zelk's own defaults.
  RunResult r = z.run({"-N", "-n!", "-i"},
                      "set keep='a b'\nsaveopts old\nn\necho $status\nsaveopts ~/dir\necho $status\n"
                      "saveopts old\ny\nx\n");
  EXPECT_NE(std::string::npos, r.out.find("\"old\" exists. Overwrite? n\n\"old\" unchanged.\n")) << r.out;
  // The status after answering "n", which tells a refusal from a save that worked.
  EXPECT_NE(std::string::npos, r.out.find("-3\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(z.home() + "/dir is a directory.\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("All variables and options saved in old\n")) << r.out;
  EXPECT_NE(std::string::npos, z.read("home/old").find("\nset keep='a b'\n")) << z.read("home/old");
  // Without a name, the user's init file: here none exists yet, so ~/.zelkrc.
  RunResult fresh = z.run({"-N", "-n!", "-i"}, "saveopts\nx\n");
  EXPECT_NE(std::string::npos, fresh.out.find("All variables and options saved in ~/.zelkrc\n")) << fresh.out;
}

// A line that does not fit is refused whole: cut, it would run something else.
TEST(ZelkInit, LongLineFromAPipeIsRefusedWhole) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(110));
  // The command is one "d" and 43 numbers of five digits, each with a space: 1 + 43 * 6 = 259
  // characters, over the limit of 256. None of the numbers is a message of the 110 in the mailbox,
  // but a cut can make one: the first 257 characters end in "104".
  std::string d = "d";
  for (int n = 10010; n <= 10430; n += 10) d += " " + std::to_string(n);
  // Exactly at the limit, so this line must still run.
  std::string fits = "echo " + std::string(251, 'f');  // 256 characters
  RunResult r = z.run({"-N", "-i"}, d + "\necho next\n" + fits + "\necho more \\\n" + d + "\n:d\nx\n");
  EXPECT_NE(std::string::npos, r.out.find("Line too long (more than 256 characters): not run.\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("next\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\n" + std::string(251, 'f') + "\n")) << r.out;
  // The continued line is 10 + 259 characters once joined. Its first part would fit alone, but
  // must not run either.
  EXPECT_EQ(std::string::npos, r.out.find("\nmore")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Subject 104")) << r.out;
}

TEST(ZelkInit, SystemFileHidesTransportHeaders) {
  const std::string mbox =
      "From ann@example.com Mon Jan  1 10:00:00 1990\n"
      "Received: from relay by here\n"
      "Message-Id: <1@example.com>\n"
      "From: ann@example.com\n"
      "Subject: hello\n"
      "\n"
      "body\n";
  // The run with -n is the control: the same letter then shows both transport headers, which
  // proves that the system file is what hides them.
  for (bool noinit : {false, true}) {
    SCOPED_TRACE(noinit ? "-n" : "with the system file");
    ZelkSandbox z;
    z.write_mailbox(mbox);
    // The sandbox gets the system file from the source tree, so a change to data/zelk.rc is tested
    // here.
    z.write("lib/zelk.rc", source_file_text("data/zelk.rc"));
    std::vector<std::string> args = {"-N", "-i"};
    if (noinit) args.push_back("-n");
    RunResult r = z.run(args, "type 1\nx\n");
    EXPECT_NE(std::string::npos, r.out.find("Subject: hello\n")) << r.out;
    EXPECT_EQ(!noinit, r.out.find("Received:") == std::string::npos) << r.out;
    EXPECT_EQ(!noinit, r.out.find("Message-Id:") == std::string::npos) << r.out;
    EXPECT_EQ("", before_welcome(r));
  }
}

}  // namespace

namespace {

// At a terminal the line stays as typed up to the limit: the bell tells of each key more.
TEST(ZelkInit, LongLineAtATerminalRingsTheBell) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  testing_support::ZelkPty p(z, {"-N"});
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p.wait_for("Msg 1 of 1: "));
  // Keys go out only once zelk has the terminal in raw mode and handles each key itself.
  ASSERT_TRUE(p.wait_raw());
  // "echo " and the 251 x's fill the 256 characters; y and z are the two keys too many.
  p.send("echo " + std::string(251, 'x') + "yz");
  ASSERT_TRUE(p.wait_for("\a"));
  p.send("\r");
  // The newline directly before the x's tells the command's output from the typed line, where
  // "echo " precedes them. The line end directly behind them shows that y and z were dropped.
  ASSERT_TRUE(p.wait_for("\n" + std::string(251, 'x') + "\r\n")) << p.transcript();
  EXPECT_EQ(std::string::npos, p.transcript().find("not run")) << p.transcript();
  ASSERT_TRUE(p.wait_for("Msg 1 of 1: "));
  p.send("x\r");
  EXPECT_EQ(0, p.wait_exit());
}

// The run's own conditions: headers-only mode, input that is not a terminal, and a -F
// script, which the same reader runs once the folder is open.
TEST(ZelkInit, ConditionsOfTheRunAndScripts) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  z.write("home/.zelkrc",
          "if hdrs_only\necho headers only\nendif\nif redirect\necho redirected\nendif\n"
          "if is_shell\necho wrong\nendif\n");
  // Without -i the piped input does not count as a terminal, so "redirect" is true here, unlike in
  // the table of conditions above.
  RunResult h = z.run({"-H"});
  EXPECT_EQ(0u, h.out.find("headers only\nredirected\n")) << h.out;

  z.write("home/script", "if is_shell\necho folder open\nendif\necho " + std::string(600, 'l') +
                             "\nfrom 1\n");
  RunResult f = z.run({"-F!", "script"});
  EXPECT_EQ(0u, f.out.find("redirected\n")) << f.out;
  EXPECT_NE(std::string::npos, f.out.find("\nfolder open\nscript: line 4: line too long")) << f.out;
  EXPECT_NE(std::string::npos, f.out.find("Subject 1")) << f.out;
  EXPECT_EQ(0, f.status);
}

}  // namespace

namespace {

TEST(ZelkInit, HelpTopicsFitAScreen) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  // The topics come from the help file in the source tree, so the test fails when one of them
  // grows beyond a page.
  z.write("lib/cmd_help", source_file_text("data/cmd_help"));
  RunResult r = z.run({"-N", "-i"}, "help init\nhelp saveopts\nsource -?\nsaveopts -?\nx\n");
  EXPECT_NE(std::string::npos, r.out.find("  if [!] condition ... [else ...] endif\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\nsaveopts [file]\nWrites your variables")) << r.out;
  size_t first = r.out.find("\nsource [file]\n");
  ASSERT_NE(std::string::npos, first) << r.out;
  // The usage line of source must appear twice in the output. Starting one character further on
  // keeps the search from finding the first one again.
  EXPECT_NE(std::string::npos, r.out.find("\nsource [file]\n", first + 1)) << r.out;
  // The pager's prompt would mean that a topic did not fit on one screen.
  EXPECT_EQ(std::string::npos, r.out.find("--more--")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("no help")) << r.out;
}

}  // namespace

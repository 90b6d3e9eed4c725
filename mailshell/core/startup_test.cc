/*
 * Checks the pieces of start-up one at a time, without entering the interactive loop. The config
 * reader, the program name and the long option words depend only on their arguments, so plain
 * tables of input and expected result cover them. Option parsing, the quiet check and the working
 * copy report through process-wide state such as glob_flags, startup_options, tempfile and the
 * variable store. Those tests share a fixture that resets this state around each test, and the
 * table loops clear it again between rows where one row could colour the next.
 */
#include "mailshell/core/startup.h"

#include <gtest/gtest.h>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/variables.h"
#include "platform/env.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

// The key is the exact text before the first "=", apart from case. So "MailDir" misses the line
// "MailDir =/spaced" while "MailDir " with its blank finds it, and "ZelkDir=/a=b" gives "/a=b"
// because later "=" signs belong to the value. A line without "=" never matches, and an empty
// value is found as "", which differs from a missing key.
TEST(ConfigReader, Lookup) {
  std::vector<std::string> lines{"# comment", "home=/first", "Home=/second", "MailDir =/spaced",
                                 "ZelkDir=/a=b", "Empty=", "Mailbox"};
  struct Case {
    const char* key;
    std::optional<std::string> want;
  } cases[] = {
      {"Home", "/first"},  {"HOME", "/first"},    {"MailDir", std::nullopt}, {"MailDir ", "/spaced"},
      {"zelkdir", "/a=b"}, {"Empty", ""},         {"Mailbox", std::nullopt}, {"Nope", std::nullopt},
      {"Hom", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, config_lookup(lines, c.key)) << c.key;
}

TEST(ConfigReader, Lines) {
  testing_support::Sandbox box;
  // One file holds the awkward endings: a carriage return to strip, a line over the length limit,
  // and a last line with no newline. The 600 x's must come back as one line of 511, leaving "C=3"
  // as the fourth entry.
  std::string p = box.write("rc", "A=1\r\nB=2\n" + std::string(600, 'x') + "\nC=3");
  std::vector<std::string> lines;
  ASSERT_TRUE(read_config_lines(p, &lines));
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("A=1", lines[0]);
  EXPECT_EQ(511u, lines[2].size());  // the rest of a long line is not a line of its own
  EXPECT_EQ("3", config_lookup(lines, "C"));
  EXPECT_FALSE(read_config_lines(box.path("missing"), &lines));
}

TEST(Startup, ProgramName) {
  EXPECT_EQ("zelk", program_name_of("/usr/local/bin/zelk"));
  EXPECT_EQ("zelk.exe", program_name_of("c:\\bin\\zelk.exe"));
  EXPECT_EQ("zelk", program_name_of("zelk"));
  // A backslash separates only when there is no "/" at all, so here it counts as ordinary text
  // before the slash.
  EXPECT_EQ("b", program_name_of("a\\x/b"));
}

// Only the matched word is replaced and what follows is kept: "-debug3" becomes "-d3" and
// "-folders" becomes "-fs". Where one word begins another, the longer must win, or "-toolhelp"
// would turn into "-thelp" instead of "-2".
TEST(Startup, LongOptions) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"-bcc", "-b"},          {"-blindcarbon", "-b"}, {"-blind", "-b"},       {"-carbon", "-c"},
      {"-cc", "-c"},           {"-copy", "-c"},        {"-curses", "-C"},      {"-debug", "-d"},
      {"-debug3", "-d3"},      {"-draft", "-h"},       {"-echo", "-e"},        {"-folder", "-f"},
      {"-file", "-F"},         {"-file!", "-F!"},      {"-headerfile", "-h"},  {"-headers", "-H"},
      {"-headers:n", "-H:n"},  {"-initialize", "-I"},  {"-init", "-I"},        {"-interactive", "-i"},
      {"-interact", "-i"},     {"-mailbox", "-m"},     {"-message", "-h"},     {"-noheaders", "-N"},
      {"-noinit", "-n"},       {"-noinit!", "-n!"},    {"-readonly", "-r"},    {"-send", "-U"},
      {"-shell", "-S"},        {"-source", "-F"},      {"-subject", "-s"},     {"-timeout", "-T"},
      {"-toolhelp", "-2"},     {"-tool", "-t"},        {"-user", "-u"},        {"-verbose", "-v"},
      {"-visual", "-C"},       {"-f", "-f"},           {"-Nr", "-Nr"},         {"+inbox", "+inbox"},
      {"-folders", "-fs"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, rewrite_long_option(c.in)) << c.in;
}

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_startup_state();
    reset_variables();
    // The -u option builds its folder from this directory, so "-u bob" is expected as
    // "/var/mail/bob".
    mail_dir = "/var/mail";
  }
  void TearDown() override {
    reset_startup_state();
    reset_variables();
  }
};

TEST_F(OptionsTest, PrescanDecidesSendMode) {
  struct Case {
    Argv args;
    int result;
    bool sending, shell;
  } cases[] = {
      {{}, 0, false, false},
      {{"-N"}, 0, false, false},
      {{"-r", "-e"}, 0, false, false},
      {{"-S"}, 1, false, true},
      {{"-f"}, 1, false, false},
      {{"-f", "+in"}, 1, false, false},
      {{"-m", "box"}, 1, false, false},
      {{"-u", "bob"}, 1, false, false},
      {{"-h", "draft"}, 1, false, false},
      {{"-F", "file"}, 1, false, false},
      {{"-s", "subject"}, 0, false, false},
      {{"-I", "init"}, 0, false, false},
      {{"-b", "x", "-c", "y"}, 0, false, false},
      {{"-H:f"}, 0, false, false},  // the letters after "H:" select, they name nothing
      {{"-Hf", "x"}, 1, false, false},
      {{"-sf", "x"}, 0, false, false},  // "s" took the next word and ended this one
      {{"ann"}, 1, true, false},
      {{"-", "ann"}, 1, true, false},
      {{"-s", "hi", "ann", "bob"}, 1, true, false},
      {{"-f", "+in", "ann"}, 1, true, false},
      {{"-S", "ann"}, 1, true, true},
  };
  for (const Case& c : cases) {
    // Results arrive as bits in glob_flags, so each row starts from zero; a DO_SHELL left by the
    // "-S" row could otherwise show up in the "-f" row, which expects it clear.
    glob_flags = 0;
    // The first row has no words, so args[0] may be read only after the empty check.
    std::string what = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(c.result, prescan_send_mode(c.args)) << what;
    EXPECT_EQ(c.sending, ison(glob_flags, IS_SENDING)) << what;
    EXPECT_EQ(c.shell, ison(glob_flags, DO_SHELL)) << what;
  }
}

TEST_F(OptionsTest, ParseFillsTheOptions) {
  struct Case {
    Argv args;
    // A plain function pointer accepts only lambdas without captures, so each check works from the
    // options it is handed.
    void (*check)(const StartupOptions& o);
  } cases[] = {
      {{"-Nr"}, [](const StartupOptions& o) { EXPECT_EQ("-N -r ", o.folder_flags); }},
      {{"-N", "-r"}, [](const StartupOptions& o) { EXPECT_EQ("-N -r ", o.folder_flags); }},
      {{"-H"},
       [](const StartupOptions& o) {
         EXPECT_EQ("", o.hdrs_only);
         EXPECT_EQ("-N -r ", o.folder_flags);
       }},
      {{"-H:n"}, [](const StartupOptions& o) { EXPECT_EQ(":n", o.hdrs_only); }},
      {{"-HN"},
       [](const StartupOptions& o) {
         EXPECT_EQ("", o.hdrs_only);
         // With no ":" after it, H adds "-N -r " and the word goes on, so the N adds its own flag;
         // repeats are kept.
         EXPECT_EQ("-N -r -N ", o.folder_flags);
       }},
      {{"-n"}, [](const StartupOptions& o) { EXPECT_EQ(0, o.init_level); }},
      {{"-n!"}, [](const StartupOptions& o) { EXPECT_EQ(-1, o.init_level); }},
      {{"-I", "rc"},
       [](const StartupOptions& o) {
         EXPECT_EQ("rc", o.init_file);
         EXPECT_EQ(1, o.init_level);
       }},
      {{"-I!", "rc"}, [](const StartupOptions& o) { EXPECT_EQ(0, o.init_level); }},
      {{"-n!", "-I!", "rc"}, [](const StartupOptions& o) { EXPECT_EQ(-1, o.init_level); }},
      {{"-F", "src"},
       [](const StartupOptions& o) {
         EXPECT_EQ("src", o.source_file);
         EXPECT_EQ(0, o.exit_after_source);
         // Naming a source file also adds "-N " to the folder flags.
         EXPECT_EQ("-N ", o.folder_flags);
       }},
      {{"-F!", "src"}, [](const StartupOptions& o) { EXPECT_EQ(1, o.exit_after_source); }},
      {{"-f"}, [](const StartupOptions& o) { EXPECT_EQ("&", o.folder); }},
      {{"-f", "+in"}, [](const StartupOptions& o) { EXPECT_EQ("+in", o.folder); }},
      {{"-u"}, [](const StartupOptions& o) { EXPECT_EQ("/var/mail/root", o.folder); }},
      {{"-u", "bob"}, [](const StartupOptions& o) { EXPECT_EQ("/var/mail/bob", o.folder); }},
      {{"-s", "Hi there", "-c", "a b", "-b", "c"},
       [](const StartupOptions& o) {
         EXPECT_EQ("Hi there", o.subject);
         EXPECT_EQ("a b", o.cc);
         EXPECT_EQ("c", o.bcc);
       }},
      {{"-U!", "-h", "draft"},
       [](const StartupOptions& o) {
         EXPECT_EQ(0x80u, o.send_flags);
         EXPECT_EQ(0x01u, o.send_flags2);
         EXPECT_EQ("draft", o.draft_file);
       }},
  };
  for (const Case& c : cases) {
    // Folder flags are appended to, so rows would pile up without this. The reset has to leave
    // mail_dir as SetUp set it, since the -u rows depend on it.
    reset_startup_state();
    // No row has 99 words, so a match below proves that parse_options stored the index itself.
    size_t rest = 99;
    testing::internal::CaptureStdout();
    int r = parse_options(c.args, &rest);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, r) << c.args[0];
    EXPECT_EQ(c.args.size(), rest) << c.args[0];
    c.check(startup_options);
  }
}

TEST_F(OptionsTest, ParseSetsProcessState) {
  size_t rest = 0;
  // Set beforehand so that the check below shows -i clearing it.
  glob_flags = REDIRECT;
  // Three letters share the first word and each takes effect. The options fill indexes 0 to 3, so
  // "ann" at 4 ends the parsing.
  Argv args{"-ieS", "-m", "box", "-d4", "ann", "-r"};
  ASSERT_EQ(0, parse_options(args, &rest));
  EXPECT_EQ(4u, rest);  // "-r" after a recipient is a recipient
  EXPECT_TRUE(isoff(glob_flags, REDIRECT));
  EXPECT_TRUE(ison(glob_flags, ECHO_FLAG));
  EXPECT_TRUE(ison(glob_flags, DO_SHELL));
  EXPECT_EQ("box", spool_path);
  EXPECT_EQ(4, debug);

  reset_startup_state();
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, parse_options({"-h", "draft"}, &rest));
  testing::internal::GetCapturedStdout();
  // Here a draft alone marks the run as sending, whereas prescan_send_mode returns 1 for the same
  // words and leaves the bit clear.
  EXPECT_TRUE(ison(glob_flags, IS_SENDING));
}

TEST_F(OptionsTest, UnknownLettersDoNotStopTheWord) {
  testing::internal::CaptureStdout();
  size_t rest = 0;
  ASSERT_EQ(0, parse_options({"-vN"}, &rest));
  EXPECT_EQ("zelk: unknown option: `v'\nusage: zelk [-i] [-f [folder] ] [-v] [-S] [-s subject] [user list]\n",
            testing::internal::GetCapturedStdout());
  // The N after the rejected letter still counts, and the call above returned 0 despite the
  // message.
  EXPECT_EQ("-N ", startup_options.folder_flags);
}

TEST_F(OptionsTest, QuietStartup) {
  struct Case {
    std::optional<std::string> quiet;
    bool want;
  } cases[] = {
      {std::nullopt, false}, {"", true},          {"startup", true},  {"x,startup", true},
      {"startup y", true},   {"a, startup ,b", true}, {"startups", false}, {"nostartup", false},
      {"\tstartup", false},
  };
  for (const Case& c : cases) {
    unset_variable("quiet");
    if (c.quiet) set_variable("quiet", *c.quiet);
    // get_variable falls back to the environment when the store has no entry, so the unset case
    // cannot be produced if QUIET exists there. Rows that set a value are unaffected, as the store
    // is searched first.
    if (!c.quiet && get_variable("quiet")) continue;  // QUIET in the test's own environment
    EXPECT_EQ(c.want, quiet_startup()) << (c.quiet ? *c.quiet : "(unset)");
  }
}

TEST_F(OptionsTest, WorkingCopyFallsBackToTmp) {
  testing_support::Sandbox box;
  // The directory does not exist, so creating the file there fails and the search moves on.
  set_variable("tmpdir", box.path("tmp-missing"));
  ASSERT_TRUE(create_working_copy());
  EXPECT_TRUE(tempfile.starts_with("/tmp/m_")) << tempfile;
  // The file lies outside the sandbox, so the test deletes it itself.
  std::remove(tempfile.c_str());

  // The name is m_ with the process id, moved on past names that are taken.
  box.mkdir("t");
  std::string pid = std::to_string(platform::process_id());
  set_variable("tmpdir", box.path("t"));
  // Occupies the first name to be tried. With process id 1200, m_1200.tmp is taken and the working
  // copy must become m_1201.tmp.
  box.write("t/m_" + pid + ".tmp", "someone else's\n");
  ASSERT_TRUE(create_working_copy());
  EXPECT_EQ(box.path("t/m_" + std::to_string(platform::process_id() + 1) + ".tmp"), tempfile);
  // A taken name must be passed over without opening it for writing, which would destroy another
  // session's mail.
  EXPECT_EQ("someone else's\n", box.read("t/m_" + pid + ".tmp"));
  std::remove(tempfile.c_str());
}

}  // namespace
}  // namespace zelk

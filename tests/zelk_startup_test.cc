// zelk's start-up as a user meets it: the real program in a sandbox of its own.
#include <gtest/gtest.h>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::RunResult;
using testing_support::ZelkSandbox;

const std::string kUsage = "usage: zelk [-i] [-f [folder] ] [-v] [-S] [-s subject] [user list]\n";
const std::string kRedirect =
    "You can't redirect input unless you're sending mail.\n"
    "If you want to run a shell with redirection, use \"-i\"\n";
const std::string kWelcome = "Zelk (7.1.1 5/02/90 - PC Port 7.1.1): Type '?' for help.\n";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ZelkStartup, ConfigurationFailures) {
  struct Case {
    const char* what;
    void (*setup)(ZelkSandbox&);
    std::string out;
  } cases[] = {
      {"user file missing",
       [](ZelkSandbox& z) { z.set_env("VESKUSRRC", z.path("nope.rc")); },
       "Can't open " + std::string("@/nope.rc") + "\n"},
      {"system file missing",
       [](ZelkSandbox& z) { z.set_env("VESKSYSRC", z.path("nope.rc")); },
       "Can't open @/nope.rc\n"},
      {"user file is a directory",
       [](ZelkSandbox& z) { z.set_env("VESKUSRRC", z.home()); },
       "Can't open @/home\n"},
      {"system file is a directory",
       [](ZelkSandbox& z) { z.set_env("VESKSYSRC", z.lib_dir()); },
       "Can't open @/lib\n"},
      {"no home anywhere",
       [](ZelkSandbox& z) {
         z.unset_env("HOME");
         z.write_user_rc("Mailbox=tester\n");
       },
       "Need HOME in environment or VESKUSRRC 'Home' setting\n"},
      {"no login anywhere",
       [](ZelkSandbox& z) {
         z.unset_env("LOGNAME");
         z.write_user_rc("Home=" + z.home() + "\n");
       },
       "Need LOGNAME in environment or VESKUSRRC 'MailBox' setting\n"},
      {"system file without MailDir",
       [](ZelkSandbox& z) { z.write_sys_rc("ZelkDir=" + z.lib_dir() + "\n"); },
       "Need VESKUSRRC MailDir setting\n"},
  };
  for (const Case& c : cases) {
    ZelkSandbox z;
    z.write_mailbox(ZelkSandbox::sample_mailbox(2));
    c.setup(z);
    RunResult r = z.run({"-H"});
    std::string want = c.out;
    if (size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, z.root());
    EXPECT_EQ(want, r.out) << c.what;
    EXPECT_EQ(1, r.status) << c.what;
    EXPECT_TRUE(z.tmp_files().empty()) << c.what;
  }
}

TEST(ZelkStartup, EnvironmentStandsInForMissingKeys) {
  // A user file that names neither Home nor Mailbox leaves HOME and LOGNAME in force.
  ZelkSandbox z;
  z.write_user_rc("# nothing but a comment\n");
  RunResult r = z.run({});
  EXPECT_EQ("No mail for tester.\n", r.out);
  EXPECT_EQ(0, r.status);

  // Keys of the file win over the environment, matched without regard to case.
  ZelkSandbox k;
  k.write_user_rc("HOME=" + k.home() + "\nmailbox=other\n");
  k.set_env("HOME", k.path("not-there"));
  r = k.run({});
  EXPECT_EQ("No mail for other.\n", r.out);

  // The last line of a file needs no newline, and a CR before one is not part of it.
  ZelkSandbox n;
  n.write_user_rc("Home=" + n.home() + "\r\nMailbox=last");
  r = n.run({});
  EXPECT_EQ("No mail for last.\n", r.out);
}

TEST(ZelkStartup, HomeThatCannotBeUsed) {
  ZelkSandbox z;
  z.write_user_rc("Home=" + z.path("gone") + "\nMailbox=tester\n");
  RunResult r = z.run({});
  EXPECT_EQ(z.path("gone") + ": No such file or directory\nUsing \"/tmp\" as home.\nNo mail for tester.\n", r.out);
  EXPECT_EQ(0, r.status);

  ZelkSandbox e;
  e.write_user_rc("Home=\nMailbox=tester\n");
  r = e.run({});
  EXPECT_EQ("No home!? Using \"/tmp\" as home.\nNo mail for tester.\n", r.out);
}

TEST(ZelkStartup, NoMailForTheUser) {
  for (bool exists : {false, true}) {
    ZelkSandbox z;
    if (exists) z.write_mailbox("");
    RunResult r = z.run({});
    EXPECT_EQ("No mail for tester.\n", r.out);
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(z.tmp_files().empty());
  }
}

TEST(ZelkStartup, OptionErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-b"}, "-b \"bcc list\"\n"},
      {{"-c"}, "-c \"cc list\"\n"},
      {{"-s"}, "-s \"subject\"\n"},
      {{"-subject"}, "-s \"subject\"\n"},
      {{"-F"}, "specify filename to source\n"},
      {{"-I"}, "specify filename for init\n"},
      {{"-h"}, "-h: missing file name.\n"},
      {{"-m"}, "-m: missing mailbox name.\n"},
      {{"-f", "a", "-f", "b"}, "You can't specify more than one mailbox\n"},
      {{"-f", "a", "-u", "bob"}, "You can't specify more than one mailbox\n"},
      {{"-U"}, "You must specify a draft file to autosend\n"},
  };
  for (const Case& c : cases) {
    ZelkSandbox z;
    z.write_mailbox(ZelkSandbox::sample_mailbox(1));
    RunResult r = z.run(c.args);
    EXPECT_EQ(c.out, r.out) << c.args[0];
    EXPECT_EQ(1, r.status) << c.args[0];
  }
}

TEST(ZelkStartup, ForeignOptionsPrintUsageAndGoOn) {
  for (std::string opt : {"-v", "-C", "-t", "-T", "-2", "-verbose", "-curses", "-tool", "-x"}) {
    ZelkSandbox z;
    z.write_mailbox(ZelkSandbox::sample_mailbox(1));
    RunResult r = z.run({opt});
    char letter = opt == "-verbose" ? 'v' : opt == "-curses" ? 'C' : opt == "-tool" ? 't' : opt[1];
    EXPECT_EQ(std::string("zelk: unknown option: `") + letter + "'\n" + kUsage + kRedirect, r.out) << opt;
    EXPECT_EQ(0, r.status) << opt;
  }
}

TEST(ZelkStartup, ProgramNameComesFromTheInvocation) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  testing_support::RunOptions o;
  o.argv = {ZELK_BIN, "-v"};
  o.env = z.env();
  o.cwd = z.home();
  // argv[0] is the path the program was started by; only its last part is the name.
  RunResult r = testing_support::run_program(o);
  EXPECT_TRUE(r.out.starts_with("zelk: unknown option: `v'\n")) << r.out;
}

TEST(ZelkStartup, DebugFlagIsEchoed) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  RunResult r = z.run({"-d"});
  EXPECT_TRUE(r.out.starts_with("d flag: -d\n")) << r.out;
  r = z.run({"-debug3"});
  EXPECT_TRUE(r.out.starts_with("d flag: -d3\n")) << r.out;
}

TEST(ZelkStartup, RedirectedInputWithoutAShell) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(3));
  z.write("home/cmds", "headers\n");
  RunResult r = z.run({}, "headers\n");
  EXPECT_EQ(kRedirect, r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(z.tmp_files().empty());
  // A source file to run and leave after is the one thing that needs no terminal.
  r = z.run({"-F", "cmds"}, "headers\n");
  EXPECT_EQ(kRedirect, r.out);
  r = z.run({"-F!", "cmds"}, "headers\n");
  EXPECT_FALSE(contains(r.out, "redirect")) << r.out;
  EXPECT_FALSE(contains(r.out, "Type '?' for help")) << r.out;
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(z.tmp_files().empty());
}

TEST(ZelkStartup, NoMailInTheFolderToOpen) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // "@" stands for the sandbox root
  } cases[] = {
      {{"-i", "-f", "~/empty"}, "No mail in ~/empty.\n"},
      {{"-i", "-folder", "~/empty"}, "No mail in ~/empty.\n"},
      {{"-i", "-f"}, "No mail in &.\n"},  // -f alone is the mbox
      {{"-i", "-m", "~/empty"}, "No mail in @/home/empty.\n"},
      {{"-i", "-u", "bob"}, "No mail in @/mail/bob.\n"},
  };
  for (const Case& c : cases) {
    ZelkSandbox z;
    z.write("home/empty", "");
    z.write("home/mbox", "");
    z.write("mail/bob", "");
    // The system mailbox has mail, so a named folder is what has to hold some.
    z.write_mailbox(ZelkSandbox::sample_mailbox(2));
    RunResult r = z.run(c.args);
    std::string want = c.out;
    if (size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, z.root());
    EXPECT_EQ(want, r.out) << c.args.back();
    EXPECT_EQ(0, r.status) << c.args.back();
    EXPECT_TRUE(z.tmp_files().empty()) << c.args.back();
  }
}

TEST(ZelkStartup, ShellOptionPassesAnEmptyMailbox) {
  ZelkSandbox z;
  z.write_mailbox("");
  RunResult r = z.run({"-S", "-i"});
  EXPECT_TRUE(r.out.starts_with(kWelcome)) << r.out;
  EXPECT_FALSE(contains(r.out, "No mail"));
  EXPECT_EQ(0, r.status);
  // Leaving at the end of input removes the working copy.
  EXPECT_TRUE(z.tmp_files().empty());
}

TEST(ZelkStartup, MailboxOptionErrorsGoToStandardError) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  z.box().mkdir("home/adir");
  RunResult r = z.run({"-i", "-m", "~/adir"});
  EXPECT_EQ("\"" + z.home() + "/adir\" is a directory.\n", r.err);
  EXPECT_EQ(1, r.status);
  r = z.run({"-i", "-m", "~jim/box"});
  EXPECT_EQ("no such user: jim\n", r.err);
  EXPECT_EQ(1, r.status);
}

TEST(ZelkStartup, WelcomeLine) {
  struct Case {
    const char* quiet;  // nullptr: not set
    bool welcome;
  } cases[] = {
      {nullptr, true}, {"", false}, {"startup", false}, {"newmail,startup", false},
      {"a startup b", false}, {"startups", true}, {"newmail", true},
  };
  for (const Case& c : cases) {
    ZelkSandbox z;
    z.write_mailbox(ZelkSandbox::sample_mailbox(2));
    // An unset variable falls back to the environment, which is how this sets quiet.
    if (c.quiet) z.set_env("quiet", c.quiet);
    RunResult r = z.run({"-i", "-N"});
    EXPECT_EQ(c.welcome, r.out.starts_with(kWelcome)) << (c.quiet ? c.quiet : "(unset)") << ": " << r.out;
    EXPECT_EQ(0, r.status);
  }
}

TEST(ZelkStartup, HeadersOnlyMode) {
  ZelkSandbox z;
  std::string box = ZelkSandbox::sample_mailbox(3);
  z.write_mailbox(box);
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"-H"}, {"-headers"}, {"-H:a"}, {"-headers:a"}}) {
    RunResult r = z.run(args);
    EXPECT_FALSE(contains(r.out, "Type '?' for help")) << args[0];
    EXPECT_FALSE(contains(r.out, "redirect")) << args[0];
    EXPECT_TRUE(contains(r.out, "Subject 1")) << args[0] << ": " << r.out;
    EXPECT_TRUE(contains(r.out, "Subject 3")) << args[0];
    EXPECT_EQ(0, r.status) << args[0];
  }
  // Read-only: the mailbox is not touched and no working copy is left behind.
  EXPECT_EQ(box, z.read("mail/tester"));
  EXPECT_TRUE(z.tmp_files().empty());
}

TEST(ZelkStartup, MainLoopEndsAtEndOfInput) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  RunResult r = z.run({"-i", "-N"}, "set prompt='> '\nset lunch=soon\n2 | set found\nset\n");
  EXPECT_TRUE(contains(r.out, "lunch     \tsoon\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "found     \t2\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "prompt     \t> \n")) << r.out;
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(z.tmp_files().empty());
}

TEST(ZelkStartup, EmptyLinesAndTheNewlineVariable) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  // newline set and empty: an empty line does nothing.
  RunResult quiet = z.run({"-i", "-N"}, "set newline\n\n\n");
  EXPECT_FALSE(contains(quiet.out, "Body of message")) << quiet.out;
  // newline with a value: that line runs instead.
  RunResult listed = z.run({"-i", "-N"}, "set newline=set\n\n");
  EXPECT_TRUE(contains(listed.out, "home     \t" + z.home())) << listed.out;
  // Not set: an empty line shows the next message; an exported NEWLINE, meant for other
  // programs, runs nothing.
  z.set_env("NEWLINE", "set");
  RunResult next = z.run({"-i", "-N"}, "\n");
  EXPECT_TRUE(contains(next.out, "Body of message")) << next.out;
  EXPECT_FALSE(contains(next.out, "home     \t")) << next.out;
}

}  // namespace

namespace {

using testing_support::ZelkPty;

TEST(ZelkMainLoop, EndOfInputAtATerminal) {
  struct Case {
    const char* ignoreeof;  // nullptr: not set
    const char* after_eof;  // what the program does with ^D at the prompt
  } cases[] = {
      {nullptr, "\r\n"},                   // a newline, then quit, whatever IGNOREEOF exports
      {"", "Msg 1 of 2: \r\nMsg 1 of 2: "},  // ignored: the next prompt, on a line of its own
      {"set", "Msg 1 of 2: \r\ncmd_help     \t"},  // its value runs as a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ignoreeof ? c.ignoreeof : "(unset)");
    ZelkSandbox z;
    z.write_mailbox(ZelkSandbox::sample_mailbox(2));
    z.set_env("IGNOREEOF", "10");  // a shell user's export must not change zelk's end
    ZelkPty t(z, {"-N"});
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.wait_raw());
    if (c.ignoreeof) {
      t.send(std::string("set ignoreeof='") + c.ignoreeof + "'\r");
      ASSERT_TRUE(t.wait_for("Msg 1 of 2: ")) << t.pending();
      ASSERT_TRUE(t.wait_raw());
    }
    t.send("\x04");
    EXPECT_TRUE(t.wait_for(c.after_eof)) << t.pending();
    if (c.ignoreeof) {
      if (*c.ignoreeof) {
        ASSERT_TRUE(t.wait_for("Msg 1 of 2: ")) << t.pending();
      }
      ASSERT_TRUE(t.wait_raw());
      t.send("q\r");
    }
    EXPECT_EQ(0, t.wait_exit());
    EXPECT_TRUE(z.tmp_files().empty());
  }
}

TEST(ZelkMainLoop, PromptAtEveryPass) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(3));
  RunResult r = z.run({"-i", "-N"}, "set prompt='%F%% %m/%t> '\nset newline\n\n2\n");
  std::string first = z.spool_path() + "% 1/3> ", second = z.spool_path() + "% 2/3> ";
  // Each pass prints the prompt and then only the echo of the line read. The empty line
  // does nothing (newline set without a value); showing message 2 makes it current; the
  // end of input gives a newline before quitting.
  EXPECT_TRUE(contains(r.out, first + "set newline\n" + first + "\n" + first + "2\nMessage #2")) << r.out;
  EXPECT_TRUE(contains(r.out, "Body of message 2.\n\n" + second + "\nUpdating")) << r.out;
}

}  // namespace

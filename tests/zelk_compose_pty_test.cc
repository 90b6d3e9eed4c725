// Composing at a real terminal: the interrupt rules, the editor, and a termination that
// must not lose the letter being written.
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "gtest/gtest.h"
#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkPty;
using testing_support::ZelkSandbox;

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

const char kWarning[] = "** interrupt -- one more to kill letter **";

// A sandbox whose delivery command saves each letter's input to home/sent.
void prepare(ZelkSandbox& z) {
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  std::string rec = z.write("home/rec", "#!/bin/sh\ncat >> \"$HOME/sent\"\n");
  chmod(rec.c_str(), 0700);
  z.set_env("sendmail", rec);
  // Letters end with "." (the variable dot, from the environment): an end-of-input key
  // that reaches the terminal between two lines would be the driver's, not zelk's.
  z.set_env("dot", "");
}

// Types a line once the terminal is in the line editor's modes, and waits for its echo.
void type(ZelkPty& t, const std::string& line) {
  ASSERT_TRUE(t.wait_raw()) << t.transcript();
  t.send(line + "\r");
  ASSERT_TRUE(t.wait_for(line + "\r\n")) << t.transcript();
}

// Waits until compose mode has taken every line typed so far: an escape it does not know
// changes nothing and says so. (The terminal echoes lines typed between two reads by
// itself, and an interrupt key throws away what is not read yet.)
void sync(ZelkPty& t) {
  type(t, "~z");
  ASSERT_TRUE(t.wait_for("unknown ~ escape")) << t.transcript();
}

void key(ZelkPty& t, const char* k) {
  ASSERT_TRUE(t.wait_raw()) << t.transcript();
  t.send(k);
}

TEST(ZelkComposePty, OneInterruptWarnsAndASecondWithNoLineBetweenKillsTheLetter) {
  ZelkSandbox z;
  prepare(z);
  ZelkPty t(z, {"-N"});
  ASSERT_TRUE(t.ok());
  type(t, "mail bob");
  type(t, "line one");
  sync(t);
  key(t, "\x03");
  ASSERT_TRUE(t.wait_for(kWarning)) << t.transcript();
  // A line typed between two interrupts makes the next one a first one again.
  type(t, "line two");
  sync(t);
  key(t, "\x03");
  ASSERT_TRUE(t.wait_for(kWarning)) << t.transcript();
  key(t, "\x03");
  ASSERT_TRUE(t.wait_for("Msg 1 of 2: ")) << t.transcript();
  EXPECT_FALSE(contains(t.pending(), kWarning));
  // While a letter is written its own notices answer an interrupt, not the shell's.
  EXPECT_FALSE(contains(t.transcript(), "interrupt (rubout)")) << t.transcript();
  EXPECT_TRUE(contains(t.transcript(), "Saved unfinished letter in ~/dead.letter.")) << t.transcript();
  EXPECT_TRUE(contains(z.read("home/dead.letter"), "line one\nline two\n")) << t.transcript();
  EXPECT_FALSE(z.exists("home/sent"));

  // After the refusal of a letter without recipient compose mode still only warns.
  type(t, "mail");
  ASSERT_TRUE(t.wait_for("To: ")) << t.transcript();
  type(t, "");
  type(t, "no recipient yet");
  type(t, ".");
  ASSERT_TRUE(t.wait_for("(continue)")) << t.transcript();
  key(t, "\x03");
  ASSERT_TRUE(t.wait_for(kWarning)) << t.transcript();
  type(t, "~t bob");
  type(t, ".");
  ASSERT_TRUE(t.wait_for("Msg 1 of 2: ")) << t.transcript();
  EXPECT_TRUE(contains(z.read("home/sent"), "no recipient yet\n")) << t.transcript();
  type(t, "x");
  EXPECT_EQ(0, t.wait_exit());
}

// An interrupt at a header question is the first interrupt of the letter: the header
// stays as it was.
TEST(ZelkComposePty, AnInterruptAtAHeaderQuestionWarnsAndChangesNothing) {
  ZelkSandbox z;
  prepare(z);
  ZelkPty t(z, {"-N"});
  ASSERT_TRUE(t.ok());
  type(t, "mail -s subj bob");
  type(t, "text");
  for (const char* escape : {"~t", "~s", "~h"}) {
    type(t, escape);
    ASSERT_TRUE(t.wait_for(escape[1] == 's' ? "Subject: subj" : "To: bob")) << t.transcript();
    key(t, "\x03");
    ASSERT_TRUE(t.wait_for(kWarning)) << escape << t.transcript();
  }
  type(t, ".");
  ASSERT_TRUE(t.wait_for("Msg 1 of 2: ")) << t.transcript();
  std::string sent = z.read("home/sent");
  EXPECT_TRUE(contains(sent, "To: bob\n")) << sent;
  EXPECT_TRUE(contains(sent, "Subject: subj\n")) << sent;
  type(t, "x");
  EXPECT_EQ(0, t.wait_exit());
}

// Send mode at a terminal keeps the same rules; the killed letter ends the run.
TEST(ZelkComposePty, SendModeAtATerminalWarnsBeforeItKillsTheLetter) {
  ZelkSandbox z;
  prepare(z);
  ZelkPty t(z, {"-s", "subject", "bob"});
  ASSERT_TRUE(t.ok());
  type(t, "only line");
  sync(t);
  key(t, "\x03");
  ASSERT_TRUE(t.wait_for(kWarning)) << t.transcript();
  key(t, "\x03");
  EXPECT_EQ(1, t.wait_exit()) << t.transcript();
  EXPECT_TRUE(contains(z.read("home/dead.letter"), "only line\n")) << t.transcript();
  EXPECT_FALSE(z.exists("home/sent"));
  EXPECT_TRUE(z.tmp_files().empty());
}

TEST(ZelkComposePty, TheEditorChangesTheLetterInPlace) {
  ZelkSandbox z;
  prepare(z);
  std::string ed = z.write("home/ed.sh", "#!/bin/sh\necho \"added by the editor\" >> \"$1\"\n");
  chmod(ed.c_str(), 0700);
  z.set_env("editor", ed);
  ZelkPty t(z, {"-N"});
  ASSERT_TRUE(t.ok());
  type(t, "mail bob");
  type(t, "typed first");
  type(t, "~e");
  ASSERT_TRUE(t.wait_for("Starting \"" + ed + "\"...")) << t.transcript();
  ASSERT_TRUE(t.wait_for("(continue editing letter)")) << t.transcript();
  type(t, "typed after");
  type(t, ".");
  ASSERT_TRUE(t.wait_for("Msg 1 of 2: ")) << t.transcript();
  EXPECT_TRUE(contains(z.read("home/sent"), "\ntyped first\nadded by the editor\ntyped after\n"))
      << z.read("home/sent");

  // mail -e starts in the editor and then goes on in compose mode.
  type(t, "mail -e ann");
  ASSERT_TRUE(t.wait_for("(continue editing letter or ^D to send)")) << t.transcript();
  type(t, ".");
  ASSERT_TRUE(t.wait_for("Msg 1 of 2: ")) << t.transcript();
  EXPECT_TRUE(contains(z.read("home/sent"), "\n\nadded by the editor\n")) << z.read("home/sent");
  type(t, "x");
  EXPECT_EQ(0, t.wait_exit());
}

TEST(ZelkComposePty, ATerminationWhileComposingSavesTheUnfinishedLetter) {
  for (int sig : {SIGTERM, SIGHUP}) {
    ZelkSandbox z;
    prepare(z);
    ZelkPty t(z, {"-N"});
    ASSERT_TRUE(t.ok());
    type(t, "mail bob");
    type(t, "half a letter");
    sync(t);
    kill(t.pid(), sig);
    EXPECT_EQ(sig, t.wait_exit()) << t.transcript();
    EXPECT_TRUE(contains(t.transcript(), "Saved unfinished letter")) << t.transcript();
    EXPECT_TRUE(contains(z.read("home/dead.letter"), "half a letter\n"));
    EXPECT_FALSE(z.exists("home/sent"));
    EXPECT_TRUE(z.tmp_files().empty()) << sig;
  }
}

}  // namespace

/*
 * Raises real signals in the test process and grows, shrinks or spoils real folder files, then
 * checks flags, printed text, exit codes and what is left on disk. Cases that end the program run
 * in the child process of EXPECT_EXIT: memory changed there is lost to the parent, so evidence
 * comes back through files, namely the working copy and a file of marks that the hooks append to.
 * The first fixture resets the global state and installs the handlers; the second builds on it
 * with a loaded folder and a first check that sets the baseline for later ones.
 */
#include "mailshell/core/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "mailshell/core/glob_flags.h"
#include "mailshell/core/session.h"
#include "mailshell/core/variables.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/folders/folder_update.h"
#include "mailshell/folders/msg_table.h"
#include "platform/fs.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The blank line at the end separates this letter from a following one, so letters can be joined
// into a folder as they are.
std::string letter(int i) {
  return "From alice@example.com Tue Jan  2 10:00:00 2024\nSubject: letter " + std::to_string(i) +
         "\n\nbody " + std::to_string(i) + "\n\n";
}

// Both ends are included: letters(6, 8) gives three letters, and from > to gives an empty string.
std::string letters(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += letter(i);
  return s;
}

// Hooks run inside handlers or at exit: they leave a mark with write(2) only.
std::string marker_path;
// Appending keeps the marks in the order the hooks ran, and the file outlives a child that exits,
// so the parent can compare the whole sequence.
void mark(const char* what) {
  int fd = ::open(marker_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd < 0) return;
  ssize_t n = ::write(fd, what, std::strlen(what));
  (void)n;
  ::close(fd);
}
void mark_terminal() { mark("terminal;"); }
void mark_letter(int status) { mark(status == SIGTERM ? "letter 15;" : "letter;"); }

class SignalsTest : public ::testing::Test {
 protected:
  // Earlier state is forgotten before init_signals() installs the handlers. The hooks are replaced
  // as a whole, so a function set by one test is not called in the next.
  void SetUp() override {
    glob_flags = 0;
    debug = 0;
    reset_signal_state();
    reset_interrupt();
    clear_needs_rewrite();
    unset_variable("quiet");
    signal_hooks = SignalHooks();
    tempfile = box.write("working", letter(1));
    marker_path = box.path("marks");
    init_signals();
  }
  // Signal handling belongs to the process, not to the fixture, so these signals get their default
  // action back when a test ends.
  void TearDown() override {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_DFL);
  }
  std::string marks() const { return box.exists("marks") ? box.read("marks") : ""; }

  testing_support::Sandbox box;
};

// The rows use the system's own constants, so a table shifted by one entry would fail here; 99
// stands for a number past the table.
TEST_F(SignalsTest, NamesFollowLinuxNumbering) {
  struct Case {
    int sig;
    const char* name;
  };
  const Case cases[] = {{SIGHUP, "hangup"},
                        {SIGINT, "interrupt (rubout)"},
                        {SIGBUS, "bus error"},
                        {SIGSEGV, "segmentation violation"},
                        {SIGUSR1, "user defined signal 1"},
                        {SIGTERM, "software termination signal from kill"},
                        {SIGCHLD, "death of a child"},
                        {SIGSYS, "bad argument to system call"},
                        {SIGPWR, "power-fail restart"},
                        {99, "unknown signal"}};
  for (const Case& c : cases) EXPECT_STREQ(signal_name(c.sig), c.name) << c.sig;
}

TEST_F(SignalsTest, AnInterruptIsAFlagThatTheRunningCommandSees) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool counting;
    bool pending;
    std::string printed;
  };
  const Case cases[] = {
      {"at the prompt", DO_SHELL | IS_PIPE, false, true, "zelk: interrupt (rubout)\n"},
      {"ignored", DO_SHELL | IGN_SIGS, false, false, ""},
      {"counting loop", DO_SHELL, true, true, ""},
      {"counting loop, even while ignored", DO_SHELL | IGN_SIGS, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glob_flags = c.flags;
    reset_interrupt();
    CaptureStdout();
    {
      // The optional lets one block serve rows with and without the guard. A guard that was made
      // lives until the block closes, so both the signal and the first intr_pending() fall within
      // its lifetime.
      std::optional<CountingInterrupts> counting;
      if (c.counting) counting.emplace();
      ::raise(SIGINT);
      EXPECT_EQ(intr_pending(), c.pending);
    }
    EXPECT_EQ(GetCapturedStdout(), c.printed);
    EXPECT_EQ(ison(glob_flags, WAS_INTR), c.pending);
    // Only the prompt row prints, and it starts with IS_PIPE set, so this shows that the interrupt
    // cleared the flag.
    if (!c.printed.empty()) {
      EXPECT_TRUE(isoff(glob_flags, IS_PIPE));
    }
    reset_interrupt();
    EXPECT_FALSE(intr_pending());
    EXPECT_TRUE(isoff(glob_flags, WAS_INTR));
  }
}

TEST_F(SignalsTest, AnInterruptAbandonsTheLetterBeingWritten) {
  int abandoned = 0;
  // The hook is a plain function pointer, so its lambda can capture nothing; it reaches the local
  // count through this static pointer.
  static int* counter;
  counter = &abandoned;
  signal_hooks.letter_interrupted = [] { ++*counter; };
  glob_flags = DO_SHELL | IS_GETTING;
  CaptureStdout();
  ::raise(SIGINT);
  GetCapturedStdout();
  EXPECT_TRUE(intr_pending());
  // Asked twice on purpose: the interrupt stays pending until it is reset, yet the letter is
  // abandoned once, so the count stays at 1.
  EXPECT_TRUE(intr_pending());
  EXPECT_EQ(abandoned, 1);
  EXPECT_TRUE(isoff(glob_flags, IS_GETTING));
}

TEST_F(SignalsTest, CleanupKeepsTheWorkingCopyOnlyWhenItMayBeNeeded) {
  struct Case {
    uint32_t flags;
    int status;
    bool rewrite_pending;
    bool kept;
  };
  // IGN_SIGS keeps the copy for status 0 and SIGINT, but not for SIGTERM. The last row keeps it
  // without IGN_SIGS, through the note alone.
  const Case cases[] = {
      {0, 0, false, false},
      {IGN_SIGS, 0, false, true},
      {IGN_SIGS, SIGINT, false, true},
      {IGN_SIGS, SIGTERM, false, false},
      {0, 0, true, true},  // a failed write-back: the copy holds mail found nowhere else
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.status));
    // Written anew for each row, because an earlier row's child may have removed the file. The
    // note made inside the child needs no undoing, as it ends with that process.
    tempfile = box.write("working", letter(1));
    glob_flags = c.flags;
    EXPECT_EXIT(
        {
          note_working_copy_needed(c.rewrite_pending);
          cleanup(c.status);
        },
        ::testing::ExitedWithCode(c.status), "");
    EXPECT_EQ(box.exists("working"), c.kept);
  }
}

TEST_F(SignalsTest, TerminationExitsWithTheSignalNumberAndRemovesTheCopy) {
  signal_hooks.restore_terminal = mark_terminal;
  glob_flags = DO_SHELL;
  EXPECT_EXIT(::raise(SIGTERM), ::testing::ExitedWithCode(SIGTERM), "");
  EXPECT_FALSE(box.exists("working"));
  EXPECT_EQ(marks(), "terminal;");
}

// With IS_GETTING set, raise() returns and the program runs on; process_pending_signals() then
// passes 15 to the letter hook and exits. The order of the two marks proves this.
TEST_F(SignalsTest, TerminationWhileComposingSavesTheLetterFirst) {
  signal_hooks.unfinished_letter = mark_letter;
  glob_flags = DO_SHELL | IS_GETTING;
  EXPECT_EXIT(
      {
        ::raise(SIGTERM);
        mark("still running;");  // composing's own code must save the letter
        process_pending_signals();
      },
      ::testing::ExitedWithCode(SIGTERM), "");
  EXPECT_EQ(marks(), "still running;letter 15;");
  EXPECT_FALSE(box.exists("working"));
}

// The first process_pending_signals() must return although a termination is waiting. Leaving the
// critical section does not exit either, hence the "pending;" mark; the second call does.
TEST_F(SignalsTest, TerminationDuringARewriteWaitsForTheFolderToBeWhole) {
  glob_flags = DO_SHELL | IGN_SIGS;
  EXPECT_EXIT(
      {
        enter_critical_write();
        ::raise(SIGTERM);
        process_pending_signals();  // not yet: the folder is half written
        mark("rewrite finished;");
        leave_critical_write();
        turnoff(glob_flags, IGN_SIGS);
        if (termination_pending()) mark("pending;");
        process_pending_signals();
      },
      ::testing::ExitedWithCode(SIGTERM), "");
  EXPECT_EQ(marks(), "rewrite finished;pending;");
  EXPECT_FALSE(box.exists("working"));
}

TEST_F(SignalsTest, SignalsThatEndTheProgramOtherwise) {
  struct Case {
    const char* name;
    uint32_t flags;
    int sig;
    bool copy_needed;
    bool kept;
  };
  const Case cases[] = {
      {"interrupt during start-up", 0, SIGINT, false, false},
      {"hang-up", DO_SHELL, SIGHUP, false, false},
      {"crash", DO_SHELL, SIGSEGV, false, false},
      {"crash after a failed write-back", DO_SHELL, SIGSEGV, true, true},
      {"termination after a failed write-back", DO_SHELL, SIGTERM, true, true},
  };
  signal_hooks.restore_terminal = mark_terminal;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tempfile = box.write("working", letter(1));
    // Marks are appended, so without this the second row would read "terminal;terminal;".
    platform::remove_file(marker_path, nullptr);
    glob_flags = c.flags;
    EXPECT_EXIT(
        {
          note_working_copy_needed(c.copy_needed);
          ::raise(c.sig);
        },
        ::testing::ExitedWithCode(c.sig), "");
    EXPECT_EQ(box.exists("working"), c.kept);
    EXPECT_EQ(marks(), "terminal;");
  }
}

// The new-mail check on a real folder, loaded as the folder command loads it.
class NewMailTest : public SignalsTest {
 protected:
  // The base runs first because it clears the hooks and points tempfile at a file holding a
  // letter; both are then set anew. The summary starts with nine filler characters that the notice
  // must drop: index 5 gives "123456789summary 6", shown as " summary 6".
  void SetUp() override {
    SignalsTest::SetUp();
    box.mkdir("spool");
    spool_path = box.path("spool/user");
    tempfile = box.path("working");
    signal_hooks.summary_line = [](int n) { return "123456789summary " + std::to_string(n + 1); };
  }
  // The working copy's stream is closed and its pointer cleared before the base fixture finishes,
  // so the next test does not inherit a closed stream.
  void TearDown() override {
    if (tempfp) std::fclose(tempfp);
    tempfp = nullptr;
    clear_msg_table();
    SignalsTest::TearDown();
  }
  // The path must lie below the sandbox root, since the root and its slash are cut off to get the
  // relative name that box.write takes.
  void open_folder(const std::string& path, const std::string& text) {
    box.write(path.substr(box.root().size() + 1), text);
    cur_folder = path;
    clear_msg_table();
    platform::write_file(tempfile, "", nullptr);
    ASSERT_EQ(load_folder(path, MODE_LOAD, static_cast<MsgList*>(nullptr)), 1);
    folder_size_seen = platform::stat_or_missing(path).size;
    // Counts the loaded letters as already announced, so a later notice starts with the first
    // appended one.
    newest_msg = msg_cnt;
    current_msg = 0;
    CaptureStdout();
    // This check records the system mailbox's size, and its output is dropped, so what a test sees
    // afterwards comes from its own changes.
    check_new_mail();
    GetCapturedStdout();
  }
  void append(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  std::string check(int* result) {
    CaptureStdout();
    *result = check_new_mail();
    return GetCapturedStdout();
  }
};

TEST_F(NewMailTest, ArrivingMailIsLoadedAndAnnounced) {
  struct Case {
    const char* quiet;
    int first, last;
    std::string notice;
  };
  // The word in "quiet" matches in either case and inside a comma list, but only whole: "newmails"
  // silences nothing. Silenced mail is still loaded, so the count rises to 6 or 8 in every row.
  const Case cases[] = {
      {nullptr, 6, 6, "New mail (#6)  summary 6\n"},
      {nullptr, 6, 8, "New mail (#6 thru #8)\n summary 6\n summary 7\n summary 8\n"},
      {"Newmail", 6, 8, ""},
      {"fkeys,newmail", 6, 6, ""},
      {"newmails", 6, 6, "New mail (#6)  summary 6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    unset_variable("quiet");
    if (c.quiet) set_variable("quiet", std::string(c.quiet));
    open_folder(spool_path, letters(1, 5));
    append(spool_path, letters(c.first, c.last));
    int r;
    EXPECT_EQ(check(&r), c.notice);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(msg_cnt, c.last);
    EXPECT_EQ(newest_msg, c.last);
    EXPECT_TRUE(ison(glob_flags, NEW_MAIL));
    EXPECT_EQ(check(&r), "");
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(isoff(glob_flags, NEW_MAIL));
  }
}

TEST_F(NewMailTest, ALongNoticeIsCutBeforeItGrowsTooLong) {
  signal_hooks.summary_line = [](int n) {
    return "123456789" + std::string(40, 'x') + std::to_string(n + 1);
  };
  open_folder(spool_path, letters(1, 2));
  // Uncut, the 38 summary lines would take 7 * 43 + 31 * 44 = 1665 characters, far past the limit
  // tested below; all 38 letters must be loaded even so.
  append(spool_path, letters(3, 40));
  int r;
  std::string out = check(&r);
  EXPECT_EQ(out.rfind("New mail (#3 thru #40)\n", 0), 0u) << out;
  // A shorter text would make the unsigned size() - 4 wrap around and substr throw, so the test
  // stops here first.
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out.substr(out.size() - 4), "...\n");
  EXPECT_LT(out.size() - 4, 507u);
  EXPECT_EQ(msg_cnt, 40);
}

TEST_F(NewMailTest, MailForTheSystemMailboxIsToldOnceWhileAnotherFolderIsOpen) {
  // The mailbox has to exist before open_folder() makes its baseline check; only the third letter
  // then counts as new.
  box.write("spool/user", letters(1, 2));
  open_folder(box.path("folder"), letters(1, 3));
  append(spool_path, letter(3));
  int r;
  EXPECT_EQ(check(&r), "You have new mail in your system mailbox.\n");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(check(&r), "");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(msg_cnt, 3);
}

TEST_F(NewMailTest, ASystemMailboxThatShrankIsReadAgain) {
  signal_hooks.print_folder_status = [] { std::fputs("[status line]\n", stdout); };
  open_folder(spool_path, letters(1, 5));
  // The mark shows that the table is rebuilt: if the old entry for message 0 survived the reload,
  // DELETE would still be set.
  msg[0].m_flags |= DELETE;
  box.write("spool/user", letters(7, 8));
  int r;
  // Fewer messages than were announced: the folder's status line instead of a notice.
  EXPECT_EQ(check(&r), "Someone changed \"" + spool_path + "\"!  Reinitializing...\n[status line]\n");
  EXPECT_EQ(newest_msg, 2);
  ASSERT_EQ(msg_cnt, 2);
  EXPECT_TRUE(isoff(msg[0].m_flags, DELETE));
  EXPECT_EQ(box.read("working"), letters(7, 8));
  // Message indexes start at 0, so index 1 is the second letter of the rewritten mailbox.
  EXPECT_STREQ(find_header(1, "subject"), "letter 8");
}

TEST_F(NewMailTest, GarbageAppendedToTheFolderIsReportedNotLoaded) {
  open_folder(spool_path, letters(1, 2));
  // The added text has no "From " line to start a message, so the folder grows while the message
  // count must stay at 2.
  append(spool_path, "this is no letter\n");
  int r;
  EXPECT_EQ(check(&r), "Can't load new mail: \"" + spool_path + "\" may be corrupted!\n");
  EXPECT_EQ(msg_cnt, 2);
  EXPECT_TRUE(ison(glob_flags, DO_UPDATE));
}

}  // namespace
}  // namespace zelk

/*
 * Checks what signals do to the program by raising real ones in the test process. The fixture
 * clears the shared state, puts a working copy on disk and installs the handlers; a test then sets
 * glob_flags to say what the program is busy with and raises a signal. Where the program goes on,
 * the flags and intr_pending() are read directly. Where it ends, the code runs in the child
 * process of EXPECT_EXIT, so the parent can judge only by the exit status and by files: the
 * working copy and the marks.
 */
#include "mailshell/base/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/folders/folder_update.h"
#include "mailshell/base/msg_table.h"
#include "platform/fs.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A whole letter in mailbox form: the "From " line, one header, an empty line, the body and a
// closing empty line. The number shows in both subject and body.
std::string letter(int i) {
  return "From alice@example.com Tue Jan  2 10:00:00 2024\nSubject: letter " + std::to_string(i) +
         "\n\nbody " + std::to_string(i) + "\n\n";
}

// Hooks run inside handlers or at exit: they leave a mark with write(2) only.
std::string marker_path;
// Appending keeps marks in the order they were made, even from a child process whose memory the
// parent can't see. A failed open leaves no mark, which then shows up as a mismatch in marks().
void mark(const char* what) {
  int fd = ::open(marker_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd < 0) return;
  ssize_t n = ::write(fd, what, std::strlen(what));
  (void)n;
  ::close(fd);
}
// The text depends on the status, so a test that expects "letter 15;" also checks which number the
// hook was given.
void mark_letter(int status) { mark(status == SIGTERM ? "letter 15;" : "letter;"); }

class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glob_flags = 0;
    debug = 0;
    reset_signal_state();
    reset_interrupt();
    clear_needs_rewrite();
    unset_variable("quiet");
    // Drops hooks set by an earlier test; one of them counts through a pointer to a local variable
    // that is gone once its test returns.
    signal_hooks = SignalHooks();
    use_working_copy(box.write("working", letter(1)));
    marker_path = box.path("marks");
    init_signals();
  }
  void TearDown() override {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_DFL);
  }
  // As start-up names it: the string for the program, the note for the handlers.
  static void use_working_copy(const std::string& path) {
    tempfile = path;
    note_working_copy(path);
  }
  // With no marks file yet, the answer is an empty string, the same as for no marks made.
  std::string marks() const { return box.exists("marks") ? box.read("marks") : ""; }

  testing_support::Sandbox box;
};

TEST_F(SignalsTest, NamesFollowLinuxNumbering) {
  struct Case {
    int sig;
    const char* name;
  };
  // 99 lies above the signal numbers Linux uses, so it reaches the fallback name.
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
  // DO_SHELL is set throughout, since without it an interrupt ends the program. IGN_SIGS alone
  // swallows the signal, but a live CountingInterrupts outweighs it and records the interrupt
  // without printing.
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
      // Optional, so that the object exists only in the cases that ask for it and is gone at the
      // end of the block, before the next case.
      std::optional<CountingInterrupts> counting;
      if (c.counting) counting.emplace();
      ::raise(SIGINT);
      // raise() returns only after the handler has run in this thread, so the result can be
      // checked without waiting.
      EXPECT_EQ(intr_pending(), c.pending);
    }
    EXPECT_EQ(GetCapturedStdout(), c.printed);
    // Read after intr_pending() has been called, so this does not show whether the handler or that
    // call sets the flag.
    EXPECT_EQ(ison(glob_flags, WAS_INTR), c.pending);
    // Only the prompt case starts with IS_PIPE set; elsewhere the check would prove nothing.
    if (!c.printed.empty()) {
      EXPECT_TRUE(isoff(glob_flags, IS_PIPE));
    }
    reset_interrupt();
    EXPECT_FALSE(intr_pending());
    EXPECT_TRUE(isoff(glob_flags, WAS_INTR));
  }
}

TEST_F(SignalsTest, TheSignalLineNamesTheProgramAsStartUpNamedIt) {
  note_program_name("mymail");
  glob_flags = DO_SHELL;
  CaptureStdout();
  ::raise(SIGINT);
  EXPECT_EQ(GetCapturedStdout(), "mymail: interrupt (rubout)\n");
  EXPECT_TRUE(intr_pending());
}

TEST_F(SignalsTest, TheHandlerRemovesTheWorkingCopyNamedLast) {
  const std::string first = box.write("first", letter(1));
  const std::string second = box.write("second", letter(2));
  use_working_copy(first);
  use_working_copy(second);
  // Back to the file SetUp wrote. The handler must follow the latest name and leave the two
  // earlier files alone.
  use_working_copy(box.path("working"));
  glob_flags = DO_SHELL;
  // ExitedWithCode wants a normal exit with status 15; a process killed by an unhandled SIGTERM
  // would not match.
  EXPECT_EXIT(::raise(SIGTERM), ::testing::ExitedWithCode(SIGTERM), "");
  EXPECT_FALSE(box.exists("working"));
  EXPECT_TRUE(box.exists("first"));
  EXPECT_TRUE(box.exists("second"));
}

TEST_F(SignalsTest, AnInterruptAbandonsTheLetterBeingWritten) {
  int abandoned = 0;
  // Being static, the pointer can be used by the hook without a capture.
  static int* counter;
  counter = &abandoned;
  signal_hooks.letter_interrupted = [] { ++*counter; };
  glob_flags = DO_SHELL | IS_GETTING;
  CaptureStdout();
  ::raise(SIGINT);
  GetCapturedStdout();
  EXPECT_TRUE(intr_pending());
  // Asked a second time on purpose: the hook must run once for the interrupt, not at each
  // question, so the count stays 1.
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
  // IGN_SIGS keeps the copy for status 0 and SIGINT but not for SIGTERM; a pending rewrite keeps
  // it even with no flags set.
  const Case cases[] = {
      {0, 0, false, false},
      {IGN_SIGS, 0, false, true},
      {IGN_SIGS, SIGINT, false, true},
      {IGN_SIGS, SIGTERM, false, false},
      {0, 0, true, true},  // a failed write-back: the copy holds mail found nowhere else
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.status));
    // Written anew for each case, since the one before may have removed it.
    use_working_copy(box.write("working", letter(1)));
    glob_flags = c.flags;
    // The note is made in the child, so it can't carry over into the next case.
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
  glob_flags = DO_SHELL;
  EXPECT_EXIT(::raise(SIGTERM), ::testing::ExitedWithCode(SIGTERM), "");
  EXPECT_FALSE(box.exists("working"));
}

// With IS_GETTING set, SIGTERM is only remembered: raise() returns and the first mark is made.
// process_pending_signals() then calls the hook with 15 and exits.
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
  // Had the first process_pending_signals() ended the program, there would be no marks. "pending;"
  // shows that the signal outlasted the critical write.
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
  // The exit status is the signal's own number even for a crash. The copy survives only in the two
  // cases that note it as needed.
  const Case cases[] = {
      {"interrupt during start-up", 0, SIGINT, false, false},
      {"hang-up", DO_SHELL, SIGHUP, false, false},
      {"user signal", DO_SHELL, SIGUSR1, false, false},
      {"alarm", DO_SHELL, SIGALRM, false, false},
      {"file size limit", DO_SHELL, SIGXFSZ, false, false},
      {"crash", DO_SHELL, SIGSEGV, false, false},
      {"crash after a failed write-back", DO_SHELL, SIGSEGV, true, true},
      {"termination after a failed write-back", DO_SHELL, SIGTERM, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_working_copy(box.write("working", letter(1)));
    platform::remove_file(marker_path, nullptr);
    glob_flags = c.flags;
    EXPECT_EXIT(
        {
          note_working_copy_needed(c.copy_needed);
          ::raise(c.sig);
        },
        ::testing::ExitedWithCode(c.sig), "");
    EXPECT_EQ(box.exists("working"), c.kept);
    }
}

}  // namespace
}  // namespace zelk

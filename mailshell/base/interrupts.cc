#include "mailshell/base/interrupts.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "platform/fs.h"
#include "platform/terminal.h"
#include "platform/signal_wakeup.h"
#include "platform/signals.h"

namespace zelk {

SignalHooks signal_hooks;

namespace {

volatile sig_atomic_t intr_flag = 0;
volatile sig_atomic_t intr_seen = 0;
volatile sig_atomic_t counting = 0;
volatile sig_atomic_t critical = 0;
volatile sig_atomic_t term_signal = 0;  // a termination waiting for a safe point
volatile sig_atomic_t letter_speaks = 0;  // see note_letter_started
// Mirrors folder_needs_rewrite() for the handlers, which may not call into the folder code.
volatile sig_atomic_t keep_copy = 0;

// Text that a handler may read while the main code replaces it: the new text goes into
// the buffer the handler is not pointed at and is then published with one store, so a
// handler never sees half of a path.
class HandlerText {
 public:
  static_assert(std::atomic<const char*>::is_always_lock_free);
  /// Text too long to hold is kept as none: a path cut short would name another file.
  void set(const std::string& text) {
    char* next = shown_.load() == buf_[0] ? buf_[1] : buf_[0];
    const bool fits = text.size() < kSize;
    next[0] = '\0';
    if (fits) std::memcpy(next, text.c_str(), text.size() + 1);
    shown_.store(next);
  }
  void clear() { set(""); }
  /// Async-signal-safe; "" when none was set.
  const char* get() const { return shown_.load(); }

 private:
  static constexpr size_t kSize = 4096;
  char buf_[2][kSize] = {};
  std::atomic<const char*> shown_{buf_[0]};
};

HandlerText folder_file;   // note_folder_file's path
HandlerText working_copy;  // tempfile, as start-up named it
HandlerText program_name;  // prog_name

// Indexed by the Linux signal number; the texts are the traditional ones.
const char* const kSignalNames[] = {
    "no error",
    "hangup",
    "interrupt (rubout)",
    "quit (ASCII FS)",
    "illegal instruction (not reset when caught)",
    "trace trap (not reset when caught)",
    "IOT instruction",
    "bus error",
    "floating point exception",
    "kill (cannot be caught or ignored)",
    "user defined signal 1",
    "segmentation violation",
    "user defined signal 2",
    "write on a pipe with no one to read it",
    "alarm clock",
    "software termination signal from kill",
    "stack fault",
    "death of a child",
    "continue after stop",
    "stop (cannot be caught or ignored)",
};

void put(const char* s) { platform::handler_write(1, s); }

void put_int(int v) {
  char buf[16];
  int i = sizeof buf - 1;
  buf[i] = '\0';
  unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    buf[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u && i > 1);
  if (v < 0) buf[--i] = '-';
  put(buf + i);
}

void put_signal_line(int sig) {
  if (line_has_text) {
    put("\n");
    line_has_text = 0;
  }
  const char* name = program_name.get();
  put(name[0] ? name : "zelk");
  put(": ");
  put(signal_name(sig));
  put("\n");
}

// Every signal whose default action would end the program without cleanup, but the
// interrupt and the crashes.
constexpr int kTerminations[] = {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                 SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU, SIGXFSZ};

bool is_termination(int sig) {
  for (int t : kTerminations)
    if (sig == t) return true;
  return false;
}

// Only async-signal-safe calls: the orderly exit for when nothing needs the program's
// own machinery (no letter being written, no folder half rewritten).
[[noreturn]] void quick_exit_from_handler(int sig, bool keep) {
  platform::restore_terminal();
  const char* folder = folder_file.get();
  if (!keep && !keep_copy && folder[0] && platform::handler_path_missing(folder)) keep = true;
  const char* copy = working_copy.get();
  if (!keep && !keep_copy && copy[0]) platform::handler_remove(copy);
  platform::handler_exit(sig);
}

void on_signal(int sig) {
  int saved_errno = errno;
  // A listing's interrupt is the counting handler's: it reports itself in its own words.
  if (debug >= 1 && !(sig == SIGINT && counting)) {
    put("Caught signal: ");
    put_int(sig);
    put("\n");
  }
  if (sig == SIGINT && counting) {
    turnon(glob_flags, WAS_INTR);
    intr_flag = 1;
    platform::signal_wakeup_notify();
    if (debug >= 1) {
      put("interrupt() caught: ");
      put_int(sig);
      put("\n");
    }
    errno = saved_errno;
    return;
  }
  if (!is_termination(sig) && ison(glob_flags, IGN_SIGS)) {
    errno = saved_errno;
    return;
  }
  if (!(letter_speaks && (sig == SIGINT || sig == SIGTERM))) put_signal_line(sig);
  turnoff(glob_flags, IS_PIPE);
  if (is_termination(sig)) {
    if (ison(glob_flags, IS_GETTING) || critical) {
      term_signal = sig;
      platform::signal_wakeup_notify();
    } else {
      quick_exit_from_handler(sig, false);
    }
  } else if (ison(glob_flags, DO_SHELL | IS_GETTING)) {
    // A letter being written has rules of its own, in send mode as in the shell.
    turnon(glob_flags, WAS_INTR);
    intr_flag = 1;
    intr_seen = 0;
    platform::signal_wakeup_notify();
  } else {
    put("exiting\n");
    quick_exit_from_handler(sig, ison(glob_flags, IGN_SIGS));
  }
  errno = saved_errno;
}

void on_fatal(int sig) {
  put_signal_line(sig);
  // A crash in the middle of a rewrite leaves the working copy as the only whole copy.
  quick_exit_from_handler(sig, critical != 0);
}

}  // namespace

const char* signal_name(int sig) {
  if (sig >= 0 && sig < static_cast<int>(sizeof kSignalNames / sizeof kSignalNames[0]))
    return kSignalNames[sig];
  if (sig == SIGPWR) return "power-fail restart";
  if (sig == SIGSYS) return "bad argument to system call";
  return "unknown signal";
}

void init_signals() {
  platform::signal_wakeup_init();
  platform::catch_signal(SIGINT, on_signal);
  for (int sig : kTerminations) platform::catch_signal(sig, on_signal);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP})
    platform::catch_signal(sig, on_fatal);
}

void ignore_broken_pipe() { platform::ignore_signal(SIGPIPE); }

bool intr_pending() {
  if (!intr_flag) return false;
  turnon(glob_flags, WAS_INTR);
  if (!intr_seen) {
    intr_seen = 1;
    if (signal_hooks.discard_macro_input) signal_hooks.discard_macro_input();
    if (ison(glob_flags, IS_GETTING) && ison(glob_flags, DO_SHELL) && !counting) {
      turnoff(glob_flags, IS_GETTING);
      if (signal_hooks.letter_interrupted) signal_hooks.letter_interrupted();
    }
  }
  return true;
}

void reset_interrupt() {
  intr_flag = 0;
  intr_seen = 0;
  turnoff(glob_flags, WAS_INTR);
}

CountingInterrupts::CountingInterrupts() : was_counting_(counting != 0) { counting = 1; }

CountingInterrupts::~CountingInterrupts() {
  counting = was_counting_ ? 1 : 0;
  if (intr_flag && signal_hooks.discard_macro_input) signal_hooks.discard_macro_input();
}

void enter_critical_write() { critical = 1; }

void leave_critical_write() { critical = 0; }

void note_working_copy_needed(bool needed) { keep_copy = needed ? 1 : 0; }

void note_folder_file(const std::string& path) { folder_file.set(path); }

void note_working_copy(const std::string& path) { working_copy.set(path); }

void note_program_name(const std::string& name) { program_name.set(name); }

bool termination_pending() { return term_signal != 0; }

void note_letter_started(bool started) { letter_speaks = started ? 1 : 0; }

void process_pending_signals() {
  if (critical || !term_signal) return;
  int sig = term_signal;
  term_signal = 0;
  cleanup(sig);
}

void cleanup(int status) {
  const bool rewrite_pending =
      (signal_hooks.working_copy_only_copy && signal_hooks.working_copy_only_copy()) || keep_copy;
  const bool keep = (ison(glob_flags, IGN_SIGS) && !is_termination(status)) ||
                    rewrite_pending || critical;
  if (ison(glob_flags, IS_GETTING)) {
    turnoff(glob_flags, IS_GETTING);
    if (signal_hooks.unfinished_letter) signal_hooks.unfinished_letter(status);
  }
  if (tempfp) {
    std::fclose(tempfp);
    tempfp = nullptr;
  }
  if (!keep && !tempfile.empty()) {
    if (!platform::remove_file(tempfile, nullptr) && errno != ENOENT && status == 0)
      error("%s", tempfile.c_str());
  }
  if (rewrite_pending) print("ALL mail left in %s\n", tempfile.c_str());
  platform::restore_terminal();
  std::fflush(nullptr);
  std::exit(status);
}

void reset_signal_state() {
  intr_flag = 0;
  intr_seen = 0;
  counting = 0;
  critical = 0;
  term_signal = 0;
  keep_copy = 0;
  letter_speaks = 0;
  folder_file.clear();
  working_copy.clear();
  program_name.clear();
}

}  // namespace zelk

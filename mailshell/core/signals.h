#ifndef MAILSHELL_CORE_SIGNALS_H_
#define MAILSHELL_CORE_SIGNALS_H_

#include <string>

/// Interrupts, the termination and fatal signals, the orderly exit (cleanup) and the
/// new-mail check that the main loop runs before every prompt.
///
/// There is no jump back to the main loop: an interrupt sets WAS_INTR in glob_flags
/// (and a flag that intr_pending() folds in). Reads and long loops test intr_pending();
/// the running command then returns -1 and the line unwinds to the main loop, which
/// calls reset_interrupt() at the top of every pass.
namespace zelk {

/// The text of a signal (Linux numbering); "unknown signal" past the table.
const char* signal_name(int sig);

/// Installs the handlers: interrupt, termination and hang-up, and the fatal signals
/// (which restore the terminal and exit with the signal number). Start-up calls it once.
void init_signals();

/// A reader of zelk's output that goes away must not kill it half-way through a folder
/// update: the broken pipe becomes a write error. Programs zelk starts get the default back.
void ignore_broken_pipe();

/// True when an interrupt arrived since the last reset_interrupt (also sets WAS_INTR).
bool intr_pending();
void reset_interrupt();

/// Commands that walk many messages (sorting, listings, printing, searching) hold one
/// of these while they run: an interrupt then only sets WAS_INTR (and is counted, and
/// reported at debug level 1) and the loop tests intr_pending() to stop early.
class CountingInterrupts {
 public:
  CountingInterrupts();
  ~CountingInterrupts();
  CountingInterrupts(const CountingInterrupts&) = delete;
  CountingInterrupts& operator=(const CountingInterrupts&) = delete;

 private:
  bool was_counting_;
};

/// Does what a signal asked for that cannot be done inside a handler: the termination
/// of a program that was composing a letter or writing a folder back. Called at the
/// safe points: the main loop before each prompt, line input when a read was
/// interrupted, and the end of every folder update.
void process_pending_signals();
/// True while a termination waits for process_pending_signals.
bool termination_pending();

/// The orderly exit: keeps the working copy while IGN_SIGS is set (unless terminated)
/// and always while a failed write-back left the folder incomplete; lets composing
/// deal with an unfinished letter; removes the working copy otherwise; exits.
[[noreturn]] void cleanup(int status);

/// Set around the part of an update that rewrites the folder: a termination that
/// arrives meanwhile waits until the folder is complete.
void enter_critical_write();
void leave_critical_write();
/// The folder code tells whether the working copy holds mail found nowhere else, so
/// that even a handler's quick exit keeps it.
void note_working_copy_needed(bool needed);
/// The folder file whose disappearance makes the working copy the only copy of the mail
/// ("" for none); the handlers look at it before they remove the copy.
void note_folder_file(const std::string& path);

/// Services of other modules that signal handling calls; each owner installs its own
/// at start-up. A missing one is skipped.
struct SignalHooks {
  /// Puts the terminal back into its normal mode; must be async-signal-safe.
  void (*restore_terminal)() = nullptr;
  /// Throws away key-macro input not yet read.
  void (*discard_macro_input)() = nullptr;
  /// Composing: the program ends with `status` while a letter is written (IS_GETTING
  /// already cleared); saves it as dead letter or however composing decides.
  void (*unfinished_letter)(int status) = nullptr;
  /// Composing: an interrupt abandoned the letter (the wrap column is reset here).
  void (*letter_interrupted)() = nullptr;
  /// The header summary line of message n (the whole line, as a listing shows it).
  std::string (*summary_line)(int n) = nullptr;
  /// The folder status line that is printed when messages went missing.
  void (*print_folder_status)() = nullptr;
};
extern SignalHooks signal_hooks;

/// The new-mail check before every prompt: loads what arrived in the open folder and
/// announces it, and tells about mail in the system mailbox while another folder is
/// open. Returns -1 when the system mailbox notice was printed, else 1 when the open
/// folder changed and 0 when it did not.
int check_new_mail();

/// What load_new_mail found.
enum NewMailResult { kNoChange = 0, kChanged = 1, kNewMessages = 2 };

/// The reload step of the check, for a folder whose size was seen to change: reads a
/// shrunken system mailbox again from the start, loads the new messages and gives the
/// notice. kNewMessages when messages were announced (update asks before going on).
NewMailResult load_new_mail();

/// The notice of messages newest_msg .. msg_cnt-1; "quiet" holding "newmail" silences it.
void new_mail_notice();

/// The system mailbox size at the last check (-1 before the first). The update sets
/// it after a write-back so that its own change is not taken for arrived mail.
extern int64_t recorded_spool_size;

/// Test support: forgets pending signals, the critical section and the recorded size.
void reset_signal_state();

}  // namespace zelk

#endif  // MAILSHELL_CORE_SIGNALS_H_

#ifndef MAILSHELL_BASE_INTERRUPTS_H_
#define MAILSHELL_BASE_INTERRUPTS_H_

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

/// From the creation of a letter's file to the letter's end an interrupt or a
/// termination is the letter's to answer (its warning, or the dead letter): the shell's
/// line naming the signal is left out then.
void note_letter_started(bool started);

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
/// The working copy (tempfile) and the program's name (prog_name) as the handlers remove
/// and print them: they may read no std::string, so start-up hands over each one here
/// where it sets it.
void note_working_copy(const std::string& path);
void note_program_name(const std::string& name);

/// Services of higher layers that signal handling calls; start-up installs them. A
/// missing one is skipped.
struct SignalHooks {
  /// Throws away key-macro input not yet read.
  void (*discard_macro_input)() = nullptr;
  /// Composing: the program ends with `status` while a letter is written (IS_GETTING
  /// already cleared); saves it as dead letter or however composing decides.
  void (*unfinished_letter)(int status) = nullptr;
  /// Composing: an interrupt abandoned the letter (the wrap column is reset here).
  void (*letter_interrupted)() = nullptr;
  /// Folders: true while the working copy holds mail found nowhere else (a failed
  /// write-back, or the folder file gone), so that the exit keeps it.
  bool (*working_copy_only_copy)() = nullptr;
};
extern SignalHooks signal_hooks;

/// Test support: forgets pending signals and the critical section.
void reset_signal_state();

}  // namespace zelk

#endif  // MAILSHELL_BASE_INTERRUPTS_H_

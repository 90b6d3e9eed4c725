#ifndef MAILSHELL_TERMINAL_MACROS_H_
#define MAILSHELL_TERMINAL_MACROS_H_

#include <cstddef>
#include <string>

/// Text that the line editor reads as if it were typed, ahead of the keyboard: the
/// values of key maps, a word carried over when a compose line wraps, text handed over
/// by commands (eval -m). Texts wait on a stack, newest first; each remembers the macro
/// mode bits of glob_flags it was pushed under, which come back when it is on top again.
namespace zelk {

/// Pushes past this depth fail as memory running out would: a macro whose value types
/// its own key and more would otherwise grow the stack until the machine gave out.
inline constexpr size_t kMaxMacroDepth = 1000;

/// A copy of text becomes the newest macro text. 0, or -1 (reported) when it is lost.
int push_macro_text(const std::string& text);
/// A copy of text is read after everything already pending. 0 or -1 as above.
int queue_macro_text(const std::string& text);
/// Drops every macro text (the parked ones of a getstr step too) and the macro mode
/// bits. True when something was dropped.
bool flush_macros();
/// flush_macros for the callers that do not care what was dropped (interrupts, failed
/// commands).
void discard_macro_input();
/// True while some macro text has characters left.
bool macro_pending();
/// True while a key map's or a command's macro text is being read: the line editor then
/// uses no key map.
bool reading_macro();

/// The next input character: pending macro text first, then read_key (skipping 0).
int next_input_char();
/// Gives one character back: into the newest macro text once it has been read from,
/// else to the keyboard.
void unread_input_char(int c);

/// The bracketed getstr and getline of a macro text: parks the macro texts, reads a line
/// from the user, and pushes it back (with a newline for getline) to be taken literally.
/// 1 when done; the editor's negative result when the line was abandoned, -1 when a step
/// is already running.
int macro_input_step(bool with_newline);

}  // namespace zelk

#endif  // MAILSHELL_TERMINAL_MACROS_H_

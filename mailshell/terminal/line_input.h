#ifndef MAILSHELL_TERMINAL_LINE_INPUT_H_
#define MAILSHELL_TERMINAL_LINE_INPUT_H_

#include <csignal>
#include <string>

/// zelk's line editor: every interactive line (commands, compose lines, answers, header
/// values) is read key by key through edit_line, which echoes and edits it.
namespace zelk {

/// The editing characters, process-wide; init_terminal_input fills them.
struct EditChars {
  int eof = 26;      // control-Z
  int erase = 8;     // backspace
  int kill = 21;     // control-U
  int werase = 23;   // control-W
  int reprint = 18;  // control-R
  int lnext = 22;    // control-V
};
extern EditChars edit_chars;

/// Non-zero while edit_line waits with typed text on the screen line, so that a message
/// printed from a signal handler starts a line of its own instead of running on.
extern volatile std::sig_atomic_t line_has_text;

/// A program run from zelk and killed by the interrupt key leaves the terminal's "^C"
/// echo where the next prompt would go; moves to a fresh line then, when the terminal
/// echoes it. status is the program's exit status (128 + signal).
void end_interrupted_child_line(int status);

/// Takes the editing characters from the terminal's settings when standard input is
/// one (escape kills a line there by default), the defaults otherwise.
void init_terminal_input();

/// The pending key, else one byte from standard input (raw while a terminal); CR comes
/// back as LF; -1 at end of input or after an interrupt.
int read_key();

/// Where the editor's characters come from: pending macro text first, then read_key.
/// Key maps and macros put text in front through push_macro_text.
int next_input_char();
/// Gives one character back: to the macro text while there is some, else as the key.
void unread_input_char(int c);
/// Puts text in front of the keyboard to be read as typed.
void push_macro_text(const std::string& text);
/// Drops any pending macro text (after a failed command).
void discard_macro_input();
/// True while characters come from macro text.
bool reading_macro();

/// Services of later modules that the editor offers keys to; installed by their owners.
struct LineHooks {
  /// Offers a key to the key-map matcher of the map in use; true when it took the key.
  bool (*key_map)(int c, bool compose) = nullptr;
  /// File-name completion on line[0, *count) (list: only list the choices).
  int (*complete)(std::string* line, size_t* count, bool list) = nullptr;
  /// A "[" command read from macro text: 0 go on, 1 print the line again and go on,
  /// negative: abandon the line with that result.
  int (*macro_command)() = nullptr;
  /// True when c begins a key of the map in use.
  bool (*starts_key)(int c, bool compose) = nullptr;
};
extern LineHooks line_hooks;

/// Reads one line into *buf; its first `start` characters are already typed. At most
/// `size` characters are kept. Returns the line's length, or -1 at end of input, after
/// an interrupt, or when a macro step abandoned the line.
int edit_line(std::string* buf, size_t size, size_t start);

/// Removes the last character of buf[0, *count) from the screen and the count.
void erase_char(std::string* buf, size_t* count);

/// While composing, breaks the line at the wrap column and carries the last word over
/// to the next line. Returns 1 when the line was broken.
int wrap_line(std::string* buf, size_t* count);

/// How a control character is shown: "^" and a letter.
std::string ctrl_display(int c);

}  // namespace zelk

#endif  // MAILSHELL_TERMINAL_LINE_INPUT_H_

#ifndef MAILSHELL_TERMINAL_LINE_INPUT_H_
#define MAILSHELL_TERMINAL_LINE_INPUT_H_

#include <csignal>
#include <string>

#include "mailshell/terminal/macros.h"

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



/// Takes the editing characters from the terminal's settings when standard input is
/// one (escape kills a line there by default), the defaults otherwise.
void init_terminal_input();

/// The pending key, else one byte from standard input (raw while a terminal); CR comes
/// back as LF; -1 at end of input or after an interrupt.
int read_key();

/// Gives a key back to the keyboard: the next read_key returns it.
void unread_key(int c);

/// Reads one line into *buf; its first `start` characters are already typed. At most
/// `size` characters are kept. Returns the line's length, or -1 at end of input, after
/// an interrupt, or when a macro step abandoned the line.
int edit_line(std::string* buf, size_t size, size_t start);
/// The same, for lines that must run whole or not at all: a line from a file or pipe
/// that does not fit is read to its end (continued lines too) and *refused is set; at
/// a terminal the bell rings for each further key as always.
int edit_line(std::string* buf, size_t size, size_t start, bool* refused);

/// Removes the last character of buf[0, *count) from the screen and the count.
void erase_char(std::string* buf, size_t* count);

/// While composing, breaks the line at the wrap column and carries the last word over
/// to the next line. Returns 1 when the line was broken.
int wrap_line(std::string* buf, size_t* count);

/// How a control character is shown: "^" and a letter.
std::string ctrl_display(int c);

}  // namespace zelk

#endif  // MAILSHELL_TERMINAL_LINE_INPUT_H_

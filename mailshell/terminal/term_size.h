#ifndef MAILSHELL_TERMINAL_TERM_SIZE_H_
#define MAILSHELL_TERMINAL_TERM_SIZE_H_

#include <string>

/// The size of the terminal zelk writes to. At a terminal whose size the system
/// reports, crt and screen follow its rows unless the user set them, and the line
/// editor and the header summaries know its columns; anywhere else nothing changes.
namespace zelk {

/// The terminal's columns; 0 when output is no terminal or its size is unknown.
extern int term_cols;

/// Header lines that a screen of `rows` leaves room for beside the prompt and messages.
inline constexpr int kScreenMargin = 6;

/// Looks at the window again: start-up calls it, then the main loop before every
/// prompt, so a resized window counts from the next prompt on.
void follow_terminal_size();

/// Each line of text cut to fit term_cols (as it is when term_cols is 0), so that a
/// summary takes one line of the screen.
std::string fit_columns(const std::string& text);

}  // namespace zelk

#endif  // MAILSHELL_TERMINAL_TERM_SIZE_H_

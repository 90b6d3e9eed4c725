#ifndef MAILSHELL_TERMINAL_PAGER_H_
#define MAILSHELL_TERMINAL_PAGER_H_

#include <string>
#include <string_view>

/// Paging text that is longer than a screen: messages, help sections, variable listings.
namespace zelk {

/// The pager for anything longer than a screen. Use as PAGE_START (text: a pager
/// command, or nullptr for the built-in pager), PAGE_LINE (text: one or more lines),
/// PAGE_FINISH (text ignored). PAGE_LINE returns -1 once the user answered "q" at the
/// prompt or the pager's stream failed, else 0. PAGE_FINISH returns the pager command's
/// exit status (0 for the built-in pager; -1 when the command could not be started).
enum PageOp { PAGE_START, PAGE_LINE, PAGE_FINISH };
int page_output(PageOp op, const char* text);
inline int page_output(PageOp op, const std::string& text) { return page_output(op, text.c_str()); }

/// PAGE_LINE for text that may hold NUL bytes (message text).
int page_text(std::string_view text);

/// Prints `prompt` ("--more--" for nullptr), waits for an answer key (white space,
/// newline, q, d, ctrl-D or end of input; others ring the bell), erases the prompt and
/// returns the key (-1 for end of input).
int more_prompt(const char* prompt);

}  // namespace zelk

#endif  // MAILSHELL_TERMINAL_PAGER_H_

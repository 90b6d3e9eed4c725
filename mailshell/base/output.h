#ifndef MAILSHELL_BASE_OUTPUT_H_
#define MAILSHELL_BASE_OUTPUT_H_

#include <csignal>
#include <string>
#include <string_view>

/// zelk's messages to the user: everything goes to standard output, as the command
/// language's pipes and redirections expect.
namespace zelk {

void print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/// Reports a failed system call: the message, ": ", the system's text for errno, a newline.
void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void print_text(const std::string& text);

/// Text that came from a message or a folder, fit for the screen: when standard output is
/// a terminal, every control character but TAB and newline is shown as ^X (DEL as ^?), so
/// that no letter can move the cursor, retitle the window or fill the clipboard. Anywhere
/// else (files, pipes) the bytes are kept as they are.
std::string visible(std::string_view text);
/// visible() at a terminal; `at_terminal` decides instead of standard output.
std::string visible(std::string_view text, bool at_terminal);
/// Whether standard output is a terminal (looked at once).
bool output_is_terminal();

/// The column that output has reached on the screen's current line, as print,
/// print_text and error wrote it, and the line editor noted; the editor works out from
/// it where a line longer than the terminal's width wraps.
size_t output_column();
/// Counts text written to the screen by other means into output_column.
void note_output(std::string_view text);

/// True while the line being typed has text on the screen: a message printed meanwhile
/// (by a signal handler, too) starts on a new line.
extern volatile std::sig_atomic_t line_has_text;

/// After a program that the interrupt key killed: a driver-echoed "^C" leaves the cursor
/// mid-line, so the next output starts on a new line.
void end_interrupted_child_line(int status);

}  // namespace zelk

#endif  // MAILSHELL_BASE_OUTPUT_H_

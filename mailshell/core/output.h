#ifndef MAILSHELL_CORE_OUTPUT_H_
#define MAILSHELL_CORE_OUTPUT_H_

#include <string>

/// zelk's messages to the user: everything goes to standard output, as the command
/// language's pipes and redirections expect.
namespace zelk {

void print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/// Reports a failed system call: the message, ": ", the system's text for errno, a newline.
void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void print_text(const std::string& text);

}  // namespace zelk

#endif  // MAILSHELL_CORE_OUTPUT_H_

#include "mailshell/base/output.h"

#include <errno.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/terminal.h"

namespace zelk {

void print(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

void error(const char* fmt, ...) {
  int e = errno;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  std::fprintf(stdout, ": %s\n", std::strerror(e));
  std::fflush(stdout);
}

void print_text(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool output_is_terminal() {
  static const bool tty = platform::is_terminal(1);
  return tty;
}

std::string visible(std::string_view text, bool at_terminal) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!at_terminal || c == '\t' || c == '\n' || (c >= 0x20 && c != 0x7f)) {
      out += ch;
    } else {
      out += '^';
      out += c == 0x7f ? '?' : static_cast<char>(c + '@');
    }
  }
  return out;
}

std::string visible(std::string_view text) { return visible(text, output_is_terminal()); }

volatile std::sig_atomic_t line_has_text = 0;

void end_interrupted_child_line(int status) {
  if (status == 128 + SIGINT && platform::echoes_control_keys(0) && platform::is_terminal(1)) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

}  // namespace zelk

/*
 * Writes messages to standard output, flushes them, and keeps a running count of the screen column
 * they reach. print and error format through write_formatted, while print_text writes its string
 * as it is, so a percent sign there is plain text. All three pass what they wrote to note_output,
 * which moves the shared out_column. visible only builds a string; writing it is left to the
 * caller.
 */
#include "mailshell/base/output.h"

#include <errno.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/terminal.h"

namespace zelk {

namespace {

size_t out_column = 0;

// vfprintf's text, for the column count.
void write_formatted(const char* fmt, va_list ap) {
  va_list again;
  // The first vsnprintf uses up ap, so a second pass needs this copy.
  va_copy(again, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  std::string big;
  const char* text = small;
  // n leaves out the NUL: 511 bytes still fit in small, 512 need big.
  if (n >= static_cast<int>(sizeof small)) {
    big.resize(static_cast<size_t>(n));
    std::vsnprintf(big.data(), big.size() + 1, fmt, again);
    text = big.data();
  }
  va_end(again);
  if (n <= 0) return;
  std::fwrite(text, 1, static_cast<size_t>(n), stdout);
  note_output(std::string_view(text, static_cast<size_t>(n)));
}

}  // namespace

size_t output_column() { return out_column; }

// A tab goes to the next multiple of 8: from column 3 to 8, from 8 to 16.
void note_output(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n' || c == '\r') out_column = 0;
    else if (c == '\b') out_column -= out_column > 0 ? 1 : 0;
    else if (c == '\t') out_column = (out_column / 8 + 1) * 8;
    // UTF-8 continuation bytes share the column of their character.
    else if (c >= 0x20 && c != 0x7f && (c & 0xC0) != 0x80) ++out_column;
  }
}

void print(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  write_formatted(fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

void error(const char* fmt, ...) {
  // Saved first, as the output calls below may change errno.
  int e = errno;
  va_list ap;
  va_start(ap, fmt);
  write_formatted(fmt, ap);
  va_end(ap);
  std::fprintf(stdout, ": %s\n", std::strerror(e));
  // The fprintf above bypasses note_output, but its newline puts the cursor at column 0.
  out_column = 0;
  std::fflush(stdout);
}

void print_text(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  note_output(text);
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
    // With a signed char, UTF-8 bytes would be negative and pass for control characters.
    const auto c = static_cast<unsigned char>(ch);
    if (!at_terminal || c == '\t' || c == '\n' || (c >= 0x20 && c != 0x7f)) {
      out += ch;
    } else {
      out += '^';
      // Adding '@' (0x40) turns 0x1b into '['; DEL lies outside that scheme.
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

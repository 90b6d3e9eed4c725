/*
 * Writes the shell's messages to standard output, flushing after each so that none waits in the
 * buffer.
 */
#include "mailshell/core/output.h"

#include <errno.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zelk {

void print(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

void error(const char* fmt, ...) {
  // Taken first, since the printing below may itself change errno.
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

}  // namespace zelk

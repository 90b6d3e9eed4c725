#include "sitecfg/log.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace sitecfg {

int debuglevel = 1;
bool log_echo = false;

namespace {
FILE* log_file = nullptr;
}

void set_log_stream(FILE* stream) { log_file = stream; }
FILE* log_stream() { return log_file ? log_file : stdout; }

void log_message(int level, const char* fmt, ...) {
  if (level > debuglevel) return;
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  // vsnprintf cuts what does not fit, so remote text in a message can never overflow.
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (log_echo) {
    fputs(text, stdout);
    fputc('\n', stdout);
    fflush(stdout);
  }
  // One write per line, so that lines of several programs sharing LOGFILE do not mix.
  std::string line = "(" + std::to_string(level) + ") " + text + "\n";
  FILE* out = log_stream();
  fwrite(line.data(), 1, line.size(), out);
  fflush(out);
}

}  // namespace sitecfg

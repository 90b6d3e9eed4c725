/*
 * Writes levelled log lines with a printf of its own, so that control bytes brought in by %s and
 * %c arguments show up as escapes instead of acting on a terminal or faking a new line.
 * log_message filters by level, lets format_message expand the text, cuts it and writes it to
 * log_stream. For a conversion, parse_conversion fills a Conversion and the matching case takes
 * the argument. They all advance one va_list, so each must take exactly what the format names, or
 * every later argument is misread.
 */
#include "sitecfg/log.h"

#include <fcntl.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/fs.h"

namespace sitecfg {

int debuglevel = 1;
// Adds a copy on stdout without the level prefix. While no log stream is set, stdout therefore
// receives both lines.
bool log_echo = false;

namespace {

// Limits the text in bytes after escaping; the "(level) " prefix and the newline come on top.
constexpr size_t kMessageMax = 255;

FILE* log_file = nullptr;

// A width or precision of -1 means none was given. The stars array keeps the "*" values as passed,
// because put_number hands them to snprintf again along with the text; put_text works from left,
// width and precision-cut text instead.
struct Conversion {
  std::string text;  // the conversion as written, "%-5.3s"
  bool left = false;
  int width = -1;
  int precision = -1;
  int stars[2] = {0, 0};
  int star_count = 0;
  std::string length;
  char conversion = '\0';
};

// Reads one conversion after its "%", taking the values of "*" from the arguments.
const char* parse_conversion(const char* p, Conversion* s, va_list* ap) {
  const char* start = p - 1;
  while (*p && std::strchr("-+ #0'", *p)) s->left = s->left || *p++ == '-';
  if (*p == '*') {
    s->width = s->stars[s->star_count++] = va_arg(*ap, int);
    // A negative "*" width asks for left alignment: -8 becomes left with width 8.
    if (s->width < 0) s->left = true, s->width = -s->width;
    ++p;
  } else if (std::isdigit(static_cast<unsigned char>(*p))) {
    s->width = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) s->width = s->width * 10 + (*p++ - '0');
  }
  if (*p == '.') {
    ++p;
    s->precision = 0;
    if (*p == '*') {
      // A negative value stays negative, which the %s case treats as no precision at all.
      s->precision = s->stars[s->star_count++] = va_arg(*ap, int);
      ++p;
    } else {
      while (std::isdigit(static_cast<unsigned char>(*p))) s->precision = s->precision * 10 + (*p++ - '0');
    }
  }
  while (*p && std::strchr("hlzjtL", *p)) s->length.push_back(*p++);
  s->conversion = *p;
  // When the format ends inside a conversion, p stays on the terminating NUL so that
  // format_message's loop stops there.
  if (*p) ++p;
  s->text.assign(start, p);
  return p;
}

// Lets snprintf do the work with the conversion's own text as format, so T must be the exact type
// that text names. Output beyond 127 characters is cut, as with a width of 200.
template <typename T>
void put_number(std::string* out, const Conversion& s, T value) {
  char buf[128];
  // The conversion is one the compiler checked against its argument in the caller's format.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (s.star_count == 0)
    std::snprintf(buf, sizeof buf, s.text.c_str(), value);
  else if (s.star_count == 1)
    std::snprintf(buf, sizeof buf, s.text.c_str(), s.stars[0], value);
  else
    std::snprintf(buf, sizeof buf, s.text.c_str(), s.stars[0], s.stars[1], value);
#pragma GCC diagnostic pop
  out->append(buf);
}

void put_text(std::string* out, const Conversion& s, std::string_view text) {
  std::string shown = visible(text);
  // Padding is counted on the escaped text: a lone newline with width 4 becomes two characters and
  // gets two spaces.
  size_t pad = s.width > 0 && static_cast<size_t>(s.width) > shown.size() ? s.width - shown.size() : 0;
  if (!s.left) out->append(pad, ' ');
  out->append(shown);
  if (s.left) out->append(pad, ' ');
}

void put_signed(std::string* out, const Conversion& s, va_list* ap) {
  if (s.length == "l") return put_number(out, s, va_arg(*ap, long));
  if (s.length == "ll") return put_number(out, s, va_arg(*ap, long long));
  if (s.length == "z" || s.length == "t") return put_number(out, s, va_arg(*ap, ptrdiff_t));
  if (s.length == "j") return put_number(out, s, va_arg(*ap, intmax_t));
  // Arguments for "h" and "hh" arrive promoted to int; snprintf narrows them, since the length is
  // still in the text.
  put_number(out, s, va_arg(*ap, int));
}

void put_unsigned(std::string* out, const Conversion& s, va_list* ap) {
  if (s.length == "l") return put_number(out, s, va_arg(*ap, unsigned long));
  if (s.length == "ll") return put_number(out, s, va_arg(*ap, unsigned long long));
  if (s.length == "z" || s.length == "t") return put_number(out, s, va_arg(*ap, size_t));
  if (s.length == "j") return put_number(out, s, va_arg(*ap, uintmax_t));
  put_number(out, s, va_arg(*ap, unsigned));
}

// printf, except that what the arguments bring in is made visible while the format's
// own characters are kept as they are. The arguments are taken through a pointer, so
// that every helper goes on where the last one stopped.
std::string format_message(const char* fmt, va_list* ap) {
  std::string out;
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    if (p[1] == '%') {
      out.push_back('%');
      p += 2;
      continue;
    }
    Conversion s;
    p = parse_conversion(p + 1, &s, ap);
    switch (s.conversion) {
      case 'd':
      case 'i': put_signed(&out, s, ap); break;
      case 'u':
      case 'o':
      case 'x':
      case 'X': put_unsigned(&out, s, ap); break;
      case 'c': {
        char c = static_cast<char>(va_arg(*ap, int));
        put_text(&out, s, std::string_view(&c, 1));
        break;
      }
      case 's': {
        const char* text = va_arg(*ap, const char*);
        if (!text) text = "(null)";
        // With a precision the text need not be NUL-terminated, hence strnlen. The precision
        // counts bytes before escaping: "%.3s" of a, newline, b, c takes three bytes and shows
        // four characters.
        size_t n = s.precision >= 0 ? strnlen(text, static_cast<size_t>(s.precision)) : std::strlen(text);
        put_text(&out, s, std::string_view(text, n));
        break;
      }
      case 'p': put_number(&out, s, va_arg(*ap, void*)); break;
      // The pointer is taken to keep later arguments in step, but nothing is stored through it.
      case 'n': (void)va_arg(*ap, int*); break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (s.length == "L")
          put_number(&out, s, va_arg(*ap, long double));
        else
          put_number(&out, s, va_arg(*ap, double));
        break;
      // An unknown conversion is printed as written and takes no argument for itself.
      default: out.append(s.text); break;
    }
  }
  return out;
}

}  // namespace

std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t' || (c >= 0x20 && c < 0x7f)) {
      out.push_back(ch);
    } else if (c < 0x20) {
      out.push_back('^');
      // Caret notation: escape, 0x1b, becomes 0x5b and shows as "^[".
      out.push_back(static_cast<char>(c + 0x40));
    } else if (c == 0x7f) {
      out += "^?";
    } else {
      // Bytes from 0x80 on include the 8-bit control sequence introducers (0x9b).
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// The stream is only borrowed: replacing it does not close the old one, and nullptr sends the log
// back to stdout.
void set_log_stream(FILE* stream) { log_file = stream; }
FILE* log_stream() { return log_file ? log_file : stdout; }

FILE* open_log_file(const std::string& path) {
  int fd = platform::open_fd(path, O_WRONLY | O_APPEND | O_CREAT, nullptr, 0600);
  if (fd < 0) return nullptr;
  platform::FileInfo info;
  // The mode given to open_fd matters only for a new file. One that exists with 0644 has 044 left
  // after the mask and is narrowed to 0600.
  if (platform::fstat_fd(fd, &info, nullptr) && (info.mode & 077) != 0) platform::set_mode_fd(fd, 0600, nullptr);
  FILE* f = fdopen(fd, "a");
  if (!f) platform::close_fd(fd);
  return f;
}

void log_message(int level, const char* fmt, ...) {
  // With debuglevel at 1, levels 0 and 1 are written and 2 is dropped before any formatting.
  if (level > debuglevel) return;
  va_list ap;
  va_start(ap, fmt);
  std::string text = format_message(fmt, &ap);
  va_end(ap);
  if (text.size() > kMessageMax) text.resize(kMessageMax);
  if (log_echo) {
    fputs(text.c_str(), stdout);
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

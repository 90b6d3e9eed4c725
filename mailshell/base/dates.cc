#include "mailshell/base/dates.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "platform/calendar.h"
#include "platform/clock.h"

namespace zelk {
namespace {

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

struct Zone {
  const char* name;
  int hours;
  int minutes;
};

// The European rows carry their customary offsets; an older table held them two hours
// low, which showed, sorted and picked such dates two hours off.
constexpr Zone kZones[] = {
    {"GMT", 0, 0},    {"BST", 1, 0},    {"EET", 2, 0},     {"EEST", 3, 0},
    {"MET", 1, 0},    {"MEST", 2, 0},   {"WET", 0, 0},     {"WEST", 1, 0},
    {"NST", -3, -30}, {"AST", -4, 0},   {"ADT", -3, 0},    {"EST", -5, 0},
    {"EDT", -4, 0},   {"CST", -6, 0},   {"CDT", -5, 0},    {"MST", -7, 0},
    {"MDT", -6, 0},   {"PST", -8, 0},   {"PDT", -7, 0},    {"YST", -9, 0},
    {"YDT", -8, 0},   {"HST", -10, 0},  {"HDT", -9, 0},    {"JST", 9, 0},
    {"AEST", 10, 0},  {"AESST", 11, 0}, {"ACST", 9, 30},   {"ACSST", 10, 30},
    {"AWST", 8, 0},
};

inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// One field that a scan pattern read: a number, a word, or a character.
struct Field {
  int64_t num = 0;
  std::string_view str;
};

// Reads `in` as the C library's formatted scanner would with the directives the date
// patterns use (%d %Nd %*d %s %Ns %*s %N[set] %[^-] %c, blanks, literals) and returns
// the number of fields stored, or -1 when the input ended before the first one.
int scan(std::string_view in, const char* fmt, Field* out, bool* ran_out) {
  size_t p = 0;
  int stored = 0;
  *ran_out = false;
  auto input_end = [&]() {
    *ran_out = true;
    return stored == 0 ? -1 : stored;
  };
  for (const char* f = fmt; *f;) {
    if (is_space(*f)) {
      while (is_space(*f)) ++f;
      while (p < in.size() && is_space(in[p])) ++p;
      continue;
    }
    if (*f != '%') {
      if (p >= in.size()) return input_end();
      if (in[p] != *f) return stored;
      ++p;
      ++f;
      continue;
    }
    ++f;
    bool skip = false;
    if (*f == '*') {
      skip = true;
      ++f;
    }
    size_t width = 0;
    while (is_digit(*f)) width = width * 10 + static_cast<size_t>(*f++ - '0');
    char conv = *f++;
    if (conv == 'd' || conv == 's') {
      while (p < in.size() && is_space(in[p])) ++p;
    }
    if (p >= in.size()) return input_end();
    size_t limit = width ? width : SIZE_MAX;
    size_t start = p;
    Field field;
    if (conv == 'd') {
      size_t q = p;
      bool neg = false;
      if (q < in.size() && (in[q] == '-' || in[q] == '+') && q - start < limit) {
        neg = in[q] == '-';
        ++q;
      }
      size_t digits = q;
      int64_t v = 0;
      while (q < in.size() && is_digit(in[q]) && q - start < limit) {
        if (v < INT_MAX) v = v * 10 + (in[q] - '0');
        ++q;
      }
      if (q == digits) return stored;
      if (v > INT_MAX) v = INT_MAX;
      field.num = neg ? -v : v;
      p = q;
    } else if (conv == 's') {
      while (p < in.size() && !is_space(in[p]) && p - start < limit) ++p;
      field.str = in.substr(start, p - start);
    } else if (conv == 'c') {
      field.str = in.substr(p, 1);
      ++p;
    } else if (conv == '[') {
      bool negate = *f == '^';
      if (negate) ++f;
      const char* set = f;
      while (*f && *f != ']') ++f;
      std::string_view members(set, static_cast<size_t>(f - set));
      if (*f) ++f;
      while (p < in.size() && p - start < limit &&
             ((members.find(in[p]) != std::string_view::npos) != negate))
        ++p;
      if (p == start) return stored;
      field.str = in.substr(start, p - start);
    } else {
      return stored;
    }
    if (!skip) out[stored++] = field;
  }
  *ran_out = true;
  return stored;
}

// Roles of the fields of a pattern: D day, M month word, n month number, Y year, h hour,
// m minute, Z zone, z zone digits (the zone becomes "-" and the digits), a the a/p letter.
struct Pattern {
  const char* fmt;
  const char* roles;
  int need;
  bool day_nonzero;
  // Literals the text must hold for the pattern to read `need` fields; a text without
  // them is not scanned at all.
  const char* needs_chars;
};

const Pattern kPatterns[] = {
    {"%d %s %d %d:%d:%*d %7s", "DMYhmZ", 5, true, ":"},
    {"%d %s %d %d:%d %7s", "DMYhmZ", 5, true, ":"},
    {"%*s %d %s %d %d:%d:%*d %7s", "DMYhmZ", 5, true, ":"},
    {"%*s %d %s %d %d:%d %7s", "DMYhmZ", 5, true, ":"},
    {"%*s %s %d %d:%d:%*d %d %7s", "MDhmYZ", 5, false, ":"},
    {"%d %s %d %2d%2d-%6[0123456789]", "DMYhmz", 6, false, "-"},
    {"%d %s %d %2d%2d-%7s", "DMYhmZ", 6, false, "-"},
    {"%d %s %d %2d%2d %7s", "DMYhmZ", 5, true, ""},
    {"%d %s %d, %d:%d:%*d -%6[0123456789]", "DMYhmz", 5, true, ",:"},
    {"%d %s %d %d:%d:%*d %cm %7s", "DMYhmaZ", 6, false, ":"},
    {"%*s %s %d %d %d:%d:%*d %7s", "MDYhmZ", 5, false, ":"},
    {"%*s %s %d %d %d:%d %7s", "MDYhmZ", 5, false, ":"},
    {"%*s %s %d %d:%d:%*d %7s %d", "MDhmZY", 6, false, ":"},
    {"%*s %s %d %d:%d %7s %d", "MDhmZY", 6, false, ":"},
    {"%d-%[^-]-%d %d:%d", "DMYhm", 5, false, "-:"},
    {"%*s %d-%[^-]-%d %d:%d", "DMYhm", 5, false, "-:"},
    {"%d-%d-%d %d:%d", "YnDhm", 5, false, "-:"},
    {"%s %d %d:%d:%*d %d %7s", "MDhmYZ", 5, false, ":"},
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

bool accepted(const Pattern& pat, const Field* f, int got) {
  if (got < pat.need) return false;
  int day_at = static_cast<int>(std::strchr(pat.roles, 'D') - pat.roles);
  if (pat.day_nonzero && f[day_at].num == 0) return false;
  // A numeric month (1990-02-05) belongs to the year-month-day form.
  if (&pat == &kPatterns[14] && all_digits(f[1].str)) return false;
  return true;
}

// Month word by its first letters; -1 when it names no month.
int month_of(std::string_view w) {
  auto at = [&](size_t i) { return i < w.size() ? lower(w[i]) : '\0'; };
  char a = at(0), b = at(1), c = at(2);
  if (a == 'j' && b == 'a') return 0;
  if (a == 'f') return 1;
  if (a == 'm' && c == 'r') return 2;
  if (a == 'a' && b == 'p') return 3;
  if (a == 'm' && c == 'y') return 4;
  if (a == 'j' && b == 'u' && c == 'n') return 5;
  if (a == 'j' && b == 'u' && c == 'l') return 6;
  if (a == 'a' && b == 'u') return 7;
  if (a == 's') return 8;
  if (a == 'o') return 9;
  if (a == 'n') return 10;
  if (a == 'd') return 11;
  return -1;
}

// The full year that time2gmt reads a year field as.
int64_t full_year(int64_t year) {
  if (year < 100) {
    year += 1900;
    if (year < 1970) year += 100;
  } else {
    year += 1900;
  }
  return year;
}

// Days from 1 January 1970 to the date, by the counting that time2gmt uses.
int64_t day_number(const BrokenDate& d) {
  int64_t year = full_year(d.year);
  int mon = d.mon >= 0 && d.mon < 12 ? d.mon : 0;
  int64_t days = year * 365 + (year - 1969) / 4 + kDaysBefore[mon] + d.mday - 719051;
  if (mon > 1 && is_leap(year)) ++days;
  return days;
}

char g_parse_buf[64];

// The zone as written, at most 7 characters.
void copy_zone(char (&zone)[8], const char* prefix, std::string_view text) {
  size_t p = std::strlen(prefix);
  size_t n = std::min(text.size(), sizeof zone - 1 - p);
  std::memcpy(zone, prefix, p);
  std::memcpy(zone + p, text.data(), n);
  zone[p + n] = '\0';
}
char g_ctime_buf[64];

// What "%.*s" makes of `text` in a buffer of `size`: cut to fit, and at a NUL.
void copy_text(char* to, size_t size, std::string_view text) {
  size_t n = std::min(text.size(), size - 1);
  if (n > 0) {
    if (const void* nul = std::memchr(text.data(), '\0', n))
      n = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
    std::memcpy(to, text.data(), n);
  }
  to[n] = '\0';
}

// A calendar field (0 to 99) right-aligned in `width` columns, as "%2d" writes it.
char* put_number(char* p, int v, int width) {
  if (v >= 10) {
    *p++ = static_cast<char>('0' + v / 10);
  } else if (width == 2) {
    *p++ = ' ';
  }
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

// A reading position in a date text, for the direct reading of the common forms.
class Cursor {
 public:
  explicit Cursor(std::string_view in) : in_(in) {}
  bool at_end() const { return p_ >= in_.size(); }
  bool space() const { return !at_end() && is_space(in_[p_]); }
  bool letter() const {
    return !at_end() && ((in_[p_] >= 'a' && in_[p_] <= 'z') || (in_[p_] >= 'A' && in_[p_] <= 'Z'));
  }
  bool digit() const { return !at_end() && is_digit(in_[p_]); }
  // At least one blank of any kind.
  bool blanks() {
    if (!space()) return false;
    while (space()) ++p_;
    return true;
  }
  bool number(size_t max_digits, Field* f) {
    size_t start = p_;
    int64_t v = 0;
    while (digit() && p_ - start < max_digits) v = v * 10 + (in_[p_++] - '0');
    if (p_ == start || digit()) return false;
    f->num = v;
    return true;
  }
  std::string_view word() {
    size_t start = p_;
    while (!at_end() && !is_space(in_[p_])) ++p_;
    return in_.substr(start, p_ - start);
  }
  std::string_view until(char stop) {
    size_t start = p_;
    while (!at_end() && in_[p_] != stop) ++p_;
    return in_.substr(start, p_ - start);
  }
  bool is(char c) {
    if (at_end() || in_[p_] != c) return false;
    ++p_;
    return true;
  }

 private:
  std::string_view in_;
  size_t p_ = 0;
};

bool letters(std::string_view w) {
  for (char c : w)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return !w.empty();
}

// "hh:mm" or "hh:mm:ss" and then the end, or blanks and a zone word; `seconds` tells
// which. The zone is what a seven-character word read takes.
bool time_and_zone(Cursor& c, Field* hour, Field* min, bool* seconds, Field* zone, bool* has_zone) {
  Field ignored;
  if (!c.number(2, hour) || !c.is(':') || !c.number(2, min)) return false;
  *seconds = c.is(':');
  if (*seconds && !c.number(2, &ignored)) return false;
  *has_zone = false;
  if (c.at_end()) return true;
  if (!c.blanks()) return false;
  if (c.at_end()) return true;
  std::string_view z = c.word();
  z = z.substr(0, 7);
  // A time followed by "am"/"pm" belongs to the a/p form.
  if (equal_nocase(z, "am") || equal_nocase(z, "pm")) return false;
  zone->str = z;
  *has_zone = true;
  return true;
}

// The forms nearly every separator line and "Date:" header uses, read directly: the
// pattern, fields and count that the pattern search would arrive at, or false for
// anything less plain, which then goes through the search. Each step insists on exactly
// what makes the earlier patterns fail and the chosen one succeed.
bool common_form(std::string_view in, const Pattern** hit, Field* f, int* got) {
  Cursor c(in);
  bool weekday = false;
  if (c.letter()) {
    std::string_view w = c.word();
    if (w.back() == ',') w.remove_suffix(1);
    if (!letters(w) || !c.blanks()) return false;
    weekday = true;
  }
  if (c.digit()) {
    if (!c.number(2, &f[0])) return false;
    if (weekday && c.is('-')) {
      // "Monday, 31-Dec-90 23:59", the rest unread: fields D M Y h m.
      f[1].str = c.until('-');
      if (!letters(f[1].str) || month_of(f[1].str) < 0 || !c.is('-') || !c.number(4, &f[2]) ||
          !c.blanks() || !c.number(2, &f[3]) || !c.is(':') || !c.number(2, &f[4]))
        return false;
      *hit = &kPatterns[15];
      *got = 5;
      return true;
    }
    // "[Mon, ]5 Feb 1990 14:03[:22] [zone]": fields D M Y h m Z.
    if (f[0].num == 0 || !c.blanks() || !c.letter()) return false;
    f[1].str = c.word();
    if (month_of(f[1].str) < 0 || !c.blanks() || !c.number(4, &f[2]) || !c.blanks()) return false;
    bool seconds, has_zone;
    if (!time_and_zone(c, &f[3], &f[4], &seconds, &f[5], &has_zone)) return false;
    *hit = &kPatterns[(weekday ? 2 : 0) + (seconds ? 0 : 1)];
    *got = has_zone ? 6 : 5;
    return true;
  }
  if (!weekday || !c.letter()) return false;
  // "Mon Feb  5 14:03:22", then "1990 [word]" (fields M D h m Y Z) or "EST 1990"
  // (fields M D h m Z Y).
  Field sec;
  f[0].str = c.word();
  if (month_of(f[0].str) < 0 || !c.blanks() || !c.number(2, &f[1]) || !c.blanks()) return false;
  if (!c.number(2, &f[2]) || !c.is(':') || !c.number(2, &f[3]) || !c.is(':') || !c.number(2, &sec) ||
      !c.blanks())
    return false;
  if (c.digit()) {
    if (!c.number(4, &f[4])) return false;
    bool has_zone = false;
    if (!c.at_end()) {
      if (!c.blanks()) return false;
      if (!c.at_end()) {
        f[5].str = c.word().substr(0, 7);
        if (equal_nocase(f[5].str, "am") || equal_nocase(f[5].str, "pm")) return false;
        has_zone = true;
      }
    }
    *hit = &kPatterns[4];
    *got = has_zone ? 6 : 5;
    return true;
  }
  f[4].str = c.word();
  if (f[4].str.size() > 7 || !letters(f[4].str) || !c.blanks() || !c.number(4, &f[5])) return false;
  if (!c.at_end() && !c.space()) return false;
  *hit = &kPatterns[12];
  *got = 6;
  return true;
}

bool g_common_forms = true;
// Set while a separator line's date is read: see parse_separator_date.
bool g_separator = false;

constexpr const char* kMonthNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                       "july",    "august",   "september", "october", "november", "december"};

// The month word as a month name or its abbreviation ("Jan", "Sept", "June", "jan."),
// not merely a word that starts with the right letters ("dollars").
bool names_month(std::string_view w, int mon) {
  while (!w.empty() && (w.back() == '.' || w.back() == ',')) w.remove_suffix(1);
  const std::string_view name = kMonthNames[mon];
  if (w.size() < 3 || w.size() > name.size()) return false;
  for (size_t i = 0; i < w.size(); ++i)
    if (lower(w[i]) != name[i]) return false;
  return true;
}

// A separator's fields must make a real time of day on a real day.
bool plausible(const BrokenDate& d) {
  const int64_t year = full_year(d.year);
  return d.mday >= 1 && d.mday <= 31 && d.hour >= 0 && d.hour <= 23 && d.min >= 0 && d.min <= 59 &&
         year >= 1900 && year <= 9999;
}

const char* parse_by_search(std::string_view in, std::string_view shown);
const char* date_of_fields(std::string_view shown, const Pattern* hit, const Field* f, int got);

}  // namespace

int32_t getzoff(std::string_view zone) {
  if (zone.empty()) return 0;
  if ((zone[0] == '+' || zone[0] == '-') && zone.size() >= 5 && is_digit(zone[1]) &&
      is_digit(zone[2]) && is_digit(zone[3]) && is_digit(zone[4])) {
    int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
    int minutes = (zone[3] - '0') * 10 + (zone[4] - '0');
    int32_t off = hours * 3600 + minutes * 60;
    return zone[0] == '-' ? -off : off;
  }
  // Most zones met are numeric or the local one, often a name the table lacks ("UTC").
  constexpr uint32_t kFirstLetters = [] {
    uint32_t bits = 0;
    for (const Zone& z : kZones) bits |= 1u << (z.name[0] - 'A');
    return bits;
  }();
  int first = lower(zone[0]) - 'a';
  bool listed = first >= 0 && first < 26 && (kFirstLetters >> first & 1);
  if (listed && zone.size() <= 5) {
    for (const Zone& z : kZones)
      if (lower(z.name[0]) == lower(zone[0]) && equal_nocase(zone, z.name))
        return z.hours * 3600 + z.minutes * 60;
  }
  if (zone.size() == 1) {
    char c = static_cast<char>(lower(zone[0]) - 'a' + 'A');
    if (c >= 'A' && c <= 'I') return (c - 'A' + 1) * 3600;
    if (c >= 'K' && c <= 'M') return (c - 'K' + 10) * 3600;
    if (c >= 'N' && c <= 'Y') return -(c - 'N' + 1) * 3600;
    if (c == 'Z') return 0;
  }
  return 0;
}

int64_t time2gmt(const BrokenDate& date, std::string_view zone, int sign) {
  if (debug >= 1) print("time2gmt: year %ld\n", static_cast<long>(date.year));
  int64_t secs = day_number(date) * 86400 + static_cast<int64_t>(date.hour) * 3600 +
                 static_cast<int64_t>(date.min) * 60 + date.sec;
  if (debug >= 1) print("time2gmt: julian = %ld\n", static_cast<long>(secs));
  return secs - static_cast<int64_t>(sign) * getzoff(zone);
}

const char* parse_date(std::string_view text) {
  // Complaints quote the text without the line end a caller may have left on it.
  std::string_view shown = text;
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.remove_suffix(1);
  size_t skip = 0;
  while (skip < text.size() && (text[skip] == ' ' || text[skip] == '\t')) ++skip;
  std::string_view in = text.substr(skip);
  // Kept between calls (like the result buffer): clearing a fresh array cost more than
  // reading the date. Only the fields a form reads are looked at.
  static Field f[6];
  const Pattern* hit = nullptr;
  int got = 0;
  if (g_common_forms && common_form(in, &hit, f, &got)) return date_of_fields(shown, hit, f, got);
  return parse_by_search(in, shown);
}

const char* parse_separator_date(std::string_view text) {
  g_separator = true;
  const char* d = parse_date(text);
  g_separator = false;
  return d;
}

const char* parse_date_general(std::string_view text) {
  g_common_forms = false;
  const char* d = parse_date(text);
  g_common_forms = true;
  return d;
}

namespace {

const char* parse_by_search(std::string_view in, std::string_view shown) {
  Field f[8];
  // Every form holds numbers; most lines that are not dates (the loader's "From " body
  // lines) fail here without a pattern being tried.
  bool digit = false;
  for (size_t i = 0; i < in.size() && !digit; ++i) digit = is_digit(in[i]);
  if (!digit) {
    if (ison(glob_flags, WARNING))
      print("Unknown date format: %s\n", visible(shown).c_str());
    return nullptr;
  }

  // A form whose optional trailing fields are merely absent is taken at once. One that
  // stopped short on a mismatch (a time without seconds read by a form with seconds,
  // losing the zone after it) is taken only when no later form reads the whole text.
  Field fallback[8];
  const Pattern* hit = nullptr;
  const Pattern* first = nullptr;
  int got = 0, first_got = 0;
  bool present[128] = {};
  for (char ch : in)
    if (static_cast<unsigned char>(ch) < 128) present[static_cast<unsigned char>(ch)] = true;
  for (const Pattern& pat : kPatterns) {
    bool possible = true;
    for (const char* c = pat.needs_chars; *c && possible; ++c) possible = present[static_cast<unsigned char>(*c)];
    if (!possible) continue;
    bool ran_out = false;
    int n = scan(in, pat.fmt, f, &ran_out);
    if (!accepted(pat, f, n)) continue;
    // A time followed by "am"/"pm" would read as a zone here; it belongs to the a/p form.
    if (&pat == &kPatterns[0] && n == 6 && (equal_nocase(f[5].str, "am") || equal_nocase(f[5].str, "pm"))) {
      const Pattern& ampm = kPatterns[9];
      int m = scan(in, ampm.fmt, f, &ran_out);
      if (accepted(ampm, f, m)) {
        hit = &ampm;
        got = m;
        break;
      }
      n = scan(in, pat.fmt, f, &ran_out);
    }
    if (ran_out || pat.roles[n] == '\0') {
      hit = &pat;
      got = n;
      break;
    }
    if (!first) {
      first = &pat;
      first_got = n;
      std::copy(f, f + n, fallback);
    }
  }
  if (!hit && first) {
    hit = first;
    got = first_got;
    std::copy(fallback, fallback + got, f);
  }
  if (!hit) {
    if (ison(glob_flags, WARNING))
      print("Unknown date format: %s\n", visible(shown).c_str());
    return nullptr;
  }
  return date_of_fields(shown, hit, f, got);
}

const char* date_of_fields(std::string_view shown, const Pattern* hit, const Field* f, int got) {
  BrokenDate d;
  d.mday = 0;
  std::string_view month_word;
  int month_num = -1;
  char zone[8] = "";
  char ampm = 0;
  for (int i = 0; i < got && hit->roles[i]; ++i) {
    const Field& x = f[i];
    switch (hit->roles[i]) {
      case 'D': d.mday = static_cast<int>(x.num); break;
      case 'M': month_word = x.str; break;
      case 'n': month_num = static_cast<int>(x.num); break;
      case 'Y': d.year = x.num; break;
      case 'h': d.hour = static_cast<int>(x.num); break;
      case 'm': d.min = static_cast<int>(x.num); break;
      case 'Z': copy_zone(zone, "", x.str); break;
      case 'z': copy_zone(zone, "-", x.str); break;
      case 'a': ampm = x.str.empty() ? 0 : x.str[0]; break;
    }
  }
  // 12 pm is noon and 12 am midnight, not the next day's half past midnight.
  if (ampm == 'p' && d.hour != 12 && d.hour < INT_MAX - 12) d.hour += 12;
  if (ampm == 'a' && d.hour == 12) d.hour = 0;
  if (d.year > 1900) d.year -= 1900;
  if (hit->roles[1] == 'n') {
    // Only a real month number can index the calendar.
    if (month_num < 1 || month_num > 12) {
      if (g_separator) return nullptr;
      print("bad month: %s\n", visible(shown).c_str());
      return nullptr;
    }
    d.mon = month_num - 1;
  } else {
    d.mon = month_of(month_word);
    if (g_separator && (d.mon < 0 || !names_month(month_word, d.mon))) return nullptr;
    if (d.mon < 0) {
      print("bad month: %s\n", visible(shown).c_str());
      return nullptr;
    }
  }
  if (g_separator && !plausible(d)) return nullptr;
  if (!zone[0]) {
    std::string local = local_zone();
    copy_text(zone, sizeof zone, local);
  }
  // The weekday of the date as written, with two-digit years read as time2gmt reads
  // them, so that "1 Jan 05" is a Saturday of 2005 and not a Sunday of 1905.
  int wday = static_cast<int>(floor_mod(day_number(d) + 4, 7));
  if (debug >= 1) {
    print("parse_date: Mins %d, Hours %d, ", d.min, d.hour);
    print("            Day  %d, Month %d, ", d.mday, d.mon);
    print("            Year %d,         \n", static_cast<int>(d.year));
  }
  char* end = std::to_chars(g_parse_buf, g_parse_buf + 24, time2gmt(d, zone, 1)).ptr;
  std::memcpy(end, kWeekdays[wday], 3);
  std::memcpy(end + 3, zone, std::strlen(zone) + 1);
  return g_parse_buf;
}

}  // namespace

int64_t date_seconds(std::string_view date) {
  size_t p = 0;
  bool neg = false;
  if (p < date.size() && date[p] == '-') {
    neg = true;
    ++p;
  }
  int64_t v = 0;
  for (; p < date.size() && is_digit(date[p]); ++p)
    if (v < (INT64_MAX - 9) / 10) v = v * 10 + (date[p] - '0');
  return neg ? -v : v;
}

const char* date_to_string(std::string_view date, DateParts* parts) {
  if (debug >= 1) print("date_to_string: Date = %.*s\n", static_cast<int>(date.size()), date.data());
  size_t p = (!date.empty() && date[0] == '-') ? 1 : 0;
  size_t digits = p;
  while (p < date.size() && is_digit(date[p])) ++p;
  bool have_number = p > digits;
  int64_t gmt = date_seconds(date);
  std::string_view weekday = date.substr(p, 3);
  std::string_view zone = p + 3 <= date.size() ? date.substr(p + 3) : std::string_view();
  copy_text(parts->weekday, sizeof parts->weekday, weekday);
  copy_text(parts->zone, sizeof parts->zone, zone);
  if (debug >= 1) print("date_to_string: gmt = %ld\n", static_cast<long>(gmt));
  int32_t off = getzoff(zone);
  if (debug >= 1) print("date_to_string: getzoff(%s) = %ld\n", parts->zone, static_cast<long>(off));
  gmt += off;
  if (debug >= 1) print("date_to_string: gmt after getzoff = %ld\n", static_cast<long>(gmt));

  // Every summary line takes a date apart, so the pieces are put together by hand.
  std::tm t{};
  if (!have_number || !platform::gmt_breakdown(gmt, &t)) {
    std::strcpy(parts->year, "????");
    std::strcpy(parts->month, "???");
    std::strcpy(parts->day, "??");
    std::strcpy(parts->time, "??:??");
    std::strcpy(parts->display, "Unknown date/time");
  } else {
    *std::to_chars(parts->year, parts->year + sizeof parts->year - 1, t.tm_year + 1900).ptr = '\0';
    *put_number(parts->day, t.tm_mday, 1) = '\0';
    std::memcpy(parts->month, kMonths[t.tm_mon], 4);
    char* p = parts->time;
    if (ison(glob_flags, MIL_TIME)) {
      p = put_number(p, t.tm_hour, 2);
    } else {
      int h = t.tm_hour % 12;
      p = put_number(p, h ? h : 12, 2);
    }
    *p++ = ':';
    *p++ = static_cast<char>('0' + t.tm_min / 10);
    *p++ = static_cast<char>('0' + t.tm_min % 10);
    if (!ison(glob_flags, MIL_TIME)) {
      *p++ = t.tm_hour < 12 ? 'a' : 'p';
      *p++ = 'm';
    }
    *p = '\0';
    p = parts->display;
    std::memcpy(p, parts->month, 3);
    p[3] = ' ';
    p = put_number(p + 4, t.tm_mday, 2);
    *p++ = ',';
    *p++ = ' ';
    std::strcpy(p, parts->time);
  }
  if (debug >= 1) {
    print("date_to_string: Yr %s, Day (as no.) %s ", parts->year, parts->day);
    print("               Mon[th] %s, Tm  %s\n", parts->month, parts->time);
    print("date_to_string: ret_buf = %s\n", parts->display);
  }
  return parts->display;
}

std::string local_zone(BrokenDate* now) {
  // The loader asks for every date without a zone; the answer changes only with the
  // second or the zone setting.
  static int64_t cached_at = INT64_MIN;
  static std::string cached_tz, cached_name;
  static std::tm cached_tm;
  int64_t when = platform::clock().now();
  const char* tz = std::getenv("TZ");
  std::string_view tzv = tz ? tz : "\x01unset";
  if (when != cached_at || tzv != cached_tz) {
    std::string name;
    std::tm t{};
    if (!platform::local_breakdown(when, &t, &name)) name = "GMT";
    if (name.size() > 7) name.resize(7);
    cached_at = when;
    cached_tz = tzv;
    cached_name = name;
    cached_tm = t;
  }
  const std::string& name = cached_name;
  const std::tm& t = cached_tm;
  if (now) {
    now->sec = t.tm_sec;
    now->min = t.tm_min;
    now->hour = t.tm_hour;
    now->mday = t.tm_mday;
    now->mon = t.tm_mon;
    now->year = t.tm_year;
  }
  return name;
}

std::string rfc_date() {
  std::tm t{};
  std::string zone;
  if (!platform::local_breakdown(platform::clock().now(), &t, &zone)) {
    platform::gmt_breakdown(0, &t);
    zone = "GMT";
  }
  if (zone.size() > 7) zone.resize(7);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d %s", kWeekdays[t.tm_wday], t.tm_mday,
                kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, zone.c_str());
  return buf;
}

const char* ctime_of(std::string_view date) {
  std::tm t{};
  // A separator line must stay readable as one, so an impossible date falls back to
  // the start of the epoch rather than to text no reader accepts.
  if (!platform::local_breakdown(date_seconds(date), &t, nullptr)) platform::gmt_breakdown(0, &t);
  std::snprintf(g_ctime_buf, sizeof g_ctime_buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n",
                kWeekdays[t.tm_wday], kMonths[t.tm_mon], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                t.tm_year + 1900);
  return g_ctime_buf;
}

std::string date_pieces(std::string_view letters, int64_t when) {
  std::tm t{};
  if (!platform::local_breakdown(when ? when : platform::clock().now(), &t, nullptr))
    platform::gmt_breakdown(0, &t);
  std::string out;
  char piece[32];
  for (char c : letters) {
    switch (c) {
      case 'D':
      case 'W': std::snprintf(piece, sizeof piece, "%s", kWeekdays[t.tm_wday]); break;
      case 'M': std::snprintf(piece, sizeof piece, "%s", kMonths[t.tm_mon]); break;
      case 'N': std::snprintf(piece, sizeof piece, "%d", t.tm_mday); break;
      case 'T':
        if (ison(glob_flags, MIL_TIME)) {
          std::snprintf(piece, sizeof piece, "%2d:%02d", t.tm_hour, t.tm_min);
        } else {
          int h = t.tm_hour % 12;
          std::snprintf(piece, sizeof piece, "%d:%02d", h ? h : 12, t.tm_min);
        }
        break;
      case 'Y': std::snprintf(piece, sizeof piece, "%d", t.tm_year + 1900); break;
      case 'y': std::snprintf(piece, sizeof piece, "%d", t.tm_year); break;
      default: return out;
    }
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

}  // namespace zelk

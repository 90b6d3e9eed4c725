/*
 * Selects messages by pattern, date or count, and returns the chosen ones in the list that may
 * also have brought the input. The options become one request; the candidates are then tested in
 * table order, and the hits are trimmed by the head and tail counts before they are listed. A
 * pattern is tried on one header field, the sender or the lines of the text, while a date takes
 * the place of the pattern test. The compiled expression is kept after the command ends, so that a
 * later search without a pattern can use it.
 */
#include "mailshell/reading/pick.h"

#include <string.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mailshell/base/dates.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/mime_codecs.h"
#include "mailshell/base/msg_lists.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/msg_access.h"
#include "mailshell/reading/msg_reader.h"
#include "mailshell/reading/regexp.h"
#include "mailshell/reading/summary.h"
#include "platform/fs.h"
#include "platform/stream.h"

namespace zelk {
namespace {

// Kept between commands and owned here. A new pattern replaces it, and one that fails to compile
// leaves it null, so the older expression is gone too.
std::unique_ptr<Regexp> previous_expression;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Uses the ranges of `std::tm`, so 5 March 2024 is {2, 5, 124} and the fields `localtime_r` fills
// are copied without adjustment.
struct PickDate {
  int mon = 0;   // 0-11
  int day = 1;   // 1-31
  int year = 0;  // years since 1900
};

// Filled by `read_options`, except for `pattern`, which `pick` joins from the words left over. A
// zero `head` or `tail` means no such limit; `header` matters only with selector 'h', and
// `before_after` only when `date` is set.
struct PickRequest {
  int head = 0, tail = 0;
  // The tail count was given before the head count. The order matters, since the last of the first
  // few and the first of the last few are different messages.
  bool tail_first = false;
  char selector = 0;  // 's', 'f', 't', 'h' or 0 for the whole text
  std::string header;
  bool ignore_case = false, invert = false;
  std::optional<PickDate> date;
  int before_after = 0;  // -1 on or before, +1 on or after, 0 only that day
  std::string pattern;
};

void lower(std::string& s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

PickDate today() {
  BrokenDate now;
  local_zone(&now);
  return PickDate{now.mon, now.mday, static_cast<int>(now.year)};
}

// Two-digit years are read as header dates are: 00-69 in the 2000s, 70-99 in the 1900s;
// four-digit years are taken as written and three digits as years since 1900.
int pick_year(int written, size_t digits) {
  // Both spellings of a year meet at one value: 24 gives 124 here, and 2024 gives 124 below.
  if (digits <= 2) return written < 70 ? written + 100 : written;
  if (written >= 1900) return written - 1900;
  return written;
}

// Reads "-" / "+", blanks and up to three "/" fields; prints the complaint and fails.
bool parse_pick_date(const std::string& word, PickRequest& req) {
  std::string_view s = word;
  req.before_after = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    req.before_after = s[0] == '-' ? -1 : 1;
    s.remove_prefix(1);
  }
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s.remove_prefix(1);
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '/')) {
    print("syntax error on date: \"%s\"\n", std::string(s).c_str());
    return false;
  }
  std::string fields[3];
  // An empty field is kept in its place, so "/15" leaves the month empty and sets the day, and
  // "3//99" gives a month and a year without a day.
  for (int f = 0; f < 3 && !s.empty(); ++f) {
    size_t slash = s.find('/');
    fields[f] = std::string(s.substr(0, slash));
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash + 1);
  }
  bool uk = var_set("ukdate");
  const std::string& mon_text = uk ? fields[1] : fields[0];
  const std::string& day_text = uk ? fields[0] : fields[1];
  // Fields left empty keep today's values: "/15" is the 15th of the current month and year.
  PickDate d = today();
  if (!mon_text.empty()) {
    int m = std::atoi(mon_text.c_str());
    if (m < 1 || m > 12) {
      print("Invalid month: %s\n", mon_text.c_str());
      return false;
    }
    d.mon = m - 1;
  }
  if (!day_text.empty()) {
    int day = std::atoi(day_text.c_str());
    if (day < 1 || day > 31) {
      print("Invalid day: %s\n", day_text.c_str());
      return false;
    }
    d.day = day;
  }
  if (!fields[2].empty()) {
    size_t digits = 0;
    while (digits < fields[2].size() && std::isdigit(static_cast<unsigned char>(fields[2][digits]))) ++digits;
    d.year = pick_year(std::atoi(fields[2].c_str()), digits);
  }
  req.date = d;
  return true;
}

// The words from `at` on as an interval back from now; returns the words used, -1 on a
// bad unit.
int parse_interval(const Argv& argv, size_t at, PickRequest& req) {
  // Joined with single spaces so that "2 weeks" as two words and "2weeks" as one parse alike; the
  // word count at the end relies on this spacing.
  std::string text;
  for (size_t k = at; k < argv.size(); ++k) {
    if (!text.empty()) text += ' ';
    text += argv[k];
  }
  std::string_view s = text;
  req.before_after = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    req.before_after = s[0] == '-' ? -1 : 1;
    s.remove_prefix(1);
  }
  // The amounts add up: "1w,2d" gives 604800 + 172800 = 777600 seconds.
  int64_t back = 0;
  size_t used_chars = text.size() - s.size();
  for (;;) {
    while (!s.empty() && (s[0] == ' ' || s[0] == ',')) s.remove_prefix(1);
    if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) break;
    int64_t n = 0;
    while (!s.empty() && std::isdigit(static_cast<unsigned char>(s[0]))) {
      n = n * 10 + (s[0] - '0');
      s.remove_prefix(1);
    }
    while (!s.empty() && (s[0] == ' ' || s[0] == ',')) s.remove_prefix(1);
    if (s.empty()) return -1;
    switch (std::tolower(static_cast<unsigned char>(s[0]))) {
      case 'd': back += n * 86400; break;
      case 'w': back += n * 7 * 86400; break;
      case 'm': back += n * 30 * 86400; break;  // a month of thirty days
      case 'y': back += n * 31536000; break;
      default: return -1;
    }
    while (!s.empty() && std::isalpha(static_cast<unsigned char>(s[0]))) s.remove_prefix(1);
    // Moves on only after a complete number and unit, so blanks or words that follow the interval
    // are not counted as part of it.
    used_chars = text.size() - s.size();
  }
  std::time_t t = std::time(nullptr) - back;
  std::tm tm{};
  localtime_r(&t, &tm);
  req.date = PickDate{tm.tm_mon, tm.tm_mday, tm.tm_year};
  // Count the words the interval took.
  int words = 0;
  // Each word counts its length plus the joining space. For "1 day foo" the interval takes 5
  // characters: "1" brings `seen` to 2 and "day" to 6, so two words are used and "foo" is left for
  // the pattern.
  size_t seen = 0;
  for (size_t k = at; k < argv.size() && seen < used_chars; ++k) {
    seen += argv[k].size() + 1;
    ++words;
  }
  if (debug) print("parsed %d args\n", words);
  return words;
}

// Builds the sentence that describes the search. A date hides the pattern in it, just as it does
// in the search itself, and counts without either mention no text at all.
void announce(const PickRequest& req, bool have_pattern) {
  std::string line;
  auto plural = [](int n) { return n > 1 ? "s" : ""; };
  char buf[128];
  if (!req.head && !req.tail) {
    line = "Searching for messages";
  } else {
    line = "Finding the ";
    bool both = req.head && req.tail;
    // The count applied last is named first: "+10 -3" reads "last 3 messages of the first 10", and
    // "-10 +3" reads "first 3 messages of the last 10".
    bool tail_named_first = req.tail && (!req.head || !req.tail_first);
    if (tail_named_first) std::snprintf(buf, sizeof buf, "last %d message%s", req.tail, plural(req.tail));
    else std::snprintf(buf, sizeof buf, "first %d message%s", req.head, plural(req.head));
    line += buf;
    if (both) {
      if (tail_named_first) std::snprintf(buf, sizeof buf, " of the first %d", req.head);
      else std::snprintf(buf, sizeof buf, " of the last %d", req.tail);
      line += buf;
      if (!have_pattern) line += " messages";
    }
  }
  if (req.date) {
    line += " dated ";
    if (req.before_after) {
      bool before = req.before_after < 0;
      // Inverting "on or before" leaves strictly "after", so the direction flips and "on or" is
      // dropped.
      if (req.invert) before = !before;
      line += req.invert ? "" : "on or ";
      line += before ? "before " : "after ";
    }
    std::snprintf(buf, sizeof buf, "%s. %d, %d", kMonths[req.date->mon], req.date->day, req.date->year + 1900);
    line += buf;
  } else if (have_pattern || (!req.head && !req.tail)) {
    line += " that ";
    line += req.invert ? "do not " : "";
    line += "contain \"" + (req.pattern.empty() ? std::string("<previous expression>") : req.pattern) + "\"";
    switch (req.selector) {
      case 's': line += " in subject line"; break;
      case 'f': line += " from author names"; break;
      case 't': line += " from the To: field"; break;
      case 'h': line += " from the message header \"" + req.header + ":\""; break;
      default: break;
    }
  } else if (ison(glob_flags, IS_PIPE)) {
    line += " from the input list";
  }
  print("%s.\n", line.c_str());
}

// The message's date in the zone written with it, as pick compares it.
PickDate date_of(int n) {
  const DateText& d = var_set("date_received") ? msg[n].m_date_recv : msg[n].m_date_sent;
  DateParts parts;
  date_to_string(d, &parts);
  PickDate out;
  for (int m = 0; m < 12; ++m)
    if (std::string_view(parts.month) == kMonths[m]) out.mon = m;
  out.day = std::atoi(parts.day);
  out.year = std::atoi(parts.year) - 1900;
  return out;
}

// Compares year, month and day in that order, and the first field that differs decides. With -1
// and 10 March wanted, 5 March agrees on year and month, then 5 < 10 matches; 2 April already
// fails on the month. If no field differs the day is the same, which matches in all three modes.
bool date_matches(int n, const PickRequest& req) {
  PickDate m = date_of(n);
  const PickDate& want = *req.date;
  if (debug) print("checking %d's date: %d-%d-%d  ", n + 1, m.mon + 1, m.day, m.year);
  const int have[] = {m.year, m.mon, m.day};
  const int wanted[] = {want.year, want.mon, want.day};
  const char* names[] = {"year", "month", "day"};
  for (int f = 0; f < 3; ++f) {
    if (have[f] == wanted[f]) continue;
    bool smaller = have[f] < wanted[f];
    // With `before_after` at 0 any difference fails; otherwise the difference must lie on the side
    // asked for.
    if (req.before_after != 0 && smaller == (req.before_after < 0)) {
      if (debug) print("matched (%s).\n", names[f]);
      return true;
    }
    if (debug) print("failed.\n");
    return false;
  }
  if (debug) print("matched (day).\n");
  return true;
}

// Only the text is lowered here, in a copy; the pattern was lowered by `pick` before it was
// compiled.
bool text_matches(Regexp* re, std::string_view text, bool ignore_case) {
  if (!ignore_case) return regexp_match(re, text, nullptr);
  std::string low(text);
  lower(low);
  return regexp_match(re, low, nullptr);
}

// The sender word of the separator line, for -f on a message without "From:".
std::optional<std::string> separator_sender(int n) {
  char line[512];
  if (!seek_msg(n, line, sizeof line)) return std::nullopt;
  std::string_view s = line;
  if (s.substr(0, 5) != "From ") return std::nullopt;
  s.remove_prefix(5);
  while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
  size_t end = s.find_first_of(" \t\r\n");
  return std::string(s.substr(0, end));
}

// Messages are searched in the order of the table: one read brings in many of them.
class TextWindow {
 public:
  /// The whole text of message n, when it fits in the window and could be read.
  std::optional<std::string_view> text(int n) {
    const Msg& m = msg[static_cast<size_t>(n)];
    // No value sends the caller to the line-by-line reader, so a message over 1 MiB is still
    // searched, just not held whole.
    if (!tempfp || m.m_size < 0 || m.m_size > static_cast<int64_t>(kSize)) return std::nullopt;
    // The message must lie entirely inside the bytes held. If it does not, the window is refilled
    // to start at this message, and the ones stored after it are then often served without another
    // read. A refill overwrites the buffer, so a view returned earlier must not be used after the
    // next call.
    if (m.m_offset < off_ || m.m_offset + m.m_size > off_ + static_cast<int64_t>(len_)) {
      data_.resize(kSize);
      off_ = m.m_offset;
      // Emptied before reading, so after a failed read the window claims no more bytes than really
      // arrived.
      len_ = 0;
      const int fd = platform::stream_fd(tempfp);
      while (len_ < kSize) {
        ssize_t got = platform::read_at(fd, off_ + static_cast<int64_t>(len_), data_.data() + len_, kSize - len_, nullptr);
        if (got <= 0) break;
        len_ += static_cast<size_t>(got);
      }
      // Coming up short of `kSize` is normal near the end of the file; it matters only if this
      // message is incomplete.
      if (static_cast<int64_t>(len_) < m.m_size) return std::nullopt;
    }
    return std::string_view(data_.data() + (m.m_offset - off_), static_cast<size_t>(m.m_size));
  }

 private:
  static constexpr size_t kSize = 1 << 20;
  std::string data_;
  int64_t off_ = 0;
  size_t len_ = 0;
};

bool any_line_matches(Regexp* re, std::string_view text, bool ignore_case) {
  // Text that every match holds settles most messages in one search of the whole.
  if (!ignore_case && !re->required.empty() &&
      !memmem(text.data(), text.size(), re->required.data(), re->required.size()))
    return false;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    // The newline stays with its line, as it does in the lines `MsgReader` gives, so both ways of
    // reading hand the matcher the same text.
    size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
    if (text_matches(re, text.substr(0, len), ignore_case)) return true;
    text.remove_prefix(len);
  }
  return false;
}

// Looks up the field the selector names and matches its value, or searches the whole text without
// a selector. A message lacking the field does not match, which means that -x selects it. `re`
// must not be null, which `pick` makes sure of before it gets here.
bool pattern_matches(int n, Regexp* re, const PickRequest& req, TextWindow& window) {
  const char* value = nullptr;
  switch (req.selector) {
    case 's': value = find_header(n, "subject"); break;
    case 't':
      value = find_header(n, "to");
      if (!value) value = find_header(n, "apparently-to");
      break;
    case 'h': value = find_header(n, req.header.c_str()); break;
    case 'f':
      value = find_header(n, "from");
      if (!value) {
        std::optional<std::string> who = separator_sender(n);
        return who && text_matches(re, *who, req.ignore_case);
      }
      break;
    default: {
      if (std::optional<std::string_view> whole = window.text(n)) return any_line_matches(re, *whole, req.ignore_case);
      // Too long to hold whole: line by line, long lines in bounded pieces.
      char first[1];
      if (!seek_msg(n, first, 0)) return false;
      MsgReader reader(tempfp, msg[n].m_size);
      std::string_view line;
      while (reader.next(&line))
        if (text_matches(re, line, req.ignore_case)) return true;
      return false;
    }
  }
  return value && text_matches(re, header_for_match(value), req.ignore_case);
}

// Reads the options; returns the index of the first pattern word, or -1 (reported).
int read_options(Argv& argv, PickRequest& req, MsgList& input) {
  size_t w = 1;
  for (; w < argv.size(); ++w) {
    const std::string& a = argv[w];
    if (a.empty() || (a[0] != '-' && a[0] != '+')) break;
    // A dash before a digit is a tail count and a plus is a head count, so the letter options
    // below begin with a dash.
    if (a[0] == '+' || std::isdigit(static_cast<unsigned char>(a.size() > 1 ? a[1] : 'x'))) {
      std::string digits = a.substr(1);
      int n = std::atoi(digits.c_str());
      // `atoi` would accept "5x" as 5, so the digits are checked as well; the bare "+" fails as
      // zero.
      if (n <= 0 || !all_digits(digits)) {
        print("pick: invalid head/tail number: %s\n", digits.c_str());
        return -1;
      }
      if (a[0] == '+') {
        req.head = n;
      } else {
        // Only a tail count that arrives while no head count is set marks the tail as first.
        if (!req.head) req.tail_first = true;
        req.tail = n;
      }
      continue;
    }
    // A lone "-" is no option but the first word of the pattern.
    if (a.size() < 2) break;
    switch (a[1]) {
      case 'e':
        if (w + 1 >= argv.size()) {
          print("use: -e expression...\n");
          return -1;
        }
        // Ends the options at once, so the words after -e belong to the pattern even if they begin
        // with a dash.
        return static_cast<int>(w + 1);
      case 'r': {
        // Outside a pipe `input` starts with the whole folder and must be emptied for the list to
        // narrow it; piped-in messages are kept.
        if (isoff(glob_flags, IS_PIPE)) input.clear_all();
        std::vector<std::string> words;
        bool same_word = a.size() > 2;
        if (same_word) words.push_back(a.substr(2));
        words.insert(words.end(), argv.begin() + static_cast<std::ptrdiff_t>(w + 1), argv.end());
        int took = get_msg_list(words, input);
        if (took < 0) return -1;
        // The loop's own step passes the option word. In "-r 1-5 foo" one word was taken and `w`
        // moves by 1; in "-r1-5 foo" the word taken was inside the option, so `w` stays.
        w += static_cast<size_t>(took) - (same_word && took > 0 ? 1 : 0);
        break;
      }
      case 's': case 'f': case 't': case 'h':
        if (req.selector) {
          print("Specify one of `s', `f', `t' or `h' only\n");
          return -1;
        }
        if (a[1] == 'h') {
          if (w + 1 >= argv.size()) {
            print("Specify header to search for.\n");
            break;
          }
          req.header = argv[++w];
          lower(req.header);
        }
        req.selector = a[1];
        break;
      case 'd':
        if (w + 1 >= argv.size()) {
          print("Specify a date for -%c\n", 'd');
          return -1;
        }
        // The next word is taken as the date whatever it starts with, so in "-d -3/4" the dash
        // means on or before and is not read as a tail count.
        if (!parse_pick_date(argv[++w], req)) return -1;
        break;
      case 'a': {
        int used = parse_interval(argv, w + 1, req);
        if (used < 0) return -1;
        w += static_cast<size_t>(used);
        break;
      }
      case 'i': req.ignore_case = true; break;
      case 'x': req.invert = true; break;
      default:
        print("pick: unknown flag: %c\n", a[1]);
        return -1;
    }
  }
  return static_cast<int>(w);
}

}  // namespace

void forget_pick_expression() { previous_expression.reset(); }

int pick(Argv& argv, MsgList& list) {
  if (argv.size() > 1 && argv[1] == "-?") return command_help("pick");
  MsgList input(msg_cnt);
  // The piped list must be copied before `list` is cleared below, because the same object carries
  // the result out.
  if (ison(glob_flags, IS_PIPE)) input = list;
  else input.set_all(msg_cnt);
  list.resize(msg_cnt);
  list.clear_all();
  if (msg_cnt == 0) {
    print("No Messages.\n");
    return -1;
  }
  PickRequest req;
  int at = read_options(argv, req, input);
  if (at < 0) return -1;
  if (req.invert && (req.head || req.tail)) {
    print("Can't specify -x and head/tail options together.\n");
    return -1;
  }
  for (size_t k = static_cast<size_t>(at); k < argv.size(); ++k) {
    if (!req.pattern.empty()) req.pattern += ' ';
    req.pattern += argv[k];
  }

  // Counts alone take messages by position: no expression is needed, and the previous one is
  // neither used nor required.
  bool counts_only = req.pattern.empty() && !req.date && (req.head || req.tail);
  bool search = !counts_only;
  // The search is described before it runs, so a pattern that does not compile is
  // reported after the description.
  if (!var_lists_word("quiet", "pick") && isoff(glob_flags, DO_PIPE)) announce(req, !req.pattern.empty());
  if (req.date && req.ignore_case) print("using date: -i flag ignored.\n");
  // A pattern given with a date is not searched for, but it still becomes the previous
  // expression that a later pick without one reuses.
  if (search) {
    if (!req.pattern.empty()) {
      std::string p = req.pattern;
      // A leading backslash lets a pattern begin with a dash: "\-x" does not look like an option
      // to `read_options`, and here it becomes "-x".
      if (p[0] == '\\') p.erase(0, 1);
      if (req.ignore_case) lower(p);
      std::string err;
      previous_expression = regexp_compile(p.c_str(), &err);
      if (!previous_expression) {
        print("regcmp error: %s\n", err.c_str());
        return -1;
      }
    } else if (!req.date && !previous_expression) {
      print("No previous regular expression\n");
      return -1;
    }
  }
  std::vector<int> matches;
  // With the head count first, the scan can stop at that many hits. With the tail first it must
  // run to the end, as the last hits are not known sooner.
  bool head_applies_first = req.head && !req.tail_first;
  turnoff(glob_flags, WAS_INTR);
  CountingInterrupts counting;
  TextWindow window;
  // An interrupt ends the scan but not the command: the hits found so far are still trimmed,
  // listed and returned.
  for (int i = input.next(0); i >= 0 && i < msg_cnt && !intr_pending(); i = input.next(i + 1)) {
    if (head_applies_first && static_cast<int>(matches.size()) >= req.head) break;
    bool hit = !search || (req.date ? date_matches(i, req) : pattern_matches(i, previous_expression.get(), req, window));
    if (hit != req.invert) matches.push_back(i);
  }
  if (debug) print("matches = %d\n", static_cast<int>(matches.size()));
  // For "+10 -3" on 100 messages the scan stopped at 10 hits, 7 are dropped, and messages 8 to 10
  // remain.
  if (req.tail && static_cast<int>(matches.size()) > req.tail) {
    size_t drop = matches.size() - static_cast<size_t>(req.tail);
    if (debug) print("tail: dropping %d\n", static_cast<int>(drop));
    matches.erase(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  // For "-10 +3" on 100 messages the step above kept 91 to 100, and this one leaves 91 to 93. It
  // has to come second, or the tail would be taken from the wrong end.
  if (req.tail_first && req.head && static_cast<int>(matches.size()) > req.head)
    matches.resize(static_cast<size_t>(req.head));

  for (int i : matches) {
    list.set(i);
    // When the output is piped the summaries are left out, and the result travels in `list` alone.
    if (isoff(glob_flags, DO_PIPE)) print("%s\n", summary_of(i));
  }
  return 0;
}

}  // namespace zelk

#include "mailshell/reading/summary.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <span>
#include <string_view>

#include "mailshell/base/addresses.h"
#include "mailshell/base/dates.h"
#include "mailshell/reading/pick.h"
#include "mailshell/reading/reply_addr.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/history_list.h"
#include "mailshell/base/msg_lists.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/mime_codecs.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/folders/msg_access.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/terminal/term_size.h"

namespace zelk {

int first_shown = 0;
int last_screen = 1;
int shown_msgs[kMaxShown];

void reset_screenful() {
  first_shown = 0;
  last_screen = 1;
  std::fill(std::begin(shown_msgs), std::end(shown_msgs), 0);
}

namespace {

constexpr size_t kLineMax = 255;

char status_char(uint32_t f) {
  if (ison(f, DELETE)) return '*';
  if (ison(f, PRESERVE)) return 'P';
  if (ison(f, SAVED)) return 'S';
  if (ison(f, OLD) && ison(f, UNREAD)) return 'U';
  if (ison(f, PRINTED)) return 'p';
  if (ison(f, FORWARD)) return 'f';
  if (ison(f, UNREAD)) return 'N';
  return ' ';
}

void assign_cut(std::string& to, const char* v, size_t max) {
  if (!v) {
    to.clear();
    return;
  }
  to.assign(v, std::min(std::strlen(v), max));
}

// Drops leading "!" components of an address piece until it fits `limit` columns; a
// piece marked "TO: " keeps its mark in front of what is left.
std::string_view shorten(std::string& piece, size_t limit, bool marked) {
  if (limit == 0 || piece.size() <= limit) return piece;
  size_t extra = marked ? 4 : 0;
  size_t r = 0;
  bool dropped = false;
  while (piece.size() - r + extra >= limit) {
    size_t b = piece.find('!', r);
    if (b == std::string::npos) break;
    r = b + 1;
    dropped = true;
  }
  if (marked) {
    bool no_bang = piece.find('!', r) == std::string::npos;
    if (dropped || (no_bang && piece.size() - r + 4 > limit)) {
      r = r >= 4 ? r - 4 : 0;
      if (r > 0) piece.replace(r, 4, "TO: ");
    }
  }
  return std::string_view(piece).substr(r);
}

struct Pieces {
  std::string to, author, subject, name, addr, scratch, shown;
  bool marked = false;
  DateParts date;
};

// Which pieces a layout asks for, so that a summary reads no header it does not show.
struct Needs {
  bool author = false, to = false, subject = false, date = false;
};

Needs needs_of(const char* layout) {
  Needs n;
  for (const char* p = layout; *p; ++p) {
    if (*p == '\\' && p[1]) {
      ++p;
      continue;
    }
    if (*p != '%') continue;
    ++p;
    while (*p == '-' || *p == '.' || (*p >= '0' && *p <= '9')) ++p;
    switch (*p) {
      case 'a': case 'f': case 'n': n.author = true; break;
      case 't': n.to = true; break;
      case 's': n.subject = true; break;
      case 'd': case 'y': case 'D': case 'W': case 'M': case 'N': case 'T': case 'Y': case 'Z':
        n.date = true;
        break;
      case '\0': return n;
    }
  }
  return n;
}

// Steps 1-2: the pieces the layout shows.
void gather(int n, const char* layout, bool show_to, bool mime, Pieces& pc) {
  Needs need = needs_of(layout);
  pc.marked = false;
  pc.name.clear();
  pc.addr.clear();
  pc.author.clear();
  pc.to.clear();
  pc.subject.clear();
  // Each lookup reads the header block again, so the recipients are fetched only when
  // shown or when the author turns out to be the user.
  auto fetch_to = [&]() {
    const char* v = find_header(n, "resent-to");
    if (!v) v = find_header(n, "to");
    if (!v) v = find_header(n, "apparently-to");
    assign_cut(pc.to, v, kLineMax);
  };
  if (need.to) fetch_to();
  if (need.author) {
    if (const char* from = find_header(n, "from")) {
      assign_cut(pc.author, from, 511);
    } else {
      pc.author = reply_address(n, false);
      if (pc.author.size() > 511) pc.author.resize(511);
    }
    if (pc.author.empty()) pc.author = "unknown";

    std::string_view a = pc.author;
    size_t bang = a.rfind('!');
    if (bang != std::string_view::npos) a = a.substr(bang + 1);
    else if (size_t lt = a.find('<'); lt != std::string_view::npos) a = a.substr(lt + 1);
    bool mine = show_to && !login_name.empty() && a.substr(0, login_name.size()) == login_name;
    if (mine) pc.author = take_me_off(pc.author);
    if (mine && pc.author.empty()) {
      pc.marked = true;
      if (!need.to) fetch_to();
      std::string rname, raddr;
      parse_address(pc.to, 0, &rname, &raddr);
      pc.addr = "TO: " + raddr;
      pc.name = rname.empty() ? "" : "TO: " + rname;
      pc.author = pc.name.empty() ? pc.addr : pc.name;
      if (mime) decode_header_in_place(pc.author);
    } else {
      // Decoded first, so that the name part comes out of the text as shown.
      if (mime) decode_header_in_place(pc.author);
      parse_address(pc.author, 0, &pc.name, &pc.addr);
    }
  }
  if (need.subject) assign_cut(pc.subject, find_header(n, "subject"), kLineMax);
  if (mime) {
    decode_header_in_place(pc.subject);
    decode_header_in_place(pc.to);
  }
  if (need.date) {
    const DateText& d = ison(glob_flags, DATE_RECV) ? msg[n].m_date_recv : msg[n].m_date_sent;
    date_to_string(d, &pc.date);
  }
}

template <typename Int>
std::string_view decimal(char (&buf)[24], Int v) {
  return std::string_view(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

// Returns the columns appended; with `mime` widths count display columns of UTF-8.
size_t append_piece(std::string& out, std::string_view piece, size_t width, size_t max, bool right, bool mime) {
  if (width > 0 && max == 0) max = width;
  size_t cols = piece.size();
  if (mime) {
    if (max > 0) piece = piece.substr(0, prefix_for_columns(piece, max));
    cols = display_width(piece);
  } else if (max > 0 && piece.size() > max) {
    piece = piece.substr(0, max);
    cols = max;
  }
  size_t pad = width > cols ? width - cols : 0;
  if (right) out.append(pad, ' ');
  out.append(piece);
  if (!right) out.append(pad, ' ');
  return cols + pad;
}

// One summary being written: the pieces of its message and the line so far.
struct Summary {
  Summary(int n, Pieces& pc, std::string& out, bool for_screen)
      : n(n), m(msg[n]), pc(pc), out(out), for_screen(for_screen) {}

  int n;
  const Msg& m;
  Pieces& pc;
  std::string& out;
  const bool for_screen;  // listed at a terminal, not expanded into other text
  bool mime = false;      // encoded words decoded, widths in display columns
  size_t col = 9;  // the column the next character goes to, for "\t"
  char num[24];
};

// Step 3: the number, current-message, status and replied columns.
void write_prefix(Summary& s) {
  // A listing makes one of these per message: the numbers are written without printf.
  std::string_view number = decimal(s.num, s.n + 1);
  s.out.assign(number.size() < 4 ? 4 - number.size() : 0, ' ');
  s.out += number;
  s.out += ' ';
  s.out += s.n == current_msg ? '>' : ' ';
  s.out += status_char(s.m.m_flags);
  s.out += ison(s.m.m_flags, REPLIED) ? 'r' : ' ';
  s.out += ' ';
}

// Step 3: a backslash and what follows it; nullptr when the layout ends after the backslash.
const char* escape(Summary& s, const char* p) {
  char c = p[1];
  if (!c) return nullptr;
  if (c == 'n') {
    s.out += '\n';
    s.col = 1;
  } else if (c == 't') {
    while (s.col % 8 != 0) {
      s.out += ' ';
      ++s.col;
    }
  } else {
    s.out += c;
    ++s.col;
  }
  return p + 2;
}

// Steps 4-5: the piece a code letter stands for, shortened to `limit` where it is an
// address; false for a letter that prints nothing. `p` follows the letter; "?" takes the
// header name after it and moves `p` past it.
bool piece_of(Summary& s, char code, const char*& p, size_t limit, std::string_view* piece) {
  Pieces& pc = s.pc;
  switch (code) {
    case 'a':
      pc.scratch = pc.addr.empty() ? pc.author : pc.addr;
      *piece = shorten(pc.scratch, limit, pc.marked);
      break;
    case 'f':
      pc.scratch = pc.author;
      *piece = shorten(pc.scratch, limit, pc.marked);
      break;
    case 'n':
      if (!pc.name.empty()) {
        *piece = pc.name;
      } else {
        pc.scratch = pc.author;
        *piece = shorten(pc.scratch, limit, pc.marked);
      }
      break;
    case 'c': *piece = decimal(s.num, s.m.m_size); break;
    case 'l': *piece = decimal(s.num, s.m.m_lines); break;
    case 'd': *piece = pc.date.display; break;
    case 'i':
      assign_cut(pc.scratch, find_header(s.n, "message-id"), kLineMax);
      *piece = pc.scratch;
      break;
    case 's': *piece = pc.subject; break;
    case 't': *piece = pc.to; break;
    case 'y': {
      std::string_view y = pc.date.year;
      *piece = y.size() >= 2 ? y.substr(y.size() - 2) : y;
      break;
    }
    case 'D':
    case 'W': *piece = pc.date.weekday; break;
    case 'M': *piece = pc.date.month; break;
    case 'N': *piece = pc.date.day; break;
    case 'T': *piece = pc.date.time; break;
    case 'Y': *piece = pc.date.year; break;
    case 'Z': *piece = pc.date.zone; break;
    case '%': *piece = "%"; break;
    case '?': {
      const char* end = std::strchr(p, '?');
      std::string name(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
      p = end ? end + 1 : p + std::strlen(p);
      assign_cut(pc.scratch, find_header(s.n, name.c_str()), kLineMax);
      if (s.mime) decode_header_in_place(pc.scratch);
      *piece = pc.scratch;
      break;
    }
    default: return false;
  }
  return true;
}

bool has_control(std::string_view piece) {
  for (char ch : piece) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Step 4: one conversion, its "%" already read; nullptr when the layout ends inside it.
const char* conversion(Summary& s, const char* p) {
  bool right = false;
  if (*p == '-') {
    right = true;
    ++p;
  }
  size_t width = 0, max = 0;
  while (*p >= '0' && *p <= '9') width = std::min<size_t>(width * 10 + static_cast<size_t>(*p++ - '0'), kLineMax);
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') max = std::min<size_t>(max * 10 + static_cast<size_t>(*p++ - '0'), kLineMax);
  }
  char code = *p;
  if (!code) return nullptr;
  ++p;
  std::string_view piece;
  size_t limit = width == 0 ? 0 : (max == 0 ? width : std::min(width, max));
  if (!piece_of(s, code, p, limit, &piece)) return p;
  // Made visible before the widths apply, so that the columns line up as shown.
  if (s.for_screen && has_control(piece)) {
    s.pc.shown = visible(piece, true);
    piece = s.pc.shown;
  }
  s.col += append_piece(s.out, piece, width, max, right, s.mime);
  return p;
}

// Step 3: the layout, left to right.
void expand_layout(Summary& s, const char* layout) {
  for (const char* p = layout; p && *p && s.out.size() < kLineMax;) {
    if (*p == '\\') {
      p = escape(s, p);
    } else if (*p == '%') {
      p = conversion(s, p + 1);
    } else {
      s.out += *p++;
      ++s.col;
    }
  }
}

const char* summary_text(int n, const char* layout, bool show_to, bool for_screen) {
  static std::string out;
  static Pieces pc;
  static char buf[kLineMax + 1];
  if (!layout) layout = hdr_format.c_str();
  if (n < 0 || n >= msg_cnt) {
    buf[0] = '\0';
    return buf;
  }
  // Once per summary: the variable's lookup falls back to a scan of the environment.
  const bool mime = mime_on();
  gather(n, layout, show_to, mime, pc);
  Summary s(n, pc, out, for_screen);
  s.mime = mime;
  write_prefix(s);
  expand_layout(s, layout);
  // Step 6, after the cut to the line's length.
  if (out.size() > kLineMax) out.resize(mime ? cut_at_char(out, kLineMax) : kLineMax);
  while (!out.empty() && out.back() != '\n' && std::isspace(static_cast<unsigned char>(out.back())))
    out.pop_back();
  std::memcpy(buf, out.data(), out.size());
  buf[out.size()] = '\0';
  return buf;
}

}  // namespace

const char* summary_line(int n, const char* layout, bool show_to) {
  return summary_text(n, layout, show_to, false);
}

const char* summary_of(int n, bool at_terminal) { return summary_text(n, nullptr, true, at_terminal); }

const char* summary_of(int n) { return summary_of(n, output_is_terminal()); }

namespace {

int show_help(const char* topic) { return command_help(topic); }

int screen_size() { return screen > 0 ? screen : 18; }

bool show_deleted() { return var_set("show_deleted"); }

// Summaries of a long listing go into the stream's buffer and out in large writes; any
// message printed meanwhile goes through the same stream and so stays in order.
class ListingOutput {
 public:
  ~ListingOutput() { std::fflush(stdout); }
  void line(const char* text) {
    std::fputs(fit_columns(text).c_str(), stdout);
    std::fputc('\n', stdout);
  }
};

int select_state(std::string_view letters, MsgList& list) {
  char s = letters.empty() ? '\0' : letters.back();
  uint32_t want = 0;
  switch (s) {
    case 'a': break;
    case 'n': want = UNREAD; break;
    case 'u': want = UNREAD; break;
    case 'o': want = OLD; break;
    case 'd': want = DELETE; break;
    case 'p': want = PRESERVE; break;
    case 'r': want = REPLIED; break;
    case 's': want = SAVED; break;
    default:
      print("choose from n,u,o,d,r,s,p or a\n");
      return -1;
  }
  if (debug) print("flags = %u%s\n", want, s == 'n' ? " (not OLD)" : "");
  bool piped = ison(glob_flags, IS_PIPE);
  MsgList in = list;
  if (!piped) list.clear_all();
  list.resize(msg_cnt);
  CountingInterrupts counting;
  ListingOutput out;
  for (int i = 0; i < msg_cnt && !intr_pending(); ++i) {
    if (piped && !in.test(i)) continue;
    uint32_t f = msg[i].m_flags;
    bool selected = s == 'a' || (ison(f, want) && (s != 'n' || isoff(f, OLD)));
    if (selected) {
      if (isoff(glob_flags, DO_PIPE)) out.line(summary_of(i));
      list.set(i);
    } else {
      if (debug) print("msg[%d].m_flags: %d\n", i, static_cast<int>(f));
      list.clear(i);
    }
  }
  return 0;
}

bool listable(int i, bool hide_deleted) { return !(hide_deleted && ison(msg[i].m_flags, DELETE)); }

// One headers command (h, H, z, z+, z-): its name, its argument and the screenful.
struct Screenful {
  std::string cmd;
  char c;  // the first letter of the name, 'h' for headers
  std::string arg;
  bool has_arg;
  int scr = screen_size();
  int step = 1;
  bool hide_deleted = false;
};

// The message a number argument names; -1 (reported) when it names none.
int start_message(const std::string& arg) {
  MsgList one(msg_cnt);
  Argv words{arg};
  // The word is parsed on its own, not against a list that arrives from a pipeline.
  uint32_t saved = glob_flags;
  turnoff(glob_flags, IS_PIPE);
  int took = get_msg_list(words, one);
  glob_flags = (glob_flags & ~IS_PIPE) | (saved & IS_PIPE);
  if (took < 0) return -1;
  int k = one.next(0);
  return k < 0 || k >= msg_cnt ? -1 : k;
}

enum class Start { kList, kDone, kFailed };

// Step 4: where the screenful starts (first_shown). A list from a pipeline is listed as
// it came (kDone).
Start choose_start(Screenful& h, MsgList& list) {
  const int scr = h.scr;
  const std::string& arg = h.arg;
  if (h.cmd == "z-" || arg == "-") {
    first_shown = std::max(shown_msgs[0], 0);
    h.step = -1;
  } else if (h.cmd == "z+" || (h.cmd == "z" && !h.has_arg) || arg == "+") {
    first_shown = msg_cnt > scr ? std::min(shown_msgs[0] + scr, msg_cnt - scr) : 0;
  } else if (h.has_arg && (std::isdigit(static_cast<unsigned char>(arg[0])) || arg[0] == '^' ||
                           arg[0] == '$' || arg[0] == '.')) {
    int k = start_message(arg);
    if (k < 0) return Start::kFailed;
    first_shown = k;
    while (first_shown > 0 && first_shown + scr > msg_cnt) --first_shown;
  } else if (ison(glob_flags, IS_PIPE)) {
    ListingOutput out;
    for (int i = list.next(0); i >= 0 && i < msg_cnt && !intr_pending(); i = list.next(i + 1))
      if (isoff(glob_flags, DO_PIPE)) out.line(summary_of(i));
    return Start::kDone;
  } else {
    int last = std::clamp(last_screen, 1, kMaxShown) - 1;
    if (current_msg < shown_msgs[0] || current_msg > shown_msgs[last]) {
      first_shown = current_msg;
    } else if (scr != last_screen && (current_msg < first_shown - scr || current_msg > first_shown + scr)) {
      first_shown = current_msg;
    } else if (h.has_arg && first_shown >= 0 && first_shown < msg_cnt) {
      // keep first_shown
    } else {
      first_shown = shown_msgs[0] >= msg_cnt ? current_msg : shown_msgs[0];
    }
  }
  return Start::kList;
}

// Step 6: for h and headers, a start that leaves the screenful full of listable messages.
int fill_start(const Screenful& h) {
  int start = first_shown;
  if (h.c == 'h' && start > 0) {
    int cnt = 0;
    if (h.step > 0) {
      for (int i = start; i < msg_cnt && cnt < h.scr; ++i)
        if (listable(i, h.hide_deleted)) ++cnt;
      for (int i = start - 1; i >= 0 && cnt < h.scr; --i)
        if (listable(i, h.hide_deleted)) {
          ++cnt;
          start = i;
        }
    } else {
      int i = std::min(start, msg_cnt);
      while (cnt < h.scr && i > 0) {
        --i;
        if (listable(i, h.hide_deleted)) ++cnt;
      }
      start = i;
    }
  } else if (h.step < 0 && start > 0) {
    start = std::max(start - h.scr, 0);
  }
  return start < 0 ? 0 : start;
}

// Steps 7-8: the screenful from first_shown, remembered in shown_msgs.
void list_screenful(const Screenful& h, MsgList& list) {
  int room = std::min(h.scr, kMaxShown);
  int listed = 0;
  int i = first_shown;
  list.clear_all();
  list.resize(msg_cnt);
  ListingOutput out;
  for (; listed < room && i < msg_cnt && !intr_pending(); ++i) {
    if (!listable(i, h.hide_deleted)) continue;
    shown_msgs[listed++] = i;
    list.set(i);
    if (isoff(glob_flags, DO_PIPE)) out.line(summary_of(i));
  }
  if (i >= msg_cnt)
    for (int k = listed; k < room; ++k) shown_msgs[k] = msg_cnt + 1;
}

}  // namespace

int do_hdrs(Argv& argv, MsgList& list) {
  Screenful h;
  h.cmd = argv[0];
  h.c = h.cmd == "headers" ? 'h' : h.cmd[0];
  h.has_arg = argv.size() > 1;
  h.arg = h.has_arg ? argv[1] : "";
  // Steps 1-2.
  if (h.arg == "-?") return show_help("headers");
  if (msg_cnt <= 0) return 0;
  if (h.c == ':') return select_state(std::string_view(h.cmd).substr(1), list);
  if (h.arg.rfind("-H:", 0) == 0) return select_state(std::string_view(h.arg).substr(3), list);
  if (!h.arg.empty() && h.arg[0] == ':') return select_state(std::string_view(h.arg).substr(1), list);

  // Step 3; step 8's restoring is the end of `counting`.
  turnoff(glob_flags, WAS_INTR);
  CountingInterrupts counting;
  Start s = choose_start(h, list);
  if (s != Start::kList) return s == Start::kDone ? 0 : -1;
  last_screen = h.scr;  // step 5
  h.hide_deleted = h.c == 'h' && !show_deleted();
  first_shown = fill_start(h);
  list_screenful(h, list);
  return 0;
}

int do_from(Argv& argv, MsgList& list) {
  if (argv.size() > 1 && argv[1] == "-?") {
    return show_help("from");
  }
  size_t at = 1;
  int dir = 0;
  if (at < argv.size() && (argv[at] == "+" || argv[at] == "-")) {
    dir = argv[at] == "+" ? 1 : -1;
    ++at;
    if (at == argv.size()) {
      if (dir > 0 && current_msg < msg_cnt - 1) ++current_msg;
      if (dir < 0 && current_msg > 0) --current_msg;
    }
  }
  std::span<const std::string> rest(argv.data() + at, argv.size() - at);
  MsgList sel(msg_cnt);
  if (ison(glob_flags, IS_PIPE)) sel = list;
  int took = get_msg_list(rest, sel);
  if (took < 0) return -1;

  if (static_cast<size_t>(took) < rest.size()) {
    std::string pattern;
    for (size_t k = static_cast<size_t>(took); k < rest.size(); ++k) {
      if (!pattern.empty()) pattern += ' ';
      pattern += rest[k];
    }
    bool given = took > 0 || ison(glob_flags, IS_PIPE);
    Argv words = given ? Argv{"pick", "-f", pattern} : Argv{"pick", "-r", "*", "-f", pattern};
    if (debug) {
      print("calling: ");
      for (const std::string& w : words) print("%s ", w.c_str());
      print("\n");
    }
    // With no list given IS_PIPE is off already, and pick searches the whole table.
    FlagScope piped(DO_PIPE | (given ? IS_PIPE : 0));
    if (pick(words, sel) < 0) return -1;
  }

  turnoff(glob_flags, WAS_INTR);
  CountingInterrupts counting;
  ListingOutput out;
  int first = -1, last = -1;
  for (int i = sel.next(0); i >= 0 && i < msg_cnt && !intr_pending(); i = sel.next(i + 1)) {
    if (first < 0) first = i;
    last = i;
    if (isoff(glob_flags, DO_PIPE)) out.line(summary_of(i));
  }
  if (dir > 0 && last >= 0) current_msg = last;
  if (dir < 0 && first >= 0) current_msg = first;
  list = sel;
  return 0;
}

namespace {

struct Counts {
  int unread = 0, fresh = 0, deleted = 0;
};

Counts folder_counts() {
  Counts c;
  for (int i = 0; i < msg_cnt; ++i) {
    uint32_t f = msg[i].m_flags;
    if (ison(f, UNREAD)) ++c.unread;
    if (isoff(f, OLD)) ++c.fresh;
    if (ison(f, DELETE)) ++c.deleted;
  }
  return c;
}

}  // namespace

void print_folder_status(bool prompt) {
  if (prompt) {
    print("%s", format_prompt(current_msg, prompt_format.c_str()));
    return;
  }
  Counts c = folder_counts();
  std::string where = cur_folder.empty() ? "[no folder]" : display_path(cur_folder);
  print("\"%s\"%s: %d message%s, %d new, %d unread\n", where.c_str(),
        ison(glob_flags, READ_ONLY) ? " [read only]" : "", msg_cnt, msg_cnt == 1 ? "" : "s",
        c.fresh, c.unread);
}

const char* format_prompt(int n, const char* layout) {
  static std::string out;
  Counts c = folder_counts();
  std::string folder = cur_folder.empty() ? "[no folder]" : cur_folder;
  const char* ro = ison(glob_flags, READ_ONLY) ? " [read-only]" : "";
  out.clear();
  char num[24];
  for (const char* p = layout; *p; ++p) {
    if (*p == '\\') {
      if (!p[1]) break;
      ++p;
      out += (*p == 'n' || *p == 'r') ? '\n' : *p == 't' ? '\t' : *p;
    } else if (*p == '%') {
      if (!p[1]) break;
      ++p;
      switch (*p) {
        case 'm': std::snprintf(num, sizeof num, "%d", msg_cnt ? n + 1 : 0); out += num; break;
        case 't': std::snprintf(num, sizeof num, "%d", msg_cnt); out += num; break;
        case 'n': std::snprintf(num, sizeof num, "%d", c.fresh); out += num; break;
        case 'u': std::snprintf(num, sizeof num, "%d", c.unread); out += num; break;
        case 'd': std::snprintf(num, sizeof num, "%d", c.deleted); out += num; break;
        case 'f': {
          size_t sep = folder.find_last_of("/\\");
          bool tail = sep != std::string::npos && sep + 1 < folder.size();
          out += tail ? folder.substr(sep + 1) : folder;
          out += ro;
          break;
        }
        case 'F': out += folder; out += ro; break;
        case 'D': case 'M': case 'N': case 'T': case 'W': case 'Y': case 'y':
          // The pieces follow the letters from here on, but only this letter is used up.
          out += date_pieces(p, 0);
          break;
        default: out += *p;
      }
    } else if (*p == '!') {
      std::snprintf(num, sizeof num, "%d", history_counter() + 1);
      out += num;
    } else {
      out += *p;
    }
  }
  return out.c_str();
}

}  // namespace zelk

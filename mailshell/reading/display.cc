#include "mailshell/reading/display.h"

#include <errno.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mailshell/base/pipes.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_lists.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/msg_access.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/mime_codecs.h"
#include "mailshell/reading/mime.h"
#include "mailshell/reading/msg_reader.h"
#include "mailshell/reading/summary.h"
#include "mailshell/terminal/pager.h"
#include "mailshell/terminal/line_input.h"
#include "platform/terminal.h"

namespace zelk {
namespace {

bool has_word(const std::string& list, std::string_view name, const char* seps) {
  size_t i = 0;
  while (i < list.size()) {
    size_t start = list.find_first_not_of(seps, i);
    if (start == std::string::npos) break;
    size_t end = list.find_first_of(seps, start);
    if (end == std::string::npos) end = list.size();
    if (end - start == name.size() && strncasecmp(list.data() + start, name.data(), name.size()) == 0)
      return true;
    i = end;
  }
  return false;
}

bool ignored_by_list(std::string_view name) {
  for (const auto& node : ignore_list.nodes())
    if (node.name.size() == name.size() && strncasecmp(node.name.data(), name.data(), name.size()) == 0)
      return true;
  return false;
}

// The Status line for flags f, written into `buf` (every message of an update gets one).
std::string_view status_line(uint32_t f, char (&buf)[16]) {
  std::memcpy(buf, "Status: O", 9);
  size_t k = 9;
  if (isoff(f, PRESERVE | UNREAD)) buf[k++] = 'R';
  if (ison(f, SAVED)) buf[k++] = 'S';
  if (ison(f, REPLIED)) buf[k++] = 'r';
  if (ison(f, PRINTED)) buf[k++] = 'p';
  if (ison(f, FORWARD)) buf[k++] = 'f';
  buf[k++] = '\n';
  return std::string_view(buf, k);
}

bool starts_with(std::string_view line, const std::string& pat) {
  return line.size() >= pat.size() && std::memcmp(line.data(), pat.data(), pat.size()) == 0;
}

// "/text/" (or "text") without its slashes.
std::string strip_slashes(const std::string& p) {
  if (p.empty() || p[0] != '/') return p;
  size_t end = p.find('/', 1);
  return p.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

std::string indent_line(int n, const std::string& layout) {
  const char* line = summary_line(n, layout.c_str(), false);
  if (!line) return "";
  // The summary's number, mark and status columns do not belong in a quotation frame.
  return std::strlen(line) > 9 ? line + 9 : "";
}

// One copy of one message: the flags settled, the pattern split, and what the copy has
// seen so far. The steps of the copier below each take their part of it.
struct Copy {
  Copy(int n, std::FILE* out, uint32_t flags) : n(n), m(msg[static_cast<size_t>(n)]), out(out), flags(flags) {}

  /// Writes to the stream or the pager; a failure ends the copy.
  bool put(std::string_view s) {
    if (out) {
      if (std::fwrite(s.data(), 1, s.size(), out) != s.size()) failed = true;
    } else if (page_text(s) < 0) {
      failed = true;
    }
    return !failed;
  }
  bool put_status() {
    char buf[16];
    return put(status_line(m.m_flags, buf));
  }

  const int n;
  const Msg& m;
  std::FILE* const out;
  uint32_t flags;
  int budget = 0;  // with `top`: the body lines to copy, plus one
  int lines = 0;

  std::optional<std::string> show_hdrs;
  std::string pending;  // the pattern a line must begin with before lines are copied
  std::string second;   // the end of a range, once its start matched
  std::string indent;

  bool top = false;  // only the first body lines
  bool squeeze = false;
  bool filter = false;  // the header block is filtered
  bool no_header = false;
  bool update_status = false;  // a Status line is still to be written
  bool range_open = false;
  bool range_done = false;
  bool failed = false;
  bool in_header = true;
  bool first_line = true;
  bool prev_blank = false;
  bool header_dropped = false;
  bool continued = false;  // the line read so far had no newline yet
  bool continued_copied = false;

  bool for_reader = false;   // to the screen or quoted in a letter: encoded words decoded
  bool render_body = false;  // the body is MIME that the reader sees decoded
  bool render_pending = false;  // the header block just ended: the rendered body follows
  MimeTop mime_top;
  std::string decoded_line;
  bool open_word = false;  // a shown header line ended in an encoded word: its newline waits
};

// The rendered body of a MIME letter, read by the copier as it reads a message.
class TextLines {
 public:
  explicit TextLines(std::string text) : text_(std::move(text)) {}
  bool next(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    size_t nl = text_.find('\n', pos_);
    size_t end = nl == std::string::npos ? text_.size() : nl + 1;
    *line = std::string_view(text_).substr(pos_, end - pos_);
    pos_ = end;
    return true;
  }
  bool rest(std::string_view* chunk) {
    if (pos_ >= text_.size()) return false;
    *chunk = std::string_view(text_).substr(pos_);
    pos_ = text_.size();
    return true;
  }
  bool at_end() const { return pos_ >= text_.size(); }

 private:
  std::string text_;
  size_t pos_ = 0;
};

// Step 1: the flags and the variables that go with them.
void settle_flags(Copy& c) {
  c.top = ison(c.flags, PRESERVE);
  if (c.top) {
    auto tl = get_variable("toplines");
    c.budget = tl ? std::atoi(tl->c_str()) : crt;
  }
  if (ison(c.flags, UPDATE_STATUS)) {
    turnon(c.flags, NO_IGNORE);
  } else if (ison(c.flags, NO_IGNORE)) {
    auto ai = get_variable("alwaysignore");
    if (ai && ai->empty()) turnoff(c.flags, NO_IGNORE);
  }
  if (isoff(c.flags, NO_IGNORE)) {
    c.squeeze = var_set("squeeze");
    c.show_hdrs = get_variable("show_hdrs");
  }
  c.filter = isoff(c.flags, NO_IGNORE) || ison(c.flags, FORWARD);
  c.no_header = ison(c.flags, NO_HEADER);
  c.update_status = ison(c.flags, UPDATE_STATUS) && !c.no_header;
}

// Step 2: a pattern, or a range "/start/,end".
void split_pattern(Copy& c, const char* pattern) {
  if (!pattern || !*pattern) return;
  std::string p = pattern;
  size_t close = p.size() > 1 && p[0] == '/' ? p.find('/', 1) : std::string::npos;
  if (close != std::string::npos && close + 1 < p.size() && p[close + 1] == ',') {
    c.pending = p.substr(1, close - 1);
    c.second = p.substr(close + 2);
  } else {
    c.pending = p;
  }
}

// Step 3: the indent string and the line in front of the quotation.
bool open_frame(Copy& c) {
  if (isoff(c.flags, INDENT)) return true;
  auto is = get_variable("indent_str");
  c.indent = is ? *is : "> ";
  auto pre = get_variable("pre_indent_str");
  return !pre || c.put(indent_line(c.n, *pre) + "\n");
}

// Step 4.
bool position(const Copy& c) {
  char first[1];
  // Messages copied in order follow each other in the working copy: no seek needed.
  bool positioned = tempfp && ftello(tempfp) == static_cast<off_t>(c.m.m_offset);
  if (positioned) std::clearerr(tempfp);  // an end-of-file left by another reader is sticky
  if (!positioned && !seek_msg(c.n, first, 0)) {
    error("Unable to find msg %d", c.n + 1);
    return false;
  }
  return true;
}

enum class Verdict { kCopy, kDrop, kStop };

// Step 5, a blank line: the end of the header block, squeezing, a pending pattern.
Verdict blank_line(Copy& c, std::string_view& line) {
  bool copy = true;
  if (c.in_header) {
    c.in_header = false;
    if (c.no_header) copy = false;
    if (c.update_status) {
      c.update_status = false;
      if (!c.put_status()) return Verdict::kStop;
      line = "\n";
    }
  } else if (c.top && --c.budget <= 0) {
    return Verdict::kStop;
  }
  if (c.squeeze && c.prev_blank) copy = false;
  if (!c.pending.empty() && !c.range_open) copy = false;
  return copy ? Verdict::kCopy : Verdict::kDrop;
}

// Where a header's name ends: at the first blank, tab or colon. A scan of its own, as
// find_first_of searches its set once for every byte of the name.
size_t name_end(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == ' ' || line[i] == '\t' || line[i] == ':') return i;
  return std::string_view::npos;
}

// Step 5, header filtering: whether a line of the header block is kept. A line without
// a name ends the block (*header_line goes off).
bool keep_header(Copy& c, std::string_view line, bool* header_line) {
  size_t stop = name_end(line);
  bool copy = true;
  if (stop == std::string::npos) {
    c.in_header = false;
    *header_line = false;
  } else if (line[stop] != ':') {
    copy = !c.header_dropped;
  } else {
    std::string_view name(line.data(), stop);
    bool drop;
    if (ison(c.flags, FORWARD))
      drop = name.size() == 6 && strncasecmp(name.data(), "status", 6) == 0;
    else if (c.show_hdrs)
      drop = !has_word(*c.show_hdrs, name, ":, \t");
    else
      drop = ignored_by_list(name);
    c.header_dropped = drop;
    copy = !drop;
  }
  if (!copy && debug) print("Ignoring: %s", visible(line).c_str());
  return copy;
}

// Step 5, the line pattern: whether the line may be copied; a match moves the pattern on.
bool pattern_allows(Copy& c, std::string_view line) {
  if (c.pending.empty()) return true;
  if (c.in_header && c.no_header) return c.range_open;
  if (debug) print("Seeking (%s) in (%s)", c.pending.c_str(), visible(line).c_str());
  if (!starts_with(line, c.pending)) return c.range_open;
  if (c.range_open) {
    c.pending.clear();
    c.range_done = true;
  } else if (!c.second.empty()) {
    c.pending = strip_slashes(c.second);
    c.second.clear();
    c.range_open = true;
  } else {
    c.pending.clear();
  }
  return true;
}

// Step 5, any other line: header filtering, the Status line, the top budget, the pattern.
Verdict text_line(Copy& c, std::string_view line, bool* header_line) {
  bool copy = true;
  if (c.in_header && c.filter && !c.first_line) copy = keep_header(c, line, header_line);
  if (c.in_header && !c.first_line && c.update_status && line.substr(0, 7) == "Status:") copy = false;
  if (!c.in_header && c.update_status) {
    c.update_status = false;
    if (!c.put_status()) return Verdict::kStop;
  }
  if (!c.in_header && c.top && --c.budget <= 0) return Verdict::kStop;
  if (!pattern_allows(c, line)) copy = false;
  return copy ? Verdict::kCopy : Verdict::kDrop;
}

// Step 5, once nothing more can change what is copied: the rest goes out as it stands.
template <typename Lines>
void copy_tail(Copy& c, Lines& reader) {
  std::string_view chunk;
  bool ends_line = true;
  while (!c.failed && reader.rest(&chunk)) {
    for (const char* p = chunk.data(); (p = static_cast<const char*>(std::memchr(
                                            p, '\n', chunk.size() - static_cast<size_t>(p - chunk.data()))));
         ++p)
      ++c.lines;
    ends_line = chunk.back() == '\n';
    c.put(chunk);
  }
  if (!ends_line) ++c.lines;
}

template <typename Lines>
void copy_lines(Copy& c, Lines& reader);

// The body after the header block, decoded for the screen, goes through the same steps
// as the lines of a plain message.
template <typename Lines>
void copy_rendered(Copy& c, Lines& reader) {
  std::string body;
  std::string_view chunk;
  while (reader.rest(&chunk)) body.append(chunk);
  std::string shown = render_mime(c.mime_top, body);
  // The blank line that ends a message in a folder stays at its end.
  if (body.ends_with("\n\n") && !shown.ends_with("\n\n")) shown += '\n';
  TextLines lines(std::move(shown));
  copy_lines(c, lines);
}

// Step 5: the message line by line. A long line comes from the reader in bounded
// pieces; the pieces after the first go the way the first went.
template <typename Lines>
void copy_lines(Copy& c, Lines& reader) {
  const bool plain_tail = c.out && !c.top && c.indent.empty() && !c.squeeze && !c.no_header;
  std::string_view line;
  while (!c.failed) {
    if (c.render_pending) {
      c.render_pending = false;
      copy_rendered(c, reader);
      return;
    }
    if (!reader.next(&line)) break;
    bool is_last = reader.at_end();
    bool was_continued = c.continued;
    c.continued = line.back() != '\n';
    bool blank = !was_continued && (line[0] == '\n' || line[0] == '\r');
    bool header_line = c.in_header;
    Verdict v = was_continued ? (c.continued_copied ? Verdict::kCopy : Verdict::kDrop)
                : blank       ? blank_line(c, line)
                              : text_line(c, line, &header_line);
    if (v == Verdict::kStop) break;
    if (c.render_body && header_line && blank && !c.in_header) {
      c.render_body = false;
      c.render_pending = true;
    }
    // Encoded words folded onto the next line join up again, as the blanks between them
    // are no part of the text.
    bool word_fold = false, ends_word = false;
    if (c.for_reader && header_line && !was_continued && !c.continued && line.find("=?") != std::string_view::npos) {
      size_t first = line.find_first_not_of(" \t");
      word_fold = c.open_word && first > 0 && line.compare(first, 2, "=?") == 0;
      std::string_view raw = line.substr(0, line.find_last_not_of(" \t\r\n") + 1);
      ends_word = raw.ends_with("?=");
      c.decoded_line = decode_header_text(word_fold ? line.substr(first) : line);
      line = c.decoded_line;
    }
    bool copy = v == Verdict::kCopy;
    if (header_line && c.no_header) copy = false;
    if (is_last && c.no_header && blank) copy = false;
    if (!was_continued) c.continued_copied = copy;
    c.first_line = false;
    if (!copy) continue;
    if (c.open_word) {
      c.open_word = false;
      if (!word_fold && !c.put("\n")) break;
    }
    if (ends_word) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
      c.open_word = true;
    }
    if (!was_continued) {
      c.prev_blank = blank;
      if (!word_fold) ++c.lines;
    }
    if (!c.indent.empty() && !was_continued && !word_fold && !c.put(c.indent)) break;
    if (!c.put(line)) break;
    if (c.range_done && !c.continued) break;
    if (plain_tail && !c.in_header && !c.continued && !c.update_status && c.pending.empty()) {
      copy_tail(c, reader);
      break;
    }
  }
  if (!c.failed && c.open_word) {
    c.open_word = false;
    c.put("\n");
  }
  // A message that is all header still gets its Status line.
  if (!c.failed && c.update_status && c.in_header) c.put_status();
}

// Step 6.
bool close_frame(Copy& c) {
  if (isoff(c.flags, INDENT)) return true;
  auto post = get_variable("post_indent_str");
  return !post || post->empty() || c.put(indent_line(c.n, *post) + "\n");
}

}  // namespace

int emit_msg(int n, std::FILE* out, uint32_t flags, const char* pattern) {
  const bool flush = isoff(flags, NO_FLUSH);
  if (n < 0 || n >= msg_cnt) {
    print("Unable to find msg %d\n", n + 1);
    return -1;
  }
  Copy c(n, out, flags & 0xffff);
  // Saving, piping, printing and updating keep letters as they stand.
  if ((!out || ison(flags, INDENT)) && mime_on()) {
    c.for_reader = true;
    c.mime_top = mime_top_of(n);
    c.render_body = needs_rendering(c.mime_top);
  }
  settle_flags(c);
  split_pattern(c, pattern);
  if (!open_frame(c) || !position(c)) return -1;
  MsgReader reader(tempfp, c.m.m_size);
  copy_lines(c, reader);
  if (c.failed) return -1;
  if (reader.short_read()) {
    // A copy that silently lost the end of a message would lose mail on update.
    int e = std::ferror(tempfp) ? errno : EIO;
    errno = e;
    error("Unable to find msg %d", n + 1);
    return -1;
  }
  if (!close_frame(c)) return -1;
  // Step 7.
  if (out && flush && std::fflush(out) != 0) return -1;
  return c.lines;
}

void show_msg(int n, uint32_t flags) {
  Msg& m = msg[static_cast<size_t>(n)];
  if (ison(m.m_flags, DELETE) && !var_set("show_deleted")) {
    print("Message %d deleted; ", n + 1);
    print("Type 'undelete %d' to undelete\n", n + 1);
    return;
  }
  const bool was_unread = ison(m.m_flags, UNREAD);
  const bool had_update = ison(glob_flags, DO_UPDATE);
  if (was_unread) {
    turnoff(m.m_flags, UNREAD);
    turnon(glob_flags, DO_UPDATE);
  }
  bool top = ison(flags, PRESERVE);
  if (top) {
    turnon(flags, NO_HEADER);
    print("Top of ");
  }
  std::string command;
  if (isoff(flags, NO_PAGE) && !top && m.m_lines + 2 > crt) {
    command = get_variable("pager").value_or("internal");
    if (command == "internal") command.clear();
  }
  page_output(PAGE_START, command.empty() ? nullptr : command.c_str());
  page_output(PAGE_LINE, "Message #" + std::to_string(n + 1) + " (" + std::to_string(m.m_lines) + " lines)\n");
  emit_msg(n, nullptr, flags, nullptr);
  int status = page_output(PAGE_FINISH, nullptr);
  // The shell's "not found" and "cannot execute": the user saw nothing, so the message
  // stays unread.
  if (!command.empty() && was_unread && (status == -1 || status == 126 || status == 127)) {
    turnon(m.m_flags, UNREAD);
    if (!had_update) turnoff(glob_flags, DO_UPDATE);
  }
}

int read_msg(Argv& argv, MsgList& list) {
  if (argv.size() > 1 && argv[1] == "-?") return command_help("readmsg");
  // A letter being written may be read beside (~:type); not while an editor has it.
  if (ison(glob_flags, IS_GETTING) && !(shell_hooks.letter_file_open && shell_hooks.letter_file_open())) {
    print("Not while you're in the editor, you don't.\n");
    return -1;
  }
  if (msg_cnt <= 0) {
    print("No messages.\n");
    return -1;
  }
  const std::string name = argv.empty() ? "" : argv[0];
  uint32_t flags = 0;
  if (name == "top")
    flags = PRESERVE;
  else if (!name.empty() && name[0] == '+')
    flags = NO_PAGE | NO_HEADER;
  else if (!name.empty() && std::isupper(static_cast<unsigned char>(name[0])))
    flags = NO_IGNORE;

  bool piped = ison(glob_flags, IS_PIPE);
  std::span<const std::string> words(argv.data() + (argv.empty() ? 0 : 1), argv.empty() ? 0 : argv.size() - 1);
  int taken = get_msg_list(words, list);
  if (taken < 0) return -1;
  if (taken == 0 && !piped) {
    list.clear(current_msg);
    int n = current_msg;
    bool forward = name.empty() || name == "next" || name == "n" || name == "+";
    if (name == "previous" || name == "-") {
      do {
        if (--n < 0) {
          print("No previous message.\n");
          current_msg = 0;
          return -1;
        }
      } while (ison(msg[static_cast<size_t>(n)].m_flags, DELETE | SAVED));
    } else {
      if (forward && n < msg_cnt && isoff(msg[static_cast<size_t>(n)].m_flags, UNREAD)) ++n;
      if (n >= msg_cnt && var_set("wrap")) n = 0;
      if (forward && name != "+")
        while (n < msg_cnt && ison(msg[static_cast<size_t>(n)].m_flags, DELETE | SAVED)) ++n;
      if (n >= msg_cnt) {
        print("No more messages.\n");
        current_msg = msg_cnt - 1;
        return -1;
      }
    }
    list.set(n);
  }
  current_msg = 0;
  // Showing a message holds interrupts off while it pages; counted, one still stops the
  // command before the next message.
  CountingInterrupts counting;
  for (int i = list.next(0); i >= 0 && i < msg_cnt && !intr_pending(); i = list.next(i + 1)) {
    current_msg = i;
    show_msg(i, flags);
  }
  return 0;
}

}  // namespace zelk

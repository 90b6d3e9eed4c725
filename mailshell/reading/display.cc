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

std::string status_line(uint32_t f) {
  std::string s = "Status: O";
  if (isoff(f, PRESERVE | UNREAD)) s += 'R';
  if (ison(f, SAVED)) s += 'S';
  if (ison(f, REPLIED)) s += 'r';
  if (ison(f, PRINTED)) s += 'p';
  if (ison(f, FORWARD)) s += 'f';
  s += '\n';
  return s;
}

// Reads exactly one message's bytes from the working copy, a line at a time, so that no
// byte of the next message is read and NUL bytes or long lines survive a copy intact.
class MsgReader {
 public:
  explicit MsgReader(int64_t size) : left_(size) {}
  /// The next line, newline included; valid until the next call.
  bool next(std::string_view* line) {
    carry_.clear();
    for (;;) {
      if (pos_ == len_ && !fill()) {
        *line = carry_;
        return !carry_.empty();
      }
      const char* start = buf_ + pos_;
      const void* nl = std::memchr(start, '\n', len_ - pos_);
      size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) + 1 : len_ - pos_;
      pos_ += take;
      if (nl && carry_.empty()) {
        *line = std::string_view(start, take);
        return true;
      }
      carry_.append(start, take);
      if (nl) {
        *line = carry_;
        return true;
      }
    }
  }
  /// The rest of the message, a buffer at a time.
  bool rest(std::string_view* chunk) {
    if (pos_ == len_ && !fill()) return false;
    *chunk = std::string_view(buf_ + pos_, len_ - pos_);
    pos_ = len_;
    return true;
  }
  bool at_end() const { return pos_ == len_ && left_ <= 0; }
  /// The working copy ended (or failed) before the message did.
  bool short_read() const { return short_; }

 private:
  bool fill() {
    if (left_ <= 0) return false;
    size_t want = left_ < static_cast<int64_t>(sizeof buf_) ? static_cast<size_t>(left_) : sizeof buf_;
    len_ = std::fread(buf_, 1, want, tempfp);
    pos_ = 0;
    if (len_ == 0) {
      short_ = true;
      left_ = 0;
      return false;
    }
    left_ -= static_cast<int64_t>(len_);
    return true;
  }
  int64_t left_;
  char buf_[32768];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool short_ = false;
  std::string carry_;
};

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

}  // namespace

int emit_msg(int n, std::FILE* out, uint32_t flags, const char* pattern) {
  const bool flush = isoff(flags, NO_FLUSH);
  flags &= 0xffff;
  if (n < 0 || n >= msg_cnt) {
    print("Unable to find msg %d\n", n + 1);
    return -1;
  }
  const Msg& m = msg[static_cast<size_t>(n)];
  bool top = ison(flags, PRESERVE);
  int budget = 0;
  if (top) {
    auto tl = get_variable("toplines");
    budget = tl ? std::atoi(tl->c_str()) : crt;
  }
  if (ison(flags, UPDATE_STATUS)) {
    turnon(flags, NO_IGNORE);
  } else if (ison(flags, NO_IGNORE)) {
    auto ai = get_variable("alwaysignore");
    if (ai && ai->empty()) turnoff(flags, NO_IGNORE);
  }
  bool squeeze = false;
  std::optional<std::string> show_hdrs;
  if (isoff(flags, NO_IGNORE)) {
    squeeze = var_set("squeeze");
    show_hdrs = get_variable("show_hdrs");
  }
  bool filter = isoff(flags, NO_IGNORE) || ison(flags, FORWARD);
  bool no_header = ison(flags, NO_HEADER);
  bool update_status = ison(flags, UPDATE_STATUS) && !no_header;

  std::string pending, second;
  bool have_pattern = pattern && *pattern;
  if (have_pattern) {
    std::string p = pattern;
    size_t close = p.size() > 1 && p[0] == '/' ? p.find('/', 1) : std::string::npos;
    if (close != std::string::npos && close + 1 < p.size() && p[close + 1] == ',') {
      pending = p.substr(1, close - 1);
      second = p.substr(close + 2);
    } else {
      pending = p;
    }
  }
  bool range_open = false;

  int lines = 0;
  bool failed = false;
  auto put = [&](std::string_view s) {
    if (out) {
      if (std::fwrite(s.data(), 1, s.size(), out) != s.size()) failed = true;
    } else if (page_text(s) < 0) {
      failed = true;
    }
    return !failed;
  };

  std::string indent;
  if (ison(flags, INDENT)) {
    auto is = get_variable("indent_str");
    indent = is ? *is : "> ";
    auto pre = get_variable("pre_indent_str");
    if (pre && !put(indent_line(n, *pre) + "\n")) return -1;
  }

  char first[1];
  // Messages copied in order follow each other in the working copy: no seek needed.
  bool positioned = tempfp && ftello(tempfp) == static_cast<off_t>(m.m_offset);
  if (positioned) std::clearerr(tempfp);  // an end-of-file left by another reader is sticky
  if (!positioned && !seek_msg(n, first, 0)) {
    error("Unable to find msg %d", n + 1);
    return -1;
  }
  MsgReader reader(m.m_size);
  std::string_view line;
  // Once nothing more can change what is copied, the rest goes out as it stands.
  const bool plain_tail = out && !top && indent.empty() && !squeeze && !no_header;
  bool in_header = true;
  bool first_line = true;
  bool prev_blank = false;
  bool header_dropped = false;
  bool range_done = false;
  bool continued = false;  // the line read so far had no newline yet
  bool continued_copied = false;
  while (!failed && reader.next(&line)) {
    bool is_last = reader.at_end();
    bool was_continued = continued;
    continued = line.back() != '\n';
    bool blank = !was_continued && (line[0] == '\n' || line[0] == '\r');
    bool copy = true;
    bool header_line = in_header;
    if (was_continued) {
      // The rest of a line whose start was already judged goes the same way.
      copy = continued_copied;
    } else if (blank) {
      if (in_header) {
        in_header = false;
        if (no_header) copy = false;
        if (update_status) {
          update_status = false;
          if (!put(status_line(m.m_flags))) break;
          line = "\n";
        }
      } else if (top && --budget <= 0) {
        break;
      }
      if (squeeze && prev_blank) copy = false;
      if (!pending.empty() && !range_open) copy = false;
    } else {
      if (in_header && filter && !first_line) {
        size_t stop = line.find_first_of(" \t:");
        if (stop == std::string::npos) {
          in_header = false;
          header_line = false;
        } else if (line[stop] != ':') {
          copy = !header_dropped;
        } else {
          std::string_view name(line.data(), stop);
          bool drop;
          if (ison(flags, FORWARD))
            drop = name.size() == 6 && strncasecmp(name.data(), "status", 6) == 0;
          else if (show_hdrs)
            drop = !has_word(*show_hdrs, name, ":, \t");
          else
            drop = ignored_by_list(name);
          header_dropped = drop;
          copy = !drop;
        }
        if (!copy && debug) print("Ignoring: %.*s", static_cast<int>(line.size()), line.data());
      }
      if (in_header && !first_line && update_status && line.substr(0, 7) == "Status:") copy = false;
      if (!in_header && update_status) {
        update_status = false;
        if (!put(status_line(m.m_flags))) break;
      }
      if (!in_header && top && --budget <= 0) break;
      if (!pending.empty() && !(in_header && no_header)) {
        if (debug) print("Seeking (%s) in (%.*s)", pending.c_str(), static_cast<int>(line.size()), line.data());
        if (starts_with(line, pending)) {
          if (range_open) {
            pending.clear();
            range_done = true;
          } else if (!second.empty()) {
            pending = strip_slashes(second);
            second.clear();
            range_open = true;
          } else {
            pending.clear();
          }
        } else if (!range_open) {
          copy = false;
        }
      } else if (!pending.empty() && !range_open) {
        copy = false;
      }
    }
    if (header_line && no_header) copy = false;
    if (is_last && no_header && blank) copy = false;
    if (!was_continued) continued_copied = copy;
    first_line = false;
    if (!copy) continue;
    if (!was_continued) {
      prev_blank = blank;
      ++lines;
    }
    if (!indent.empty() && !was_continued && !put(indent)) break;
    if (!put(line)) break;
    if (range_done && !continued) break;
    if (plain_tail && !in_header && !continued && !update_status && pending.empty()) {
      std::string_view chunk;
      bool ends_line = true;
      while (!failed && reader.rest(&chunk)) {
        for (const char* p = chunk.data(); (p = static_cast<const char*>(std::memchr(
                                                p, '\n', chunk.size() - static_cast<size_t>(p - chunk.data()))));
             ++p)
          ++lines;
        ends_line = chunk.back() == '\n';
        put(chunk);
      }
      if (!ends_line) ++lines;
      break;
    }
  }
  // A message that is all header still gets its Status line.
  if (!failed && update_status && in_header) put(status_line(m.m_flags));
  if (failed) return -1;
  if (reader.short_read()) {
    // A copy that silently lost the end of a message would lose mail on update.
    int e = std::ferror(tempfp) ? errno : EIO;
    errno = e;
    error("Unable to find msg %d", n + 1);
    return -1;
  }
  if (ison(flags, INDENT)) {
    auto post = get_variable("post_indent_str");
    if (post && !post->empty() && !put(indent_line(n, *post) + "\n")) return -1;
  }
  if (out && flush && std::fflush(out) != 0) return -1;
  return lines;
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
  if (ison(glob_flags, IS_GETTING)) {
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
  if (argv.size() > 1 && argv[1] == "-?") return command_help("readmsg");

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

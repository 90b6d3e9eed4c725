#include "mailshell/folders/folder_load.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "mailshell/base/addresses.h"
#include "mailshell/base/dates.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/folders/folder_lock.h"
#include "mailshell/folders/folder_update.h"
#include "mailshell/folders/line_scan.h"
#include "mailshell/folders/msg_access.h"
#include "platform/file_id.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/unique.h"

namespace zelk {

namespace {

constexpr size_t kRelayPiece = 255;
constexpr size_t kWriteBlock = 1 << 20;

/// Appends to the working copy in large blocks. Bytes taken unchanged from the folder
/// are gathered with the few lines made here (rewritten separators, the ">" of a
/// reload); a run of unchanged bytes that grows long is instead copied file to file by
/// the kernel, which is cheaper for it. end() is where the next byte will lie.
class CopyWriter {
 public:
  CopyWriter(int fd, int src_fd, int64_t end) : fd_(fd), src_fd_(src_fd), end_(end), flushed_(end) {}

  /// `data` holds the n bytes that lie at src_off in the folder.
  bool copy(int64_t src_off, const char* data, size_t n) {
    if (failed_) return false;
    if (run_len_ > 0 && src_off != run_off_ + run_len_ && !end_run()) return false;
    if (run_len_ == 0) {
      run_off_ = src_off;
      run_in_buf_ = true;
      run_buf_start_ = buf_.size();
    }
    run_len_ += static_cast<int64_t>(n);
    end_ += static_cast<int64_t>(n);
    if (run_in_buf_) {
      if (run_len_ < kKernelCopy) {
        buf_.append(data, n);
      } else {
        buf_.resize(run_buf_start_);  // the kernel copies the whole run at its end
        run_in_buf_ = false;
      }
    }
    return true;
  }

  bool put(const char* p, size_t n) {
    if (failed_) return false;
    if (run_len_ > 0 && !end_run()) return false;
    buf_.append(p, n);
    end_ += static_cast<int64_t>(n);
    return buf_.size() < kWriteBlock || write_out();
  }

  bool flush() { return !failed_ && end_run() && write_out(); }

  int64_t end() const { return end_; }
  bool failed() const { return failed_; }
  int saved_errno() const { return errno_; }

 private:
  static constexpr int64_t kKernelCopy = 512 << 10;

  bool end_run() {
    int64_t n = run_len_;
    run_len_ = 0;
    if (!run_in_buf_ && n > 0) {
      if (!write_out()) return false;
      if (!platform::copy_file_part(src_fd_, run_off_, fd_, flushed_, n, nullptr)) return fail();
      flushed_ += n;
      return true;
    }
    return buf_.size() < kWriteBlock || write_out();
  }

  bool write_out() {
    if (buf_.empty()) return true;
    bool ok = platform::write_all(fd_, buf_.data(), buf_.size(), nullptr);
    flushed_ += static_cast<int64_t>(buf_.size());
    buf_.clear();
    return ok || fail();
  }

  bool fail() {
    failed_ = true;
    errno_ = errno;
    return false;
  }

  int fd_;
  int src_fd_;
  int64_t end_;
  int64_t flushed_;  // where the buffer's first byte goes
  int64_t run_off_ = 0;
  int64_t run_len_ = 0;
  bool run_in_buf_ = true;
  size_t run_buf_start_ = 0;
  std::string buf_;
  bool failed_ = false;
  int errno_ = 0;
};

/// A ">From " line: adds "host!" and the converted sender when it names a relay.
void add_relay(const char* p, size_t n, std::string* route) {
  std::string line(p + 6, n - 6);
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  size_t j = i;
  while (j < line.size() && !is_blank(line[j]) && line[j] != '\n' && line[j] != '\r') ++j;
  std::string sender = line.substr(i, j - i);
  size_t rf = line.find("remote from ", j);
  if (rf == std::string::npos) return;
  size_t h = rf + 12;
  while (h < line.size() && is_blank(line[h])) ++h;
  size_t e = h;
  while (e < line.size() && !is_blank(line[e]) && line[e] != '\n' && line[e] != '\r') ++e;
  // Each relay adds one hop to a path: without the "!" two hops run together into one name.
  if (!route->empty()) *route += "!";
  *route += line.substr(h, e - h);
  *route += "!";
  *route += bang_path(sender);
}

void apply_status(const char* p, size_t n, uint32_t* flags) {
  turnon(*flags, OLD);
  for (size_t i = 7; i < n && p[i] != '\n'; ++i) {
    char c = p[i];
    switch (c) {
      case 'R': turnoff(*flags, UNREAD); break;
      case 'N': turnon(*flags, UNREAD); turnoff(*flags, OLD); break;
      case 'O': break;
      case 'P': turnon(*flags, UNREAD); break;
      case 'S': turnon(*flags, SAVED); break;
      case 'f': turnon(*flags, FORWARD); break;
      case 'p': turnon(*flags, PRINTED); break;
      case 'r': turnon(*flags, REPLIED); break;
      default:
        if (std::isspace(static_cast<unsigned char>(c))) break;
        if (ison(glob_flags, WARNING))
          print("unknown msg status flag: %s\n", visible(std::string_view(&c, 1)).c_str());
    }
  }
}

void ensure_records(int n) {
  if (static_cast<int>(msg.size()) < n + 2) msg.resize(static_cast<size_t>(n) + 2);
}

int32_t line_count(int64_t lines) { return lines > INT32_MAX ? INT32_MAX : static_cast<int32_t>(lines); }

int64_t file_end(int fd) {
  platform::FileInfo fi;
  return platform::fstat_fd(fd, &fi, nullptr) ? fi.size : -1;
}

/// Whether the records point into the folder itself. READ_ONLY alone does not say: a
/// table that hit its limit or a full disk is read-only but lies in the working copy,
/// and what it loads later must go there too.
bool table_in_folder() {
  if (!tempfp) return ison(glob_flags, READ_ONLY);
  platform::FileId open_id, copy_id;
  return !(platform::file_id(platform::stream_fd(tempfp), &open_id) &&
           platform::file_id_of_path(tempfile, &copy_id) && open_id == copy_id);
}

/// The separator test as the loader runs it: parse_date's complaints about lines that
/// are no dates are not the user's business.
bool quiet_separator(const char* line, size_t len, std::string* date) {
  const uint32_t warning = glob_flags & WARNING;
  turnoff(glob_flags, WARNING);
  const bool sep = is_msg_separator(line, len, date);
  glob_flags |= warning;
  return sep;
}

/// Everything one load works with, from the opened files to the record being filled.
struct Load {
  Load(const std::string& p, int m, int r, MsgList* l) : path(p), mode(m), reload_n(r), list(l) {}

  const std::string& path;
  const int mode;
  const int reload_n;
  MsgList* const list;
  bool read_only = false;
  std::optional<LockedFile> folder;
  platform::UniqueFd copy;
  std::optional<LineReader> in;
  std::optional<CopyWriter> out;
  int64_t start = 0;  // where reading begins in the folder
  Msg saved;          // MODE_RELOAD: record n as it was

  int limit = 0;
  int n = 0;                // the record being filled
  int first_n = 0;          // msg_cnt before this load
  int found = 0;            // separators accepted
  int64_t lines = 0;        // a folder of empty lines may hold more than a record can count
  bool failed = true;
  bool any_line = false;
  bool limit_hit = false;
  bool open_msg = false;    // record n-1 was begun by this load and is not closed yet
  int64_t fail_pos = -1;    // where a load that found nothing stopped

  // The line in hand; `have` is false at the end of the folder.
  const char* line = nullptr;
  size_t len = 0;
  bool have = false;

  void next() { have = in->next(kLinePiece, &line, &len); }
  int64_t line_pos() const { return in->tell() - static_cast<int64_t>(len); }
  /// The line in hand begins with `prefix`; the rest of a long line never counts.
  bool line_starts(const char* prefix, size_t n) const {
    return in->began_line() && len >= n && std::memcmp(line, prefix, n) == 0;
  }
};

/// A failed write to the working copy: reported, and the load ends with "failed" set.
bool write_failed(Load& l) {
  errno = l.out->saved_errno();
  error("%s", tempfile.c_str());
  l.failed = true;
  return false;
}

/// Counts the line in hand and appends it to the working copy.
bool copy_line(Load& l) {
  ++l.lines;
  return l.read_only || l.out->copy(l.line_pos(), l.line, l.len) || write_failed(l);
}

// Most of a folder is body text: it goes through in runs instead of line by line.
bool body_run(Load& l) {
  const char* run;
  size_t run_len;
  int run_lines;
  l.in->body_run(&run, &run_len, &run_lines);
  l.lines += run_lines;
  if (run_len > 0 && !l.read_only && !l.out->copy(l.in->tell() - static_cast<int64_t>(run_len), run, run_len))
    return write_failed(l);
  return true;
}

// Steps 1-3: the folder under the lock, where reading begins, the working copy.
int open_files(Load& l) {
  l.read_only = table_in_folder();
  if (l.read_only && l.mode == MODE_RELOAD) {
    print("Folder is read-only.\n");
    return -1;
  }
  l.folder.emplace(l.path, "r");
  if (!*l.folder) {
    // A FIFO or a device in a folder's place: the system's text for it would not say so.
    if (errno == EINVAL) print("Unable to open %s: not a regular file\n", l.path.c_str());
    else error("Unable to open %s", l.path.c_str());
    return -1;
  }
  if (l.mode != MODE_RELOAD && msg_cnt >= static_cast<int>(msg.size())) ensure_records(msg_cnt);
  l.start = l.mode == MODE_LOAD ? resume_offset() : 0;
  if (l.mode == MODE_RELOAD) l.saved = msg[static_cast<size_t>(l.reload_n)];
  if (!l.read_only) {
    if (tempfp) {
      std::fclose(tempfp);
      tempfp = nullptr;
    }
    l.copy.reset(platform::open_fd(tempfile, O_WRONLY | O_CREAT, nullptr));
    if (!l.copy) {
      error("Unable to open %s for appending", tempfile.c_str());
      return -1;
    }
  } else if (l.mode == MODE_MERGE) {
    return -1;
  }
  const int64_t copy_start = l.copy ? file_end(l.copy.get()) : 0;
  if (l.copy) platform::seek_fd(l.copy.get(), copy_start, SEEK_SET);
  l.out.emplace(l.copy.get(), l.folder->fd(), copy_start);
  l.in.emplace(l.folder->fd());
  l.in->seek(l.start);
  l.limit = msg_table_limit - l.mode;
  l.n = l.mode == MODE_RELOAD ? l.reload_n : msg_cnt;
  l.first_n = msg_cnt;
  return 0;
}

// Step 4: a line that opens no message. False when it ends the load.
bool other_line(Load& l, bool sep) {
  if (l.found == 0) {
    if (l.len == 1 && l.line[0] == '\n') {
      l.next();
      return true;
    }
    l.fail_pos = l.line_pos();
    l.failed = true;
    return false;
  }
  ++l.lines;
  if (!l.read_only) {
    // An edited message's second separator stays body text, escaped.
    if (sep && !l.out->put(">", 1)) return write_failed(l);
    if (!l.out->copy(l.line_pos(), l.line, l.len)) return write_failed(l);
  }
  if (!body_run(l)) return false;
  l.next();
  return true;
}

// Step 5, the limit: the table is full at the separator in hand. The message before it
// ends here and is kept; the rest of the folder is only counted, so that the user hears
// once how much is missing and no later look at the folder takes it for new mail.
void table_full(Load& l) {
  if (l.open_msg) {
    Msg& p = msg[static_cast<size_t>(l.n - 1)];
    p.m_size = (l.read_only ? l.line_pos() : l.out->end()) - p.m_offset;
    p.m_lines = line_count(l.lines);
    l.open_msg = false;
  }
  int left_out = 1;
  for (l.next(); l.have; l.next()) {
    if (l.in->began_line() && quiet_separator(l.line, l.len, nullptr)) ++left_out;
    const char* run;
    size_t run_len;
    int run_lines;
    l.in->body_run(&run, &run_len, &run_lines);
  }
  print("WARNING: exceeded %d messages.\n", l.limit);
  print("Not all messages have been loaded.\n");
  print(left_out == 1 ? "Left out %d message.\n" : "Left out %d messages.\n", left_out);
  l.limit_hit = true;
  l.failed = true;
}

// Step 5, the offset: consumes the relay lines after the separator in hand and, when
// they name a route, rewrites *sep_line. Returns where the message will lie.
int64_t message_offset(Load& l, const std::string& date, std::string* sep_line, bool* rewritten) {
  if (l.read_only) return l.line_pos();
  sep_line->assign(l.line, l.len);  // the look-ahead below may move the buffer
  std::string route;
  int64_t back = l.in->tell();
  const char* rl;
  size_t rlen;
  while (l.in->next(kRelayPiece, &rl, &rlen) && l.in->began_line() && rlen >= 6 &&
         std::memcmp(rl, ">From ", 6) == 0) {
    add_relay(rl, rlen, &route);
    // The rest of a long relay line goes with it: left behind it would be a header line.
    while (rl[rlen - 1] != '\n' && l.in->next(kLinePiece, &rl, &rlen)) {}
    back = l.in->tell();
  }
  l.in->seek(back);
  if (!route.empty()) {
    *rewritten = true;
    *sep_line = "From " + route + " " + ctime_of(date);
    if (sep_line->back() != '\n') *sep_line += "\n";
  }
  return l.out->end();
}

// Step 5: the previous record closed, the separator written, record n begun.
bool begin_record(Load& l, const std::string& date) {
  const int64_t line_pos = l.line_pos();
  std::string sep_line;
  bool rewritten = false;
  const int64_t offset = message_offset(l, date, &sep_line, &rewritten);
  if (l.n > 0 && l.open_msg) {
    Msg& p = msg[static_cast<size_t>(l.n - 1)];
    p.m_size = offset - p.m_offset;
    p.m_lines = line_count(l.lines);
  }
  ensure_records(l.n);
  Msg& m = msg[static_cast<size_t>(l.n)];
  if (!l.read_only && !(rewritten ? l.out->put(sep_line.data(), sep_line.size())
                                  : l.out->copy(line_pos, sep_line.data(), sep_line.size())))
    return write_failed(l);
  m.m_offset = offset;
  m.m_flags = UNREAD;
  m.m_size = 0;
  m.m_head = 0;
  l.lines = 1;
  m.m_date_recv = date;
  m.m_date_sent.clear();
  ++l.found;
  l.failed = false;
  return true;
}

enum class HeaderEnd { kEndLine, kNoEndLine, kWriteFailed };

// Step 6: the header lines of record m, up to the header end line (left in hand), the
// next separator (in hand) or the end of the folder.
HeaderEnd header_block(Load& l, Msg& m) {
  bool status_seen = false;
  while ((l.next(), l.have)) {
    if (l.in->began_line() && is_header_end(l.line, l.len)) return HeaderEnd::kEndLine;
    // A separator always opens a message, even right after a header line: taking it
    // into this header would give this message the next one's Date and Status.
    if (l.mode != MODE_RELOAD && l.line_starts("From ", 5) && quiet_separator(l.line, l.len, nullptr))
      return HeaderEnd::kNoEndLine;
    ++l.lines;
    if (!l.read_only && !l.out->copy(l.line_pos(), l.line, l.len)) return HeaderEnd::kWriteFailed;
    if (l.line_starts("Date:", 5)) {
      const char* d = parse_date(std::string_view(l.line + 5, l.len - 5));
      m.m_date_sent = d ? d : "";
    } else if (!status_seen && l.line_starts("Status:", 7)) {
      status_seen = true;
      apply_status(l.line, l.len, &m.m_flags);
    }
  }
  return HeaderEnd::kNoEndLine;
}

// Step 7: the dates of a finished header block.
void settle_dates(Msg& m, int n) {
  if (!m.m_date_sent.empty() && m.m_date_recv.empty()) {
    m.m_date_recv = m.m_date_sent;
  } else if (m.m_date_sent.empty() && !m.m_date_recv.empty()) {
    m.m_date_sent = m.m_date_recv;
  } else if (m.m_date_sent.empty() && m.m_date_recv.empty()) {
    print("Message %d has *no* date!?\n", n + 1);
    m.m_date_sent = m.m_date_recv = NO_DATE;
  }
}

// Steps 5-8: a message starts at the separator in hand. False when the load ends.
bool start_message(Load& l, const std::string& date) {
  if (l.mode != MODE_RELOAD && l.n >= l.limit) {
    table_full(l);
    return false;
  }
  if (!begin_record(l, date)) return false;
  Msg& m = msg[static_cast<size_t>(l.n)];
  const HeaderEnd end = header_block(l, m);
  const int64_t head_end = l.read_only ? (l.have ? l.line_pos() : l.in->tell()) : l.out->end();
  m.m_head = static_cast<uint16_t>(std::clamp<int64_t>(head_end - m.m_offset, 0, UINT16_MAX));
  settle_dates(m, l.n);
  // Step 8.
  if (l.list && l.mode != MODE_RELOAD) l.list->set(l.n);
  if (l.mode != MODE_RELOAD) {
    ++msg_cnt;
    l.n = msg_cnt;
    ensure_records(l.n);
  }
  l.open_msg = true;
  if (end == HeaderEnd::kWriteFailed) return write_failed(l);
  if (end == HeaderEnd::kEndLine) {
    if (!copy_line(l) || !body_run(l)) return false;
    l.next();
  }
  return true;
}

// Step 4: the folder line by line.
void read_lines(Load& l) {
  l.next();
  while (l.have) {
    l.any_line = true;
    std::string date;
    const bool sep = l.in->began_line() && quiet_separator(l.line, l.len, &date);
    const bool opens = sep && !(l.mode == MODE_RELOAD && l.found > 0);
    if (!(opens ? start_message(l, date) : other_line(l, sep))) break;
  }
}

// Step 9: the last record closed, or the table kept in step with a copy that failed.
void close_last_record(Load& l) {
  if (!l.read_only && !l.out->failed() && !l.out->flush()) write_failed(l);
  if (l.found > 0 && l.mode != MODE_LOAD) turnon(glob_flags, DO_UPDATE);
  const int last = l.mode == MODE_RELOAD ? l.reload_n : msg_cnt - 1;
  if (!l.failed) {
    const int64_t end = l.read_only ? l.in->tell() : l.out->end();
    if (l.open_msg && last >= 0) {
      msg[static_cast<size_t>(last)].m_size = end - msg[static_cast<size_t>(last)].m_offset;
      msg[static_cast<size_t>(last)].m_lines = line_count(l.lines);
    }
  } else if (l.out->failed() && l.found > 0 && l.mode != MODE_RELOAD) {
    // What reached the disk is all these messages have; records past it are not kept.
    // (A reload whose text never fully arrived keeps the old record.)
    const int64_t end = file_end(l.copy.get());
    while (msg_cnt > l.first_n && msg[static_cast<size_t>(msg_cnt - 1)].m_offset >= end) {
      msg[static_cast<size_t>(--msg_cnt)] = Msg();
    }
    if (msg_cnt > l.first_n) {
      Msg& lm = msg[static_cast<size_t>(msg_cnt - 1)];
      lm.m_size = end - lm.m_offset;
      lm.m_lines = line_count(l.lines);
    }
  }
}

// Step 9: a failed load reported, and the resume offset stored.
void settle_outcome(Load& l) {
  if (l.failed) {
    if (l.mode == MODE_RELOAD) msg[static_cast<size_t>(l.reload_n)] = l.saved;
    if (l.found == 0) {
      if (l.mode == MODE_RELOAD) {
        print("File not left in correct message format.\n");
      } else if (msg_cnt == 0) {
        if (l.any_line && !l.limit_hit) {
          print("\"%s\" does not seem to be a folder\n", l.path.c_str());
        } else if (!l.any_line) {
          l.failed = false;
        }
      }
    }
  }
  if (l.mode == MODE_LOAD) {
    int64_t resume = l.in->tell();
    if (l.limit_hit) resume = l.in->tell();  // what was left out is not new mail later
    else if (l.fail_pos >= 0) resume = l.fail_pos;  // never skip what could not be read
    else if (l.failed && l.found == 0) resume = l.start;
    ensure_records(msg_cnt);
    set_resume_offset(resume);
  }
}

// What the update later compares the folder and the status letters with.
void note_what_was_read(const Load& l) {
  if (l.mode == MODE_RELOAD) {
    if (!l.failed) note_loaded_status(l.reload_n, l.reload_n + 1, false);
    return;
  }
  note_loaded_status(l.first_n, msg_cnt, l.first_n == 0);
  if (l.mode == MODE_LOAD) note_folder_read(l.folder->fd(), resume_offset(), msg_cnt > l.first_n ? msg_cnt - 1 : -1);
}

int do_load(const std::string& path, int mode, int reload_n, MsgList* list);

// The records point into a working copy that cannot be read: the folder is read again
// where it lies, as in read-only mode, rather than leave every later read to fail.
int read_folder_itself(int mode) {
  turnon(glob_flags, READ_ONLY);
  clear_msg_table();
  const int r = do_load(cur_folder, MODE_LOAD, 0, nullptr);
  if (r >= 0) tempfp = open_message_stream(cur_folder);
  if (!tempfp) return -1;
  // What another mode was to add lies only in the copy.
  return mode == MODE_LOAD ? r : -1;
}

// Step 9: the folder closed, and tempfp again the working copy for reading.
int reopen_copy(Load& l) {
  l.folder->close();
  // A full table is a loaded folder, one that is never written back from the table.
  if (l.limit_hit && l.mode == MODE_LOAD) {
    if (isoff(glob_flags, READ_ONLY)) print("Using read-only mode.\n");
    turnon(glob_flags, READ_ONLY);
    l.failed = false;
  }
  if (l.read_only) return 0;
  if (l.out->failed() && l.found > 0) {
    // The copy lacks part of what the table names: writing the folder back from it
    // would lose mail, so nothing is written back until another folder is opened.
    print("Using read-only mode.\n");
    turnon(glob_flags, READ_ONLY);
  }
  l.copy.reset();
  tempfp = open_message_stream(tempfile);
  if (!tempfp) {
    error("Unable to open %s for reading", tempfile.c_str());
    return read_folder_itself(l.mode);
  }
  return 0;
}

int do_load(const std::string& path, int mode, int reload_n, MsgList* list) {
  note_table_changed();
  Load l(path, mode, reload_n, list);
  if (open_files(l) < 0) return -1;
  read_lines(l);
  close_last_record(l);
  settle_outcome(l);
  note_what_was_read(l);
  if (const int r = reopen_copy(l); r != 0) return r;
  return l.failed ? 0 : 1;
}

}  // namespace

int64_t resume_offset() {
  ensure_records(msg_cnt);
  return msg[static_cast<size_t>(msg_cnt)].m_offset;
}

void set_resume_offset(int64_t offset) {
  ensure_records(msg_cnt);
  msg[static_cast<size_t>(msg_cnt)].m_offset = offset;
}

bool msg_table_full() { return msg_cnt >= msg_table_limit - MODE_LOAD; }

void clear_msg_table() {
  note_table_changed();
  for (int i = msg_cnt; i >= 0; --i)
    if (i < static_cast<int>(msg.size())) msg[static_cast<size_t>(i)] = Msg();
  msg_cnt = 0;
  set_resume_offset(0);
}

int load_folder(const std::string& path, int mode, MsgList* list) {
  return do_load(path, mode, 0, mode == MODE_RELOAD ? nullptr : list);
}

int load_folder(const std::string& path, int mode, int n) {
  if (mode == MODE_RELOAD && (n < 0 || n >= msg_cnt)) return 0;
  return do_load(path, mode, n, nullptr);
}

}  // namespace zelk

#include "mailshell/folders/folder_load.h"

#include <fcntl.h>
#ifdef __SSE2__
#include <immintrin.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "mailshell/base/addresses.h"
#include "mailshell/base/dates.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/variables.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/terminal/line_input.h"
#include "platform/clock.h"
#include "platform/file_id.h"
#include "platform/fs.h"
#include "platform/stream.h"

namespace zelk {

namespace {

// Lines are handled in pieces of at most this many bytes, as the line counts and the
// separator test of other readers of these folders assume.
constexpr size_t kLinePiece = 511;
constexpr size_t kRelayPiece = 255;
constexpr size_t kReadBlock = 1 << 20;
constexpr size_t kWriteBlock = 1 << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

#ifdef __SSE2__
const bool kWideScan = [] {
  __builtin_cpu_init();  // this runs among the static constructors, maybe before the library's
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}();

// From s, sixty-four bytes at a time, while no line begins with "F" and no line grows to
// a piece: counts the lines it passes into *n and moves *line to the start of the line
// under way. Returns where the caller's finer scan goes on; that leaves at least the
// bytes that a "From " test at *line may look at.
__attribute__((target("avx2,popcnt"))) const char* plain_chunks_avx2(const char* s, const char* e,
                                                                     const char** line, int* n) {
  const __m256i nl = _mm256_set1_epi8('\n');
  const __m256i f = _mm256_set1_epi8('F');
  const char* l = *line;
  int count = 0;
  for (; e - s >= 64 + 5; s += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 33));
    const __m256i na = _mm256_cmpeq_epi8(a, nl);
    const __m256i nb = _mm256_cmpeq_epi8(b, nl);
    const __m256i cand = _mm256_or_si256(_mm256_and_si256(na, _mm256_cmpeq_epi8(a1, f)),
                                         _mm256_and_si256(nb, _mm256_cmpeq_epi8(b1, f)));
    if (!_mm256_testz_si256(cand, cand)) break;
    const uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(na)) |
                          static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(nb))) << 32;
    if (mask == 0) {
      if (s + 64 - l >= static_cast<std::ptrdiff_t>(kLinePiece)) break;
      continue;
    }
    if (s + __builtin_ctzll(mask) - l + 1 > static_cast<std::ptrdiff_t>(kLinePiece)) break;
    count += __builtin_popcountll(mask);
    l = s + 64 - __builtin_clzll(mask);
  }
  *line = l;
  *n += count;
  return s;
}
#endif

/// Sequential reader of a file in large blocks that hands out line pieces and can go
/// back to any earlier position (the relay-line look-ahead needs that).
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), buf_(new char[kReadBlock]) {}

  bool seek(int64_t pos) {
    if (pos >= buf_pos_ && pos <= buf_pos_ + static_cast<int64_t>(len_)) {
      start_ = static_cast<size_t>(pos - buf_pos_);
      return true;
    }
    if (platform::seek_fd(fd_, pos, SEEK_SET) < 0) return false;
    buf_pos_ = pos;
    start_ = len_ = 0;
    eof_ = false;
    return true;
  }

  int64_t tell() const { return buf_pos_ + static_cast<int64_t>(start_); }
  bool error() const { return error_; }

  /// The next piece of at most `max` bytes ending at a newline if one comes within it;
  /// false at the end of the file (or on a read error).
  bool next(size_t max, const char** line, size_t* len) {
    if (len_ - start_ < max && !eof_) {
      const void* nl = std::memchr(buf_.get() + start_, '\n', len_ - start_);
      if (!nl) fill();
    }
    size_t avail = len_ - start_;
    if (avail == 0) return false;
    size_t lim = avail < max ? avail : max;
    const char* p = buf_.get() + start_;
    const void* nl = std::memchr(p, '\n', lim);
    size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : lim;
    *line = p;
    *len = n;
    start_ += n;
    return true;
  }

  /// Takes the longest run of whole body lines now in the buffer that the per-line path
  /// would only count and copy: none begins with "From " or is longer than a piece.
  void body_run(const char** data, size_t* len, int* lines) {
    const char* b = buf_.get() + start_;
    const char* e = buf_.get() + len_;
    const char* line = b;  // start of the line under test
    int n = 0;
    auto stops = [&](const char* l) {
      size_t avail = static_cast<size_t>(e - l);
      return avail < 5 ? !eof_ : (l[0] == 'F' && std::memcmp(l, "From ", 5) == 0);
    };
    if (line < e && !stops(line)) {
#ifdef __SSE2__
      const char* s = b;
      // Whole stretches where no line starts with "F" and none is long go by in chunks;
      // a chunk with a candidate is taken line by line below.
      if (kWideScan) s = plain_chunks_avx2(s, e, &line, &n);
      if (line >= e || stops(line)) goto done;
      // Lines are short: finding their ends sixteen bytes at a time beats a call per line.
      const __m128i nl = _mm_set1_epi8('\n');
      for (; s + 16 <= e; s += 16) {
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), nl)));
        while (mask) {
          const char* end = s + __builtin_ctz(mask);
          mask &= mask - 1;
          if (static_cast<size_t>(end - line) + 1 > kLinePiece) goto done;
          line = end + 1;
          ++n;
          if (line >= e || stops(line)) goto done;
        }
        if (static_cast<size_t>(s + 16 - line) >= kLinePiece) goto done;
      }
#endif
      while (line < e) {
        size_t avail = static_cast<size_t>(e - line);
        const void* end = std::memchr(line, '\n', avail < kLinePiece ? avail : kLinePiece);
        if (!end) break;
        line = static_cast<const char*>(end) + 1;
        ++n;
        if (line < e && stops(line)) break;
      }
    }
#ifdef __SSE2__
  done:
#endif
    *data = b;
    *len = static_cast<size_t>(line - b);
    *lines = n;
    start_ += *len;
  }

 private:
  void fill() {
    if (start_ > 0) {
      std::memmove(buf_.get(), buf_.get() + start_, len_ - start_);
      buf_pos_ += static_cast<int64_t>(start_);
      len_ -= start_;
      start_ = 0;
    }
    while (len_ < kReadBlock) {
      std::string err;
      ssize_t got = platform::read_some(fd_, buf_.get() + len_, kReadBlock - len_, &err);
      if (got < 0) error_ = true;
      if (got <= 0) {
        eof_ = true;
        return;
      }
      len_ += static_cast<size_t>(got);
      // One block per refill is enough; a short read is not the end of the file.
      if (len_ >= kLinePiece) return;
    }
  }

  int fd_;
  std::unique_ptr<char[]> buf_;
  int64_t buf_pos_ = 0;  // file position of buf_[0]
  size_t start_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
  bool error_ = false;
};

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

const char* date_of(const char* p, size_t n) { return parse_date(std::string_view(p, n)); }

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
        if (ison(glob_flags, WARNING)) print("unknown msg status flag: %c\n", c);
    }
  }
}

bool is_header_end(const char* p, size_t n) {
  size_t i = 0;
  while (i < n && is_blank(p[i])) ++i;
  return i < n && (p[i] == '\n' || p[i] == '\r');
}

void ensure_records(int n) {
  if (static_cast<int>(msg.size()) < n + 2) msg.resize(static_cast<size_t>(n) + 2);
}

int32_t line_count(int64_t lines) { return lines > INT32_MAX ? INT32_MAX : static_cast<int32_t>(lines); }

int64_t file_end(int fd) {
  platform::FileInfo fi;
  return platform::fstat_fd(fd, &fi, nullptr) ? fi.size : -1;
}

int locked_fd(std::FILE* fp);

// Bumped whenever the text behind the table may change (loads, emptying the table).
uint64_t table_generation = 1;

/// A stretch of the message file kept in memory for header lookups.
class Window {
 public:
  /// The line piece (at most 511 bytes, up to a newline) at `pos`; false at end of file.
  bool piece(int fd, int64_t pos, const char** p, size_t* len) {
    int64_t end = off_ + static_cast<int64_t>(data_.size());
    bool have = generation_ == table_generation && pos >= off_ && pos <= end;
    if (have && pos + static_cast<int64_t>(kLinePiece) > end && !eof_) have = false;
    if (!have) {
      data_.resize(kSize);
      ssize_t got = platform::read_at(fd, pos, data_.data(), kSize, nullptr);
      data_.resize(got > 0 ? static_cast<size_t>(got) : 0);
      off_ = pos;
      eof_ = data_.size() < kSize;
      generation_ = table_generation;
    }
    size_t at = static_cast<size_t>(pos - off_);
    if (at >= data_.size()) return false;
    size_t avail = data_.size() - at;
    size_t lim = avail < kLinePiece ? avail : kLinePiece;
    const void* nl = std::memchr(data_.data() + at, '\n', lim);
    *p = data_.data() + at;
    *len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - *p) + 1 : lim;
    return true;
  }

 private:
  static constexpr size_t kSize = 64 << 10;
  uint64_t generation_ = 0;
  int64_t off_ = 0;
  bool eof_ = false;
  std::string data_;
};
Window header_window;

/// Whether the records point into the folder itself. READ_ONLY alone does not say: a
/// table that hit its limit or a full disk is read-only but lies in the working copy,
/// and what it loads later must go there too.
bool table_in_folder() {
  if (!tempfp) return ison(glob_flags, READ_ONLY);
  platform::FileId open_id, copy_id;
  return !(platform::file_id(fileno(tempfp), &open_id) && platform::file_id_of_path(tempfile, &copy_id) &&
           open_id == copy_id);
}

int do_load(const std::string& path, int mode, int reload_n, MsgList* list) {
  ++table_generation;
  const bool read_only = table_in_folder();
  if (read_only && mode == MODE_RELOAD) {
    print("Folder is read-only.\n");
    return -1;
  }
  std::FILE* fp = open_locked(path, "r");
  if (!fp) {
    error("Unable to open %s", path.c_str());
    return -1;
  }
  int fd = locked_fd(fp);
  if (mode != MODE_RELOAD && msg_cnt >= static_cast<int>(msg.size())) ensure_records(msg_cnt);
  const int64_t start = mode == MODE_LOAD ? resume_offset() : 0;
  Msg saved;
  if (mode == MODE_RELOAD) saved = msg[static_cast<size_t>(reload_n)];

  int copy_fd = -1;
  if (!read_only) {
    if (tempfp) {
      std::fclose(tempfp);
      tempfp = nullptr;
    }
    std::string err;
    copy_fd = platform::open_fd(tempfile, O_WRONLY | O_CREAT, &err);
    if (copy_fd < 0) {
      error("Unable to open %s for appending", tempfile.c_str());
      close_locked(path, fp);
      return -1;
    }
  } else if (mode == MODE_MERGE) {
    close_locked(path, fp);
    return -1;
  }
  const int64_t copy_start = copy_fd >= 0 ? file_end(copy_fd) : 0;
  if (copy_fd >= 0) platform::seek_fd(copy_fd, copy_start, SEEK_SET);
  CopyWriter out(copy_fd, fd, copy_start);
  LineReader in(fd);
  in.seek(start);

  const int limit = msg_table_limit - mode;
  int n = mode == MODE_RELOAD ? reload_n : msg_cnt;
  int found = 0;
  int64_t lines = 0;  // a folder of empty lines may hold more than a record can count
  bool failed = true;
  bool any_line = false;
  bool limit_hit = false;
  const int first_n = msg_cnt;
  int64_t open_msg_pos = 0;
  int64_t drop_copy_at = -1;
  int64_t limit_pos = 0;
  int64_t fail_pos = -1;  // where a load that found nothing stopped
  bool open_msg = false;  // record n-1 was begun by this load and is not closed yet
  const char* line;
  size_t len;

  auto write_failed = [&]() {
    errno = out.saved_errno();
    error("%s", tempfile.c_str());
    failed = true;
  };

  // Most of a folder is body text: it goes through in runs instead of line by line.
  auto body_run = [&]() {
    const char* run;
    size_t run_len;
    int run_lines;
    in.body_run(&run, &run_len, &run_lines);
    lines += run_lines;
    if (run_len > 0 && !read_only && !out.copy(in.tell() - static_cast<int64_t>(run_len), run, run_len)) {
      write_failed();
      return false;
    }
    return true;
  };

  bool have = in.next(kLinePiece, &line, &len);
  while (have) {
    int64_t line_pos = in.tell() - static_cast<int64_t>(len);
    any_line = true;
    std::string sep_date;
    uint32_t saved_warning = glob_flags & WARNING;
    turnoff(glob_flags, WARNING);
    bool sep = is_msg_separator(line, len, &sep_date);
    glob_flags |= saved_warning;

    if (!sep || (mode == MODE_RELOAD && found > 0)) {
      if (found == 0) {
        if (len == 1 && line[0] == '\n') {
          have = in.next(kLinePiece, &line, &len);
          continue;
        }
        fail_pos = line_pos;
        failed = true;
        break;
      }
      ++lines;
      if (!read_only) {
        if (sep && !out.put(">", 1)) { write_failed(); break; }
        if (!out.copy(line_pos, line, len)) { write_failed(); break; }
      }
      if (!body_run()) break;
      have = in.next(kLinePiece, &line, &len);
      continue;
    }

    // A separator: a new message begins.
    if (mode != MODE_RELOAD && n >= limit) {
      print("WARNING: exceeded %d messages.\n", limit);
      print("Not all messages have been loaded.\n");
      limit_pos = line_pos;
      if (open_msg) {
        // Its end was not reached; it comes back with the rest once the table has room.
        --msg_cnt;
        drop_copy_at = msg[static_cast<size_t>(msg_cnt)].m_offset;
        msg[static_cast<size_t>(msg_cnt)] = Msg();
        if (list) list->clear(msg_cnt);
        limit_pos = open_msg_pos;
        open_msg = false;
      }
      n = msg_cnt;
      limit_hit = true;
      failed = true;
      break;
    }
    int64_t offset;
    std::string sep_line;
    bool route_used = false;
    if (read_only) {
      offset = line_pos;
    } else {
      sep_line.assign(line, len);  // the look-ahead below may move the buffer
      std::string route;
      int64_t back = in.tell();
      const char* rl;
      size_t rlen;
      while (in.next(kRelayPiece, &rl, &rlen) && rlen >= 6 && std::memcmp(rl, ">From ", 6) == 0) {
        add_relay(rl, rlen, &route);
        back = in.tell();
      }
      in.seek(back);
      if (!route.empty()) {
        route_used = true;
        sep_line = "From " + route + " " + ctime_of(sep_date);
        if (sep_line.back() != '\n') sep_line += "\n";
      }
      offset = out.end();
    }
    if (n > 0 && open_msg) {
      Msg& p = msg[static_cast<size_t>(n - 1)];
      p.m_size = offset - p.m_offset;
      p.m_lines = line_count(lines);
    }
    ensure_records(n);
    Msg& m = msg[static_cast<size_t>(n)];
    open_msg_pos = line_pos;
    if (!read_only && !(route_used ? out.put(sep_line.data(), sep_line.size())
                                   : out.copy(line_pos, sep_line.data(), sep_line.size()))) {
      write_failed();
      break;
    }
    m.m_offset = offset;
    m.m_flags = UNREAD;
    m.m_size = 0;
    lines = 1;
    m.m_date_recv = sep_date;
    m.m_date_sent.clear();
    ++found;
    failed = false;

    // The header block.
    bool hdr_end = false;
    bool status_seen = false;
    bool write_error = false;
    bool next_sep = false;
    while ((have = in.next(kLinePiece, &line, &len))) {
      if (is_header_end(line, len)) {
        hdr_end = true;
        break;
      }
      // A separator always opens a message, even right after a header line: taking it
      // into this header would give this message the next one's Date and Status.
      if (mode != MODE_RELOAD && len >= 5 && std::memcmp(line, "From ", 5) == 0) {
        uint32_t w = glob_flags & WARNING;
        turnoff(glob_flags, WARNING);
        next_sep = is_msg_separator(line, len, nullptr);
        glob_flags |= w;
        if (next_sep) break;
      }
      ++lines;
      if (!read_only && !out.copy(in.tell() - static_cast<int64_t>(len), line, len)) {
        write_error = true;
        break;
      }
      if (len >= 5 && std::memcmp(line, "Date:", 5) == 0) {
        const char* d = date_of(line + 5, len - 5);
        m.m_date_sent = d ? d : "";
      } else if (!status_seen && len >= 7 && std::memcmp(line, "Status:", 7) == 0) {
        status_seen = true;
        apply_status(line, len, &m.m_flags);
      }
    }
    if (!m.m_date_sent.empty() && m.m_date_recv.empty()) {
      m.m_date_recv = m.m_date_sent;
    } else if (m.m_date_sent.empty() && !m.m_date_recv.empty()) {
      m.m_date_sent = m.m_date_recv;
    } else if (m.m_date_sent.empty() && m.m_date_recv.empty()) {
      print("Message %d has *no* date!?\n", n + 1);
      m.m_date_sent = m.m_date_recv = NO_DATE;
    }
    if (list && mode != MODE_RELOAD) list->set(n);
    if (mode != MODE_RELOAD) {
      ++msg_cnt;
      n = msg_cnt;
      ensure_records(n);
    }
    open_msg = true;
    if (write_error) {
      write_failed();
      break;
    }
    if (hdr_end) {
      ++lines;
      if (!read_only && !out.copy(in.tell() - static_cast<int64_t>(len), line, len)) {
        write_failed();
        break;
      }
      if (!body_run()) break;
      have = in.next(kLinePiece, &line, &len);
    }
  }
  if (!read_only && !out.failed() && !out.flush()) write_failed();
  // The copy keeps only what the table names, so the dropped message comes back once.
  if (!read_only && !out.failed() && drop_copy_at >= 0) platform::truncate_fd(copy_fd, drop_copy_at, nullptr);

  if (found > 0 && mode != MODE_LOAD) turnon(glob_flags, DO_UPDATE);
  int last = mode == MODE_RELOAD ? reload_n : msg_cnt - 1;
  if (!failed) {
    int64_t end = read_only ? in.tell() : out.end();
    if (open_msg && last >= 0) {
      msg[static_cast<size_t>(last)].m_size = end - msg[static_cast<size_t>(last)].m_offset;
      msg[static_cast<size_t>(last)].m_lines = line_count(lines);
    }
  } else if (out.failed() && found > 0) {
    // What reached the disk is all these messages have; records past it are not kept.
    int64_t end = file_end(copy_fd);
    if (mode == MODE_RELOAD) {
      // the edited text never fully arrived: the old record stays
    } else {
      while (msg_cnt > first_n && msg[static_cast<size_t>(msg_cnt - 1)].m_offset >= end) {
        msg[static_cast<size_t>(--msg_cnt)] = Msg();
      }
      if (msg_cnt > first_n) {
        Msg& lm = msg[static_cast<size_t>(msg_cnt - 1)];
        lm.m_size = end - lm.m_offset;
        lm.m_lines = line_count(lines);
      }
    }
  }
  if (failed) {
    if (mode == MODE_RELOAD) msg[static_cast<size_t>(reload_n)] = saved;
    if (found == 0) {
      if (mode == MODE_RELOAD) {
        print("File not left in correct message format.\n");
      } else if (msg_cnt == 0) {
        if (any_line && !limit_hit) {
          print("\"%s\" does not seem to be a folder\n", path.c_str());
        } else if (!any_line) {
          failed = false;
        }
      }
    }
  }
  if (mode == MODE_LOAD) {
    int64_t resume = in.tell();
    if (limit_hit) resume = limit_pos;
    else if (fail_pos >= 0) resume = fail_pos;  // never skip what could not be read
    else if (failed && found == 0) resume = start;
    ensure_records(msg_cnt);
    set_resume_offset(resume);
  }
  close_locked(path, fp);
  if (!read_only) {
    if (out.failed() && found > 0) {
      // The copy lacks part of what the table names: writing the folder back from it
      // would lose mail, so nothing is written back until another folder is opened.
      print("Using read-only mode.\n");
      turnon(glob_flags, READ_ONLY);
    }
    if (limit_hit && mode == MODE_LOAD) {
      print("Using read-only mode.\n");
      turnon(glob_flags, READ_ONLY);
      failed = false;
    }
    platform::close_fd(copy_fd);
    tempfp = open_message_stream(tempfile);
    if (!tempfp) {
      error("Unable to open %s for reading", tempfile.c_str());
      return -1;
    }
  }
  return failed ? 0 : 1;
}

/// A folder stream of this process and the lock it holds (fd -1: covered by another's).
struct HeldLock {
  platform::FileId id;
  int fd;       // the stream's descriptor
  bool holder;  // this one's descriptor carries the lock
  bool exclusive;
  int users;  // streams this lock covers, its own included
  std::FILE* fp;
};
std::vector<HeldLock> held_locks;

/// The descriptor under a stream of open_locked (its streams need not have a fileno).
int locked_fd(std::FILE* fp) {
  for (const HeldLock& h : held_locks)
    if (h.fp == fp) return h.fd;
  return -1;
}

// A delivery holds a folder only while it appends, so a busy folder is waited for; an
// interrupt ends the wait, and so does this limit (our choice), so that a lock nobody
// ever lets go of cannot hang the program.
constexpr int64_t kLockWaitMs = 30000;
constexpr int64_t kLockStepMs = 100;

bool lock_when_free(int fd, platform::LockKind kind) {
  const int64_t deadline = platform::clock().monotonic_ms() + kLockWaitMs;
  for (;;) {
    if (platform::try_lock(fd, kind, nullptr)) return true;
    if (errno != EAGAIN) return false;
    if (intr_pending()) {
      errno = EINTR;
      return false;
    }
    if (platform::clock().monotonic_ms() >= deadline) {
      errno = EAGAIN;
      return false;
    }
    platform::clock().sleep_ms(kLockStepMs);
  }
}

int open_flags(const char* mode) {
  bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r': return plus ? O_RDWR : O_RDONLY;
    case 'w': return (plus ? O_RDWR : O_WRONLY) | O_CREAT;
    case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return -1;
  }
}

}  // namespace

std::FILE* open_locked(const std::string& path, const char* mode) {
  if (debug != 0 && var_set("deadlock")) {
    unset_variable("deadlock");
    errno = EAGAIN;
    return nullptr;
  }
  int flags = open_flags(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = platform::open_fd(path, flags, nullptr, 0600);
  if (fd < 0) return nullptr;
  auto fail = [fd]() -> std::FILE* {
    int e = errno;
    platform::close_fd(fd);
    errno = e;
    return nullptr;
  };
  bool exclusive = !(mode[0] == 'r' && !std::strchr(mode, '+'));
  platform::FileId id;
  if (!platform::file_id(fd, &id)) return fail();
  // The update holds a folder locked while it rewrites it through a second stream; a
  // file this process already holds needs (and could get) no second lock.
  HeldLock* held = nullptr;
  for (HeldLock& h : held_locks)
    if (h.id == id && h.holder) held = &h;
  if (held && (held->exclusive || !exclusive)) {
    ++held->users;
  } else {
    auto kind = exclusive ? platform::LockKind::kExclusive : platform::LockKind::kShared;
    if (!lock_when_free(fd, kind)) return fail();
  }
  // Truncated only under the lock, so that a writer elsewhere never sees its file emptied.
  if (mode[0] == 'w' && !platform::truncate_fd(fd, 0, nullptr)) return fail();
  std::FILE* fp = platform::fd_stream(fd, mode);
  if (!fp) return fail();
  if (held && (held->exclusive || !exclusive)) {
    held_locks.push_back({id, fd, false, exclusive, 0, fp});
  } else {
    held_locks.push_back({id, fd, true, exclusive, 1, fp});
  }
  return fp;
}

int close_locked(const std::string&, std::FILE* fp) {
  if (!fp) {
    errno = EBADF;
    return EOF;
  }
  for (size_t i = 0; i < held_locks.size(); ++i) {
    if (held_locks[i].fp != fp) continue;
    HeldLock h = held_locks[i];
    held_locks.erase(held_locks.begin() + static_cast<std::ptrdiff_t>(i));
    if (!h.holder) {
      for (HeldLock& o : held_locks)
        if (o.id == h.id && o.holder) --o.users;
    } else if (h.users > 1) {
      // Others of this process still rely on the lock: one of them takes it over.
      for (HeldLock& o : held_locks) {
        if (o.id == h.id && !o.holder) {
          o.holder = true;
          o.users = h.users - 1;
          o.exclusive = h.exclusive;
          std::fflush(o.fp);
          break;
        }
      }
      int rc = std::fclose(fp);
      for (HeldLock& o : held_locks) {
        if (o.id == h.id && o.holder) {
          auto kind = o.exclusive ? platform::LockKind::kExclusive : platform::LockKind::kShared;
          platform::try_lock(o.fd, kind, nullptr);
        }
      }
      return rc;
    }
    break;
  }
  return std::fclose(fp);  // the lock belongs to the open file and goes with it
}

std::FILE* open_message_stream(const std::string& path) {
  // Only tempfp uses it, and only one tempfp is open at a time.
  static char buffer[64 << 10];
  std::FILE* fp = std::fopen(path.c_str(), "r");
  if (fp) std::setvbuf(fp, buffer, _IOFBF, sizeof buffer);
  return fp;
}

char* seek_msg(int n, char* buf, size_t size) {
  if (n < 0 || n >= static_cast<int>(msg.size()) || !tempfp ||
      fseeko(tempfp, static_cast<off_t>(msg[static_cast<size_t>(n)].m_offset), SEEK_SET) != 0) {
    if (!tempfp || n < 0 || n >= static_cast<int>(msg.size())) errno = EBADF;
    error("fseek in %s (msg %d, folder=%s)", tempfile.c_str(), n + 1, cur_folder.c_str());
    turnon(glob_flags, READ_ONLY);
    return nullptr;
  }
  if (size == 0) return buf;
  if (size > static_cast<size_t>(INT32_MAX)) size = INT32_MAX;
  return std::fgets(buf, static_cast<int>(size), tempfp);
}

const char* find_header(int n, const char* name) {
  static char result[512];
  // A summary asks one message for several headers in a row: its header block is read
  // once. Text at an offset never changes while the table lasts (the copy only grows).
  static struct {
    uint64_t generation = 0;
    int64_t offset = -1;
    std::string text;                  // the lines, each followed by a NUL
    std::vector<std::pair<size_t, size_t>> lines;  // where each starts, its length
  } block;
  if (n < 0 || n >= static_cast<int>(msg.size())) return seek_msg(n, result, 0);
  const int64_t start = msg[static_cast<size_t>(n)].m_offset;
  if (block.generation != table_generation || block.offset != start) {
    block.offset = -1;
    block.text.clear();
    block.lines.clear();
    if (!tempfp || start < 0) return seek_msg(n, result, 0);  // reports it
    // Read through a window of the file rather than the stream, so that summaries of
    // one message after another cost no seek each.
    int64_t pos = start;
    for (;;) {
      const char* piece;
      size_t len;
      if (!header_window.piece(fileno(tempfp), pos, &piece, &len)) break;
      pos += static_cast<int64_t>(len);
      size_t at = block.text.size();
      block.text.append(piece, len);
      block.text.push_back('\0');
      const char* line = block.text.c_str() + at;
      size_t text_len = std::strlen(line);  // as a C string reader would see it
      if (text_len == 0 || is_header_end(line, text_len)) break;
      block.lines.emplace_back(at, len);
    }
    block.generation = table_generation;
    block.offset = start;
  }
  result[0] = '\0';
  size_t used = 0;
  size_t name_len = std::strlen(name);
  const int first = std::tolower(static_cast<unsigned char>(name[0]));
  bool matched = false;
  for (const auto& [at, len] : block.lines) {
    const char* line = block.text.c_str() + at;
    const char* text;
    if (is_blank(line[0])) {
      if (!matched) continue;
      text = line;
    } else {
      // The first letter settles most lines without a call.
      matched = len > name_len && (name_len == 0 || std::tolower(static_cast<unsigned char>(line[0])) == first) &&
                strncasecmp(line, name, name_len) == 0 && line[name_len] == ':';
      if (!matched) continue;
      if (used > 0 && used < 510) {
        result[used++] = ',';
        result[used] = '\0';
      }
      text = line + name_len + 1;
    }
    while (is_blank(*text)) ++text;
    size_t tl = std::strlen(text);
    while (tl > 0 && std::isspace(static_cast<unsigned char>(text[tl - 1]))) --tl;
    size_t need = tl + (used > 0 ? 1 : 0);
    if (tl > 0 && used + need <= 510) {
      if (used > 0) result[used++] = ' ';
      std::memcpy(result + used, text, tl);
      used += tl;
      result[used] = '\0';
    }
  }
  if (used > 0 && result[used - 1] == ',') result[--used] = '\0';
  return used > 0 ? result : nullptr;
}

int looks_like_folder(const std::string& path, const char* question) {
  std::FILE* fp = std::fopen(path.c_str(), "r");
  if (!fp) return 0;
  char line[511];
  int folder = 0;
  size_t len = 0;
  if (!std::fgets(line, sizeof line, fp)) {
    folder = 1;
  } else {
    len = std::strlen(line);
    if (len >= 5 && std::memcmp(line, "From ", 5) == 0) {
      size_t i = 4;
      while (i < len && is_blank(line[i])) ++i;
      while (i < len && !is_blank(line[i])) ++i;
      if (i < len && date_of(line + i + 1, len - i - 1)) folder = 1;
    }
  }
  std::fclose(fp);
  if (folder || !question) return folder;
  print("\"%s\": %s [n] ", path.c_str(), question);
  std::fflush(stdout);
  std::string answer;
  if (edit_line(&answer, 512, 0) < 0) return 0;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

int64_t resume_offset() {
  ensure_records(msg_cnt);
  return msg[static_cast<size_t>(msg_cnt)].m_offset;
}

void set_resume_offset(int64_t offset) {
  ensure_records(msg_cnt);
  msg[static_cast<size_t>(msg_cnt)].m_offset = offset;
}

void clear_msg_table() {
  ++table_generation;
  for (int i = msg_cnt; i >= 0; --i)
    if (i < static_cast<int>(msg.size())) msg[static_cast<size_t>(i)] = Msg();
  msg_cnt = 0;
  set_resume_offset(0);
}

bool is_msg_separator(const char* line, size_t len, std::string* date) {
  if (len < 5 || std::memcmp(line, "From ", 5) != 0) return false;
  size_t i = 5;
  while (i < len && is_blank(line[i])) ++i;
  while (i < len && !is_blank(line[i])) ++i;
  if (i >= len) return false;
  const char* d = date_of(line + i + 1, len - i - 1);
  if (!d) return false;
  if (date) *date = d;
  return true;
}

int load_folder(const std::string& path, int mode, MsgList* list) {
  return do_load(path, mode, 0, mode == MODE_RELOAD ? nullptr : list);
}

int load_folder(const std::string& path, int mode, int n) {
  if (mode == MODE_RELOAD && (n < 0 || n >= msg_cnt)) return 0;
  return do_load(path, mode, n, nullptr);
}

}  // namespace zelk

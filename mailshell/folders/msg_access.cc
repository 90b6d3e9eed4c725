#include "mailshell/folders/msg_access.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/folders/line_scan.h"
#include "mailshell/terminal/line_input.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/terminal.h"
#include "platform/unique.h"

namespace zelk {

namespace {

// Bumped whenever the text behind the table may change (loads, emptying the table).
uint64_t table_generation = 1;

// Header reads gather the blocks of messages in a row across bodies up to kGap bytes
// long, in one read of at most kMaxGather bytes.
constexpr int64_t kGap = 2 << 10;
constexpr int64_t kMaxGather = 64 << 10;

/// A stretch of the message file kept in memory for header lookups.
class Window {
 public:
  /// The line piece (at most 511 bytes, up to a newline) at `pos`; false at end of file.
  /// When the stretch in hand does not hold it, `want` bytes are read from `pos`.
  bool piece(int fd, int64_t pos, size_t want, const char** p, size_t* len) {
    int64_t end = off_ + static_cast<int64_t>(data_.size());
    bool have = generation_ == table_generation && pos >= off_ && pos <= end;
    if (have && pos + static_cast<int64_t>(kLinePiece) > end && !eof_) have = false;
    if (!have) {
      want = std::clamp(want, 2 * kLinePiece, kMaxRead);
      data_.resize(want);
      ssize_t got = platform::read_at(fd, pos, data_.data(), want, nullptr);
      data_.resize(got > 0 ? static_cast<size_t>(got) : 0);
      off_ = pos;
      eof_ = data_.size() < want;
      generation_ = table_generation;
    }
    size_t at = static_cast<size_t>(pos - off_);
    if (at >= data_.size()) return false;
    *p = data_.data() + at;
    *len = piece_length(*p, data_.size() - at, kLinePiece);
    return true;
  }

 private:
  static constexpr size_t kMaxRead = 64 << 10;
  uint64_t generation_ = 0;
  int64_t off_ = 0;
  bool eof_ = false;
  std::string data_;
};
Window header_window;

/// A summary asks one message for several headers in a row: its header block is read
/// once. Text at an offset never changes while the table lasts (the copy only grows).
struct HeaderBlock {
  uint64_t generation = 0;
  int64_t offset = -1;
  std::string text;                              // the lines, each followed by a NUL
  std::vector<std::pair<size_t, size_t>> lines;  // where each starts, its length
};

/// How much to read for message n's header block when the window lacks it: its header
/// lines as the loader measured them (or the first KiB of its text), and those of the
/// messages after it that begin close behind, since lookups mostly go through the table
/// in order and a read costs more than the few body bytes it copies on the way.
size_t header_read_size(int n) {
  constexpr int64_t kGuess = 1024;
  // The window must reach a piece past the block's end line to take it without a read.
  constexpr int64_t kPast = 2 * kLinePiece;
  auto head_end = [](const Msg& m) {
    return m.m_offset + (m.m_head > 0 ? static_cast<int64_t>(m.m_head) + kPast : kGuess);
  };
  const int64_t start = msg[static_cast<size_t>(n)].m_offset;
  int64_t end = head_end(msg[static_cast<size_t>(n)]);
  for (int k = n + 1; k < msg_cnt; ++k) {
    const Msg& m = msg[static_cast<size_t>(k)];
    const int64_t next_end = head_end(m);
    if (m.m_offset < start || m.m_offset > end + kGap || next_end - start > kMaxGather) break;
    end = next_end;
  }
  return static_cast<size_t>(end - start);
}

/// Reads the header lines of message n (false: tempfp cannot be read).
bool read_header_block(int n, HeaderBlock* block) {
  const int64_t start = msg[static_cast<size_t>(n)].m_offset;
  block->offset = -1;
  block->text.clear();
  block->lines.clear();
  if (!tempfp || start < 0) return false;
  // Read through a window of the file rather than the stream, so that summaries of
  // one message after another cost no seek each.
  const int fd = platform::stream_fd(tempfp);
  int64_t pos = start;
  bool line_start = true;
  for (;;) {
    const char* piece;
    size_t len;
    // Reading far past a header block would copy the whole folder for a scan of every
    // message's headers; a long block reads more each time it needs more.
    const size_t want = pos == start ? header_read_size(n) : 2 * static_cast<size_t>(pos - start) + 1024;
    if (!header_window.piece(fd, pos, want, &piece, &len)) break;
    pos += static_cast<int64_t>(len);
    // Only the start of a line is a header or ends the block; the rest of a long line
    // is dropped as a value too long to keep would be.
    const bool continued = !line_start;
    line_start = piece[len - 1] == '\n';
    if (continued) continue;
    size_t at = block->text.size();
    block->text.append(piece, len);
    block->text.push_back('\0');
    const char* line = block->text.c_str() + at;
    size_t text_len = std::strlen(line);  // as a C string reader would see it
    if (text_len == 0 || is_header_end(line, text_len)) break;
    block->lines.emplace_back(at, len);
  }
  block->generation = table_generation;
  block->offset = start;
  return true;
}

/// Does the line begin with `name` (any case) and a colon? The first letter settles
/// most lines without a call.
bool names_header(const char* line, size_t len, const char* name, size_t name_len, int first) {
  return len > name_len && (name_len == 0 || std::tolower(static_cast<unsigned char>(line[0])) == first) &&
         strncasecmp(line, name, name_len) == 0 && line[name_len] == ':';
}

/// Appends one header's text (leading blanks and trailing white space dropped) to the
/// 512-byte result when it fits, after a blank when the result holds text already.
inline __attribute__((always_inline)) void append_value(const char* text, char* result, size_t* used) {
  while (is_blank(*text)) ++text;
  size_t tl = std::strlen(text);
  while (tl > 0 && std::isspace(static_cast<unsigned char>(text[tl - 1]))) --tl;
  size_t need = tl + (*used > 0 ? 1 : 0);
  if (tl > 0 && *used + need <= 510) {
    if (*used > 0) result[(*used)++] = ' ';
    std::memcpy(result + *used, text, tl);
    *used += tl;
    result[*used] = '\0';
  }
}

}  // namespace

void note_table_changed() { ++table_generation; }

std::FILE* open_message_stream(const std::string& path) {
  // Only tempfp uses it, and only one tempfp is open at a time.
  static char buffer[64 << 10];
  std::FILE* fp = platform::open_read_stream(path, nullptr);
  if (fp) std::setvbuf(fp, buffer, _IOFBF, sizeof buffer);
  return fp;
}

char* seek_msg(int n, char* buf, size_t size) {
  if (n < 0 || n >= static_cast<int>(msg.size()) || !tempfp ||
      !platform::seek_stream(tempfp, msg[static_cast<size_t>(n)].m_offset)) {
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
  static HeaderBlock block;
  if (n < 0 || n >= static_cast<int>(msg.size())) return seek_msg(n, result, 0);
  const int64_t start = msg[static_cast<size_t>(n)].m_offset;
  if ((block.generation != table_generation || block.offset != start) && !read_header_block(n, &block))
    return seek_msg(n, result, 0);  // reports it
  result[0] = '\0';
  size_t used = 0;
  const size_t name_len = std::strlen(name);
  const int first = std::tolower(static_cast<unsigned char>(name[0]));
  bool matched = false;
  for (const auto& [at, len] : block.lines) {
    const char* line = block.text.c_str() + at;
    if (is_blank(line[0])) {
      if (matched) append_value(line, result, &used);
      continue;
    }
    matched = names_header(line, len, name, name_len, first);
    if (!matched) continue;
    if (used > 0 && used < 510) {
      result[used++] = ',';
      result[used] = '\0';
    }
    append_value(line + name_len + 1, result, &used);
  }
  if (used > 0 && result[used - 1] == ',') result[--used] = '\0';
  return used > 0 ? result : nullptr;
}

int looks_like_folder(const std::string& path, const char* question) {
  int folder = 0;
  {
    platform::UniqueFile fp(platform::open_read_stream(path, nullptr));
    if (!fp) return 0;
    char line[511];
    if (!std::fgets(line, sizeof line, fp.get())) {
      folder = 1;
    } else {
      folder = is_msg_separator(line, std::strlen(line), nullptr) ? 1 : 0;
    }
  }
  if (folder || !question) return folder;
  // A script's next line is no answer: it was written without knowing of the question.
  if (!platform::is_terminal(0)) {
    print("\"%s\" is not a folder; left as it is.\n", path.c_str());
    return 0;
  }
  print("\"%s\": %s [n] ", path.c_str(), question);
  std::fflush(stdout);
  std::string answer;
  if (edit_line(&answer, 512, 0) < 0) return 0;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

}  // namespace zelk

#ifndef MAILSHELL_FOLDERS_LINE_SCAN_H_
#define MAILSHELL_FOLDERS_LINE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

/// How folder text divides into lines: the pieces every reader of a folder counts, the
/// separator test, and the loader's reader of a folder file. Nothing here prints or
/// touches the message table.
namespace zelk {

// Lines are handled in pieces of at most this many bytes, as the line counts and the
// separator test of other readers of these folders assume.
inline constexpr size_t kLinePiece = 511;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

/// The length of the piece that starts at p: through the first newline among the next
/// min(avail, max) bytes, or all of those when none is among them.
inline size_t piece_length(const char* p, size_t avail, size_t max) {
  size_t lim = avail < max ? avail : max;
  const void* nl = std::memchr(p, '\n', lim);
  return nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : lim;
}

/// Is this line (a piece of at most 511 bytes, newline included) a separator line?
/// On success and when `date` is given it receives parse_date's internal date string.
/// Lines that do not begin with "From " cost no date parse.
bool is_msg_separator(const char* line, size_t len, std::string* date);

/// The line that ends a header block: nothing but blanks and tabs before its CR or LF.
inline bool is_header_end(const char* p, size_t n) {
  size_t i = 0;
  while (i < n && is_blank(p[i])) ++i;
  return i < n && (p[i] == '\n' || p[i] == '\r');
}

/// Sequential reader of a folder file in large blocks that hands out line pieces and
/// can go back to any earlier position of its block (the relay-line look-ahead needs
/// that). It reads the descriptor it is given and does not own it.
class LineReader {
 public:
  explicit LineReader(int fd);

  bool seek(int64_t pos);
  int64_t tell() const { return buf_pos_ + static_cast<int64_t>(start_); }
  bool error() const { return error_; }

  /// The next piece of at most `max` bytes ending at a newline if one comes within it;
  /// false at the end of the file (or on a read error).
  bool next(size_t max, const char** line, size_t* len) {
    if (len_ - start_ < max && !eof_ && !std::memchr(buf_.get() + start_, '\n', len_ - start_)) fill();
    size_t avail = len_ - start_;
    if (avail == 0) return false;
    *line = buf_.get() + start_;
    *len = piece_length(*line, avail, max);
    start_ += *len;
    began_line_ = at_line_start_;
    at_line_start_ = (*line)[*len - 1] == '\n';
    return true;
  }
  /// Whether the piece that next() gave last is the start of a line. Only that can be a
  /// separator or a header line: the rest of a long line is text, whatever it says.
  bool began_line() const { return began_line_; }

  /// Takes the longest run of whole body lines now in the buffer that the per-line path
  /// would only count and copy: none begins with "From " or is longer than a piece.
  void body_run(const char** data, size_t* len, int* lines);

 private:
  void fill();
  /// Whether a line at l may open a message (or cannot be told yet from the buffer).
  bool stops_run(const char* l, const char* e) const;

  int fd_;
  std::unique_ptr<char[]> buf_;
  int64_t buf_pos_ = 0;  // file position of buf_[0]
  size_t start_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
  bool error_ = false;
  bool at_line_start_ = true;  // the next byte begins a line
  bool began_line_ = true;
};

}  // namespace zelk

#endif  // MAILSHELL_FOLDERS_LINE_SCAN_H_

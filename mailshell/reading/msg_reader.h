#ifndef MAILSHELL_READING_MSG_READER_H_
#define MAILSHELL_READING_MSG_READER_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

/// Reads exactly one message's bytes from the working copy for emit_msg, a line at a
/// time, so that no byte of the next message is read and NUL bytes survive a copy. A
/// line longer than kLinePiece comes in pieces of a bounded size, so that a line of any
/// length is never held whole; its first piece holds at least kLinePiece bytes, enough
/// for every test of how a line begins.
namespace zelk {

class MsgReader {
 public:
  static constexpr size_t kLinePiece = 8192;

  /// Reads `size` bytes from `in`, which is positioned on the message.
  MsgReader(std::FILE* in, int64_t size) : in_(in), left_(size) {}
  MsgReader(const MsgReader&) = delete;
  MsgReader& operator=(const MsgReader&) = delete;

  /// The next line, newline included, or the next piece of a long line (no newline at
  /// its end); valid until the next call. False at the end of the message.
  bool next(std::string_view* line);
  /// The rest of the message, a buffer at a time.
  bool rest(std::string_view* chunk);
  bool at_end() const { return pos_ == len_ && left_ <= 0; }
  /// The working copy ended (or failed) before the message did.
  bool short_read() const { return short_; }

 private:
  bool fill();

  std::FILE* in_;
  int64_t left_;
  char buf_[32768];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool short_ = false;
  std::string carry_;  // a line's start that ended a buffer, joined to what follows
};

// Inline: emit_msg calls it for every line of every message an update writes.
inline bool MsgReader::next(std::string_view* line) {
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
    if (carry_.empty() && (nl || take >= kLinePiece)) {
      *line = std::string_view(start, take);
      return true;
    }
    carry_.append(start, take);
    if (nl || carry_.size() >= kLinePiece) {
      *line = carry_;
      return true;
    }
  }
}

inline bool MsgReader::rest(std::string_view* chunk) {
  if (pos_ == len_ && !fill()) return false;
  *chunk = std::string_view(buf_ + pos_, len_ - pos_);
  pos_ = len_;
  return true;
}

}  // namespace zelk

#endif  // MAILSHELL_READING_MSG_READER_H_

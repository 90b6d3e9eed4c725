/*
 * Refills the buffer without reading past the message; an early end sets `short_` and zeroes
 * `left_`, so reading stops.
 */
#include "mailshell/reading/msg_reader.h"

namespace zelk {

bool MsgReader::fill() {
  if (left_ <= 0) return false;
  size_t want = left_ < static_cast<int64_t>(sizeof buf_) ? static_cast<size_t>(left_) : sizeof buf_;
  len_ = std::fread(buf_, 1, want, in_);
  pos_ = 0;
  if (len_ == 0) {
    short_ = true;
    left_ = 0;
    return false;
  }
  left_ -= static_cast<int64_t>(len_);
  return true;
}

}  // namespace zelk

#ifndef MAILSHELL_BASE_MSG_LIST_H_
#define MAILSHELL_BASE_MSG_LIST_H_

#include <cstdint>
#include <vector>

/// A set of message numbers: what every command receives and, in a pipeline, passes on.
/// Index i stands for message i + 1 (the table index of the message).
namespace zelk {

class MsgList {
 public:
  MsgList() = default;
  explicit MsgList(int size) { resize(size); }
  /// Grows or shrinks to `size` messages; new bits are clear.
  void resize(int size) { bits_.resize(static_cast<size_t>(size > 0 ? size : 0), false); }
  int size() const { return static_cast<int>(bits_.size()); }
  bool test(int i) const { return i >= 0 && i < size() && bits_[static_cast<size_t>(i)]; }
  void set(int i) {
    if (i < 0) return;
    if (i >= size()) resize(i + 1);
    bits_[static_cast<size_t>(i)] = true;
  }
  void clear(int i) {
    if (i >= 0 && i < size()) bits_[static_cast<size_t>(i)] = false;
  }
  void clear_all() { bits_.assign(bits_.size(), false); }
  void set_all(int count) {
    resize(count);
    for (int i = 0; i < count; ++i) bits_[static_cast<size_t>(i)] = true;
  }
  bool empty() const {
    for (bool b : bits_)
      if (b) return false;
    return true;
  }
  int count() const {
    int n = 0;
    for (bool b : bits_) n += b;
    return n;
  }
  /// The first set index at or after `from`, or -1.
  int next(int from) const {
    for (int i = from < 0 ? 0 : from; i < size(); ++i)
      if (bits_[static_cast<size_t>(i)]) return i;
    return -1;
  }

 private:
  std::vector<bool> bits_;
};

}  // namespace zelk

#endif  // MAILSHELL_BASE_MSG_LIST_H_

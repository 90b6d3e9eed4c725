/*
 * Holds the globals of the open folder and resizes its table by whole blocks, so that a record
 * that stays is never moved.
 */
#include "mailshell/base/msg_table.h"

#include <ostream>

namespace zelk {

int msg_table_limit = kDefaultMsgTableLimit;
// One record even with no messages, since msg[msg_cnt] must exist.
MsgTable msg(1);
int msg_cnt = 0;
int current_msg = 0;
int newest_msg = 0;

std::ostream& operator<<(std::ostream& os, const DateText& d) { return os << d.view(); }

void MsgTable::resize(size_t n) {
  // Records past the end are kept empty, so that growing again finds them so.
  for (size_t i = n; i < size_; ++i) (*this)[i] = Msg();
  // Rounded up: 4097 records need (4097 + 4095) >> 12 = 2 blocks.
  const size_t blocks = (n + kBlock - 1) >> kShift;
  if (blocks < blocks_.size()) blocks_.resize(blocks);
  while (blocks_.size() < blocks) blocks_.push_back(std::make_unique<Msg[]>(kBlock));
  size_ = n;
}

MsgTable& MsgTable::operator=(const MsgTable& o) {
  if (this == &o) return *this;
  resize(o.size_);
  for (size_t i = 0; i < size_; ++i) (*this)[i] = o[i];
  return *this;
}

void MsgTable::assign(size_t n, const Msg& m) {
  clear();
  resize(n);
  for (size_t i = 0; i < n; ++i) (*this)[i] = m;
}

}  // namespace zelk

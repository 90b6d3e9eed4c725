/*
 * Serves reads from one string and collects writes in another, with hooks that let a scripted peer
 * answer on the same thread.
 */
#include "tests/support/memory_line.h"

#include <cstring>

namespace testing_support {

int MemoryLine::sread(char* buf, int count, int timeout_s) {
  if (static_cast<int>(input.size()) < count && on_wait) {
    ++waits;
    on_wait(*this);
  }
  int pending = static_cast<int>(input.size());
  if (pending >= count) {
    std::memcpy(buf, input.data(), static_cast<size_t>(count));
    input.erase(0, static_cast<size_t>(count));
    return pending;
  }
  // With a hook set, this wait was counted above. A result below count means time-out, with buf
  // untouched.
  if (!on_wait) ++waits;
  clock_->advance_ms(static_cast<int64_t>(timeout_s) * 1000);
  return pending;
}

int MemoryLine::linewrite(const char* data, int count) {
  output.append(data, static_cast<size_t>(count));
  if (on_write) on_write(*this);
  return count;
}

}  // namespace testing_support

/*
 * Cuts or refuses calls before handing them to the real disk. Writes and kernel copies share one
 * allowance, reduced by what was really moved.
 */
#include "tests/support/fake_disk.h"

#include <errno.h>

namespace testing_support {

ssize_t FakeDisk::writable(size_t len) const {
  // With room for 10 bytes, a write of 4 passes whole and one of 25 is cut to 10; after that the
  // room is 0 and the next fails.
  if (room_ < 0 || static_cast<int64_t>(len) <= room_) return static_cast<ssize_t>(len);
  if (room_ == 0 && len > 0) {
    errno = ENOSPC;
    return -1;
  }
  return static_cast<ssize_t>(room_);
}

ssize_t FakeDisk::write(int fd, const void* data, size_t len) {
  ssize_t n = writable(len);
  if (n < 0) return -1;
  n = platform::real_disk().write(fd, data, static_cast<size_t>(n));
  wrote(n);
  return n;
}

ssize_t FakeDisk::read(int fd, void* buf, size_t len) {
  return platform::real_disk().read(fd, buf, readable(len));
}

ssize_t FakeDisk::read_at(int fd, void* buf, size_t len, int64_t offset) {
  return platform::real_disk().read_at(fd, buf, readable(len), offset);
}

ssize_t FakeDisk::copy_range(int in_fd, int64_t in_off, int out_fd, int64_t out_off, size_t len) {
  if (!kernel_copy_) {
    errno = EXDEV;
    return -1;
  }
  ssize_t n = writable(readable(len));
  if (n < 0) return -1;
  n = platform::real_disk().copy_range(in_fd, in_off, out_fd, out_off, static_cast<size_t>(n));
  wrote(n);
  return n;
}

int FakeDisk::sync(int fd) {
  ++syncs_;
  // The counter stays at 0, so later syncs fail too; refused ones still count in syncs().
  if (syncs_left_ == 0) {
    errno = sync_err_;
    return -1;
  }
  if (syncs_left_ > 0) --syncs_left_;
  return platform::real_disk().sync(fd);
}

}  // namespace testing_support

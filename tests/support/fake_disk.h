#ifndef TESTS_SUPPORT_FAKE_DISK_H_
#define TESTS_SUPPORT_FAKE_DISK_H_

#include <errno.h>

#include <cstddef>
#include <cstdint>

#include "platform/disk.h"

/// A disk for unit tests, installed for the life of the object: every call goes to the
/// real disk until the test tells it to fill up, to fail its syncs or to read in short
/// pieces. Nothing else about the files changes, so what a test reads back afterwards
/// is exactly what reached the disk.
namespace testing_support {

class FakeDisk : public platform::Disk {
 public:
  FakeDisk() { platform::set_disk(this); }
  ~FakeDisk() override { platform::set_disk(nullptr); }
  FakeDisk(const FakeDisk&) = delete;
  FakeDisk& operator=(const FakeDisk&) = delete;

  /// The disk is full once `bytes` more have been written: the write that reaches the
  /// limit writes what fits, every later one fails with ENOSPC. Negative: room again.
  void fail_writes_after(int64_t bytes) { room_ = bytes; }
  /// The next `ok` syncs succeed, every later one fails with `err`. Negative: all succeed.
  void fail_syncs_after(int ok, int err = EIO) {
    syncs_left_ = ok;
    sync_err_ = err;
  }
  /// Every read returns at most `bytes` (0: as much as asked), as a pipe or a network
  /// file system may.
  void short_reads(size_t bytes) { read_max_ = bytes; }

  /// Off: copies between files are refused as across file systems (EXDEV), so that
  /// copy_file_part goes by reading and writing.
  void copy_in_kernel(bool on) { kernel_copy_ = on; }

  int syncs() const { return syncs_; }

  ssize_t write(int fd, const void* data, size_t len) override;
  ssize_t read(int fd, void* buf, size_t len) override;
  ssize_t read_at(int fd, void* buf, size_t len, int64_t offset) override;
  ssize_t copy_range(int in_fd, int64_t in_off, int out_fd, int64_t out_off, size_t len) override;
  int sync(int fd) override;

 private:
  // How much of `len` a write may still put on the disk; -1 (errno ENOSPC) when none.
  ssize_t writable(size_t len) const;
  size_t readable(size_t len) const { return read_max_ > 0 && len > read_max_ ? read_max_ : len; }
  void wrote(ssize_t n) {
    if (room_ >= 0 && n > 0) room_ -= n;
  }

  int64_t room_ = -1;
  int syncs_left_ = -1;
  int sync_err_ = EIO;
  size_t read_max_ = 0;
  bool kernel_copy_ = true;
  int syncs_ = 0;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_FAKE_DISK_H_

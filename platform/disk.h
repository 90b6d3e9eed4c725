#ifndef PLATFORM_DISK_H_
#define PLATFORM_DISK_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

/// The system calls through which file contents come and go: write_all, read_some,
/// read_at, copy_file_part and fsync_fd (fs.h), and so every stream of fd_stream
/// (stream.h), reach the disk only here. Tests install a disk that fills up, fails to
/// sync or reads in short pieces; the programs always run on the real one.
/// Each call is one system call's worth: a count or 0, or -1 with errno set, and no
/// retry on EINTR (the callers in fs.cc retry).
namespace platform {

class Disk {
 public:
  virtual ~Disk() = default;
  /// write(2): may write less than asked.
  virtual ssize_t write(int fd, const void* data, size_t len) = 0;
  /// read(2) at the file position.
  virtual ssize_t read(int fd, void* buf, size_t len) = 0;
  /// pread(2): at `offset`, leaving the file position alone.
  virtual ssize_t read_at(int fd, void* buf, size_t len, int64_t offset) = 0;
  /// copy_file_range(2) between explicit offsets (no file position moves). -1 with
  /// EXDEV, EINVAL, ENOSYS or EOPNOTSUPP (among others) sends the caller to read and write.
  virtual ssize_t copy_range(int in_fd, int64_t in_off, int out_fd, int64_t out_off,
                             size_t len) = 0;
  /// fsync(2): 0, or -1 when what was written may not be on the disk.
  virtual int sync(int fd) = 0;
};

/// The disk in use: the system's unless a test installed another.
Disk& disk();
/// The system's own, for a test disk that passes most calls through.
Disk& real_disk();
/// Installs a disk (nullptr restores the system's). The caller keeps ownership.
void set_disk(Disk* d);

}  // namespace platform

#endif  // PLATFORM_DISK_H_

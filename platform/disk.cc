/*
 * Forwards each Disk call straight to the matching system call. disk() looks at the installed
 * pointer on every call, so a replacement counts from the next call of disk() on.
 */
#include "platform/disk.h"

#include <unistd.h>

namespace platform {
namespace {

class SystemDisk : public Disk {
 public:
  ssize_t write(int fd, const void* data, size_t len) override { return ::write(fd, data, len); }
  ssize_t read(int fd, void* buf, size_t len) override { return ::read(fd, buf, len); }
  ssize_t read_at(int fd, void* buf, size_t len, int64_t offset) override {
    return ::pread(fd, buf, len, static_cast<off_t>(offset));
  }
  ssize_t copy_range(int in_fd, int64_t in_off, int out_fd, int64_t out_off, size_t len) override {
    // The kernel advances the offsets it is given, so it gets local copies.
    loff_t i = in_off, o = out_off;
    return ::copy_file_range(in_fd, &i, out_fd, &o, len, 0);
  }
  int sync(int fd) override { return ::fsync(fd); }
};

SystemDisk system_disk;
Disk* installed = nullptr;

}  // namespace

Disk& disk() { return installed ? *installed : system_disk; }
Disk& real_disk() { return system_disk; }
void set_disk(Disk* d) { installed = d; }

}  // namespace platform

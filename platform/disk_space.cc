#include "platform/disk_space.h"

#include <errno.h>
#include <sys/statvfs.h>

#include "platform/fs.h"

namespace platform {
namespace {

class SystemDiskSpace : public DiskSpace {
 public:
  bool available(const std::string& path, int64_t* bytes, std::string* err) override {
    struct statvfs vfs;
    if (::statvfs(path.c_str(), &vfs) != 0) {
      if (err) *err = path + ": " + errno_text(errno);
      return false;
    }
    // f_bavail, not f_bfree: what the superuser alone may use is no room for the spool.
    *bytes = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
    return true;
  }
};

SystemDiskSpace system_disk;
DiskSpace* installed = nullptr;

}  // namespace

DiskSpace& disk_space() { return installed ? *installed : system_disk; }
void set_disk_space(DiskSpace* d) { installed = d; }

}  // namespace platform

#ifndef PLATFORM_DISK_SPACE_H_
#define PLATFORM_DISK_SPACE_H_

#include <cstdint>
#include <string>

/// The room left on a file system, so that trask can refuse what would fill it: asked of
/// the system unless a test installed a disk of its own.
namespace platform {

class DiskSpace {
 public:
  virtual ~DiskSpace() = default;
  /// Bytes an unprivileged writer may still use on the file system that holds `path`;
  /// false (err) when that cannot be asked.
  virtual bool available(const std::string& path, int64_t* bytes, std::string* err) = 0;
};

/// The disk in use: the system's unless a test installed another.
DiskSpace& disk_space();
/// Installs a disk (nullptr restores the system's). The caller keeps ownership.
void set_disk_space(DiskSpace* d);

/// A disk with as much room as the test says, wherever it is asked.
class FakeDiskSpace : public DiskSpace {
 public:
  explicit FakeDiskSpace(int64_t free_bytes) : free_bytes(free_bytes) {}
  bool available(const std::string&, int64_t* bytes, std::string*) override {
    ++asked;
    *bytes = free_bytes;
    return true;
  }
  int64_t free_bytes;
  int asked = 0;
};

}  // namespace platform

#endif  // PLATFORM_DISK_SPACE_H_

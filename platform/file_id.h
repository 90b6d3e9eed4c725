#ifndef PLATFORM_FILE_ID_H_
#define PLATFORM_FILE_ID_H_

#include <cstdint>
#include <string>

/// Which file an open descriptor refers to, whatever name it was opened by: lets a
/// process tell that two of its streams are one file (zelk's folder locks).
namespace platform {

struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const FileId&) const = default;
  bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

/// False (errno set) when the descriptor is not open.
bool file_id(int fd, FileId* id);
/// False (errno set) when the file cannot be reached; follows links.
bool file_id_of_path(const std::string& path, FileId* id);

}  // namespace platform

#endif  // PLATFORM_FILE_ID_H_

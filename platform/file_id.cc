/*
 * Reads the device and inode numbers, which together identify a file, from a descriptor or a path;
 * on failure `id` keeps its old value.
 */
#include "platform/file_id.h"

#include <sys/stat.h>

namespace platform {

bool file_id(int fd, FileId* id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  id->dev = static_cast<uint64_t>(st.st_dev);
  id->ino = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool file_id_of_path(const std::string& path, FileId* id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  id->dev = static_cast<uint64_t>(st.st_dev);
  id->ino = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace platform

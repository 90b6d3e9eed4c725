#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"

namespace platform {

bool link_new_name(const std::string& from, const std::string& to, std::string* err) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    int e = errno;
    if (err) *err = to + ": " + errno_text(e);
    errno = e;
    return false;
  }
  return true;
}

bool link_open_file(int fd, const std::string& from, const std::string& to, std::string* err) {
  if (!link_new_name(from, to, err)) return false;
  struct stat mine, placed;
  // link() takes a symbolic link itself, not its target, so the new name is checked by
  // lstat: it must be the very file written through fd.
  if (::fstat(fd, &mine) == 0 && ::lstat(to.c_str(), &placed) == 0 && S_ISREG(placed.st_mode) &&
      placed.st_dev == mine.st_dev && placed.st_ino == mine.st_ino)
    return true;
  ::unlink(to.c_str());
  if (err) *err = from + ": replaced while it was written";
  errno = ESTALE;
  return false;
}

}  // namespace platform

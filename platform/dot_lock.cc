#include "platform/dot_lock.h"

#include <lockfile.h>

#include <cerrno>

#include "platform/fs.h"

namespace platform {

std::string dot_lock_name(const std::string& path) { return path + ".lock"; }

bool try_dot_lock(const std::string& path, std::string* err) {
  const std::string name = dot_lock_name(path);
  errno = 0;
  // No retries inside the library: it would sleep on the real clock, and callers wait
  // on theirs (clock.h) between attempts.
  int rc = lockfile_create(name.c_str(), 0, L_PID);
  // The attempt that finds a stale lock removes it and gives up; the next one takes it.
  if (rc == L_MAXTRYS && lockfile_check(name.c_str(), L_PID) != 0) rc = lockfile_create(name.c_str(), 0, L_PID);
  if (rc == L_SUCCESS) return true;
  int e = errno;
  switch (rc) {
    case L_MAXTRYS:
      e = EAGAIN;
      break;
    case L_NAMELEN:
      e = ENAMETOOLONG;
      break;
    default:
      if (e == 0 || e == EAGAIN) e = EIO;
      break;
  }
  if (err) *err = errno_text(e);
  errno = e;
  return false;
}

void remove_dot_lock(const std::string& path) { lockfile_remove(dot_lock_name(path).c_str()); }

bool DotLock::try_take(const std::string& path, std::string* err) {
  release();
  if (!try_dot_lock(path, err)) return false;
  path_ = path;
  return true;
}

void DotLock::release() {
  if (path_.empty()) return;
  // Released on the way out of failures, whose errno the caller still reads.
  const int e = errno;
  remove_dot_lock(path_);
  path_.clear();
  errno = e;
}

}  // namespace platform

#include "mailshell/folders/folder_lock.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "mailshell/base/interrupts.h"
#include "platform/clock.h"
#include "platform/dot_lock.h"
#include "platform/file_id.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/unique.h"

namespace zelk {

namespace {

/// A file this process holds locked. The lock belongs to an open file; `keep` is a
/// descriptor of that open file of its own, so that the lock outlives the stream that
/// took it for as long as other streams of this process rely on it.
struct HeldLock {
  platform::FileId id;
  bool exclusive;
  platform::UniqueFd keep;
  int users;  // open streams that this lock covers
  platform::DotLock dot;  // the mailbox convention's "name.lock", for a writer
};
std::vector<HeldLock> held_locks;

struct LockedStream {
  std::FILE* fp;
  int fd;
  platform::FileId id;
};
std::vector<LockedStream> locked_streams;

// A delivery holds a folder only while it appends, so a busy folder is waited for; an
// interrupt ends the wait, and so does this limit (our choice), so that a lock nobody
// ever lets go of cannot hang the program.
constexpr int64_t kLockWaitMs = 30000;
constexpr int64_t kLockStepMs = 100;

template <typename Attempt>
bool when_free(Attempt attempt) {
  const int64_t deadline = platform::clock().monotonic_ms() + kLockWaitMs;
  for (;;) {
    if (attempt()) return true;
    if (errno != EAGAIN) return false;
    if (intr_pending()) {
      errno = EINTR;
      return false;
    }
    if (platform::clock().monotonic_ms() >= deadline) {
      errno = EAGAIN;
      return false;
    }
    platform::clock().sleep_ms(kLockStepMs);
  }
}

bool lock_when_free(int fd, platform::LockKind kind) {
  return when_free([&] { return platform::try_lock(fd, kind, nullptr); });
}

// The distribution's mail programs write a mailbox only under its dot lock. Where none
// can be made (a directory nobody lets us write), the fcntl lock has to do alone.
bool dot_lock_when_free(const std::string& path, int fd, platform::DotLock* dot) {
  platform::FileInfo info;
  if (!platform::fstat_fd(fd, &info, nullptr) || !info.is_regular) return true;
  if (when_free([&] { return dot->try_take(path, nullptr); })) return true;
  return errno != EAGAIN && errno != EINTR;
}

HeldLock* held_lock(const platform::FileId& id) {
  for (HeldLock& h : held_locks)
    if (h.id == id) return &h;
  return nullptr;
}

std::FILE* fail(platform::UniqueFd* fd) {
  int e = errno;
  fd->reset();
  errno = e;
  return nullptr;
}

}  // namespace

std::FILE* open_locked(const std::string& path, const char* mode) {
  const int flags = platform::open_flags_of(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  const bool exclusive = !(mode[0] == 'r' && !std::strchr(mode, '+'));
  // A folder is a regular file; only a file that is written to may also be a device
  // (/dev/null to throw a letter away).
  platform::UniqueFd fd(platform::open_regular(path, flags, nullptr, 0600, mode[0] != 'r'));
  if (!fd) return nullptr;
  platform::FileId id;
  if (!platform::file_id(fd.get(), &id)) return fail(&fd);
  // The update holds a folder locked while it rewrites it through a second stream; a
  // file this process already holds needs (and could get) no second lock.
  HeldLock* held = held_lock(id);
  const bool covered = held && (held->exclusive || !exclusive);
  platform::UniqueFd keep;
  platform::DotLock dot;
  if (!covered) {
    if (exclusive && !dot_lock_when_free(path, fd.get(), &dot)) return fail(&fd);
    if (!lock_when_free(fd.get(), exclusive ? platform::LockKind::kExclusive : platform::LockKind::kShared))
      return fail(&fd);
    keep.reset(platform::dup_fd(fd.get(), nullptr));
    if (!keep) return fail(&fd);
  }
  // Truncated only under the lock, so that a writer elsewhere never sees its file emptied.
  if (mode[0] == 'w' && !platform::truncate_fd(fd.get(), 0, nullptr)) return fail(&fd);
  std::FILE* fp = platform::fd_stream(fd.get(), mode);
  if (!fp) return fail(&fd);
  if (covered) {
    ++held->users;
  } else {
    held_locks.push_back({id, exclusive, std::move(keep), 1, std::move(dot)});
  }
  locked_streams.push_back({fp, fd.release(), id});
  return fp;
}

int close_locked(const std::string&, std::FILE* fp) {
  if (!fp) {
    errno = EBADF;
    return EOF;
  }
  for (size_t i = 0; i < locked_streams.size(); ++i) {
    if (locked_streams[i].fp != fp) continue;
    const platform::FileId id = locked_streams[i].id;
    locked_streams.erase(locked_streams.begin() + static_cast<std::ptrdiff_t>(i));
    const int rc = std::fclose(fp);
    const int e = errno;
    // The last stream gone, the lock's own descriptor closes and the lock with it:
    // written data reached the file under the lock, and no other stream takes it over.
    for (size_t j = 0; j < held_locks.size(); ++j) {
      if (held_locks[j].id != id) continue;
      if (--held_locks[j].users == 0) held_locks.erase(held_locks.begin() + static_cast<std::ptrdiff_t>(j));
      break;
    }
    errno = e;
    return rc;
  }
  return std::fclose(fp);
}

int locked_fd(std::FILE* fp) {
  for (const LockedStream& s : locked_streams)
    if (s.fp == fp) return s.fd;
  return -1;
}

}  // namespace zelk

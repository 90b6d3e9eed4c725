#ifndef PLATFORM_DOT_LOCK_H_
#define PLATFORM_DOT_LOCK_H_

#include <string>
#include <utility>

/// The mailbox lock that the distribution's mail programs agree on besides fcntl: a file
/// "<mailbox>.lock" beside the mailbox, made through liblockfile, whose setgid helper
/// makes it where this process may not create files (a /var/mail of group mail, mode
/// 2775). The lock holds the maker's pid; a lock whose process is gone, or an old one
/// without a pid, is stale and removed as liblockfile does. zelk's writes of a folder
/// and mdrop's appends take it before their fcntl lock.
namespace platform {

std::string dot_lock_name(const std::string& path);

/// One attempt, without waiting. False with errno EAGAIN while another process holds
/// the lock; any other errno means it cannot be made there at all (a directory nobody
/// lets us write, a name too long), where callers go on with their fcntl lock alone.
bool try_dot_lock(const std::string& path, std::string* err);
/// Removes a lock this process made.
void remove_dot_lock(const std::string& path);

/// A dot lock held until its owner ends.
class DotLock {
 public:
  DotLock() = default;
  ~DotLock() { release(); }
  DotLock(DotLock&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}
  DotLock& operator=(DotLock&& other) noexcept {
    if (this != &other) {
      release();
      path_ = std::exchange(other.path_, std::string());
    }
    return *this;
  }
  DotLock(const DotLock&) = delete;
  DotLock& operator=(const DotLock&) = delete;

  /// try_dot_lock for `path`, held by this object when it succeeds.
  bool try_take(const std::string& path, std::string* err);
  bool held() const { return !path_.empty(); }
  void release();

 private:
  std::string path_;  // the locked file, empty while none is held
};

}  // namespace platform

#endif  // PLATFORM_DOT_LOCK_H_

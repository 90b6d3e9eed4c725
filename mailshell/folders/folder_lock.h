#ifndef MAILSHELL_FOLDERS_FOLDER_LOCK_H_
#define MAILSHELL_FOLDERS_FOLDER_LOCK_H_

#include <cstdio>
#include <string>
#include <utility>

/// Folder files opened under the lock step, for the loader, the update, saves and
/// opens by name. Results as stdio gives them (nullptr or EOF with errno set); the
/// callers print the messages.
namespace zelk {

/// Opens a folder file with the lock step: a shared lock for mode "r", an exclusive one
/// for every other mode, taken on a regular file after its dot lock ("name.lock", see
/// platform/dot_lock.h) where one can be made. A lock held by another process is waited
/// for, up to a limit or an interrupt (then EAGAIN or EINTR); mode "w" truncates only
/// once the lock is held.
/// Within this process one lock serves a file: a stream opened while the lock held
/// covers its mode shares it, and the lock lasts until the last of its streams is
/// closed. (A lock that does not cover it, shared where exclusive is asked for, is
/// refused like one held elsewhere.) Only a regular file is opened, without waiting in
/// the open (errno EINVAL for a FIFO; modes that write also take a character device).
/// Returns nullptr on failure with errno set.
std::FILE* open_locked(const std::string& path, const char* mode);
/// Closes a stream of open_locked and gives up its share of the lock; fclose's result.
int close_locked(const std::string& path, std::FILE* fp);
/// The descriptor under a stream of open_locked (its streams need not have a fileno);
/// -1 for any other stream.
int locked_fd(std::FILE* fp);

/// One stream of open_locked, closed with close_locked when its owner ends.
class LockedFile {
 public:
  LockedFile() = default;
  LockedFile(std::string path, const char* mode) : path_(std::move(path)), fp_(open_locked(path_, mode)) {}
  ~LockedFile() { close(); }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  /// Takes over a stream that open_locked gave for `path`, closing the one held before.
  void reset(const std::string& path, std::FILE* fp) {
    close();
    path_ = path;
    fp_ = fp;
  }
  std::FILE* get() const { return fp_; }
  int fd() const { return locked_fd(fp_); }
  explicit operator bool() const { return fp_ != nullptr; }
  /// Closes it now; close_locked's result (0 when it was not open).
  int close() {
    std::FILE* fp = std::exchange(fp_, nullptr);
    return fp ? close_locked(path_, fp) : 0;
  }

 private:
  std::string path_;
  std::FILE* fp_ = nullptr;
};

}  // namespace zelk

#endif  // MAILSHELL_FOLDERS_FOLDER_LOCK_H_

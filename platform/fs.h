#ifndef PLATFORM_FS_H_
#define PLATFORM_FS_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

/// Files, paths and locks: everything the suite asks of the file system goes through here,
/// so that every program takes the same locks and file contents pass through the disk of
/// disk.h, which tests replace to make writes, syncs and reads fail.
///
/// Errors, here and in all of platform/: a function says it failed by its result (false,
/// -1 or nullptr), leaves errno set and, when given an `err`, puts the system's text for
/// the error there. It prints nothing; the caller decides what the user is told.
namespace platform {

/// Joins with "/" unless `dir` is empty or already ends in "/" (or "\\", a drive form).
std::string path_join(const std::string& dir, const std::string& name);
/// The part after the last "/" (or "\\"); the whole name when it has neither.
std::string path_basename(const std::string& path);
/// The part before the last "/"; "." when there is none, "/" for a file in the root.
std::string path_dirname(const std::string& path);
bool path_is_absolute(const std::string& path);  // "/x" and drive forms "c:/x", "c:\\x"
std::string current_directory();
std::string make_absolute(const std::string& path);

struct FileInfo {
  bool exists = false;
  bool is_regular = false;
  bool is_directory = false;
  int64_t size = 0;
  int64_t mtime = 0;  // seconds
  int64_t atime = 0;
  mode_t mode = 0;
  uid_t uid = 0;  // owner
  gid_t gid = 0;
  uint64_t ino = 0;  // tells a file from a later one that took its name
};
/// Follows links. A missing file gives exists == false and returns true; other errors false.
bool stat_path(const std::string& path, FileInfo* info, std::string* err);
FileInfo stat_or_missing(const std::string& path);
bool fstat_fd(int fd, FileInfo* info, std::string* err);
bool set_times(const std::string& path, int64_t atime, int64_t mtime, std::string* err);
bool file_exists(const std::string& path);
bool is_directory(const std::string& path);
/// access(2) for the real ids: mode from R_OK/W_OK/X_OK/F_OK.
bool can_access(const std::string& path, int mode);
/// Whether the permission bits alone let this process read (R_OK) or write (W_OK) the
/// file: the owner's bits when the file is ours, else the group's, else the others'.
/// Unlike access(2), the superuser gets no exemption: a read-only file stays read-only.
bool mode_permits(const FileInfo& info, int mode);

/// Opens with open(2) flags; owner-only mode 0600 for created files unless `mode` says else.
int open_fd(const std::string& path, int flags, std::string* err, mode_t mode = 0600);
/// open_fd for a file that must be a regular one, as a folder is: opened without waiting
/// (so that a FIFO cannot hold the caller in open) and refused when it is anything else,
/// with errno EISDIR for a directory and EINVAL otherwise. `devices` lets a character
/// device through as well (/dev/null as a file to save into). The descriptor it returns
/// blocks as usual.
int open_regular(const std::string& path, int flags, std::string* err, mode_t mode = 0600, bool devices = false);
/// Creates a new file that did not exist (O_EXCL), owner-only.
int create_exclusive(const std::string& path, std::string* err, mode_t mode = 0600);
/// Creates a uniquely named owner-only file "<dir>/<prefix>XXXXXX" (random letters; never
/// an existing file or a link planted under the name); returns its fd and name.
int create_temp_file(const std::string& dir, const std::string& prefix, std::string* name, std::string* err);
void close_fd(int fd);
/// A second descriptor of the same open file (its locks included), closed on exec.
int dup_fd(int fd, std::string* err);

/// Writes all bytes or fails.
bool write_all(int fd, const void* data, size_t len, std::string* err);
/// Reads up to len bytes; returns the count, 0 at end, -1 on error.
ssize_t read_some(int fd, void* buf, size_t len, std::string* err);
bool read_file(const std::string& path, std::string* out, std::string* err);
bool write_file(const std::string& path, const std::string& data, std::string* err, mode_t mode = 0600);
bool fsync_fd(int fd, std::string* err);
/// Asks the system to start writing a range of the file to disk (length 0: to the end)
/// and returns without waiting, so that a later fsync_fd finds little left to do. Only a
/// hint: nothing is promised until the fsync.
void start_writeback(int fd, int64_t offset, int64_t length);
bool truncate_fd(int fd, int64_t size, std::string* err);
int64_t seek_fd(int fd, int64_t offset, int whence);
bool remove_file(const std::string& path, std::string* err);
bool rename_file(const std::string& from, const std::string& to, std::string* err);
/// A second name for a file; fails (EEXIST) rather than replace an existing one.
bool link_file(const std::string& from, const std::string& to, std::string* err);
bool set_mode(const std::string& path, mode_t mode, std::string* err);
/// The mode of the open file itself: no name is looked up, so no link is followed.
bool set_mode_fd(int fd, mode_t mode, std::string* err);
/// Gives the file `from` the further name `to` only when `to` does not exist yet (EEXIST
/// otherwise): a file appears under its final name complete and never replaces another.
bool link_new_name(const std::string& from, const std::string& to, std::string* err);
/// link_new_name for the file open as `fd` under the name `from`, in a directory others
/// may write: when `from` no longer names that file (swapped for a link or another file
/// meanwhile), whatever `to` got is removed again and the call fails with ESTALE.
bool link_open_file(int fd, const std::string& from, const std::string& to, std::string* err);
bool make_directory(const std::string& path, std::string* err, mode_t mode = 0700);
bool change_dir(const std::string& path, std::string* err);

/// Reads up to len bytes at `offset` without moving the file position; -1 on error.
ssize_t read_at(int fd, int64_t offset, void* buf, size_t len, std::string* err);
/// Copies `len` bytes at `in_off` of one file to `out_off` of another, in the kernel where
/// it can (copy_file_range) and by reading and writing where it cannot; leaves out_fd
/// positioned after what it wrote. False (err) on a failed copy or when the source ends
/// early.
bool copy_file_part(int in_fd, int64_t in_off, int out_fd, int64_t out_off, int64_t len,
                    std::string* err);

/// Test hook: while on, every fstat_fd fails with EIO.
void set_fstat_fault(bool on);

/// Advisory whole-file locks on an open file (open-file-description locks, so closing
/// another descriptor of the same file never drops them). Shared locks are for readers,
/// exclusive ones for writers; none waits: a lock held by someone else fails at once
/// with EAGAIN so that callers can run their own retries.
enum class LockKind { kShared, kExclusive };
bool try_lock(int fd, LockKind kind, std::string* err);
/// Waits up to `timeout_ms` in small steps of the clock (see clock.h).
bool lock_with_retry(int fd, LockKind kind, int timeout_ms, std::string* err);
void unlock(int fd);

/// The text for errno, as strerror gives it.
std::string errno_text(int err);
std::string last_error_text();

}  // namespace platform

#endif  // PLATFORM_FS_H_

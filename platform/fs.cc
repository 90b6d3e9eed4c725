/*
 * Wraps the POSIX calls for paths, file status, contents and locks. The path functions that join,
 * split or classify names work on the text alone; most others make one system call and report
 * failure through set_err. Reads, writes, range copies and syncs go through disk(), and the loops
 * around reads, writes and copies repeat calls that a signal interrupted. Whole-file copies and
 * writes build on those loops, and lock_with_retry repeats try_lock by the time of clock(),
 * relying on the errno it leaves.
 */
#include "platform/fs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/disk.h"

namespace platform {
namespace {

// Set through set_fstat_fault and read by fstat_fd alone; stat_path and open_regular are not
// affected.
bool fstat_fault = false;

// Functions given a path pass it as `what`, so the text reads "path: error"; those working on a
// descriptor pass "" and give the error alone. A null `err` is allowed.
void set_err(std::string* err, const std::string& what, int e) {
  if (err) *err = what.empty() ? errno_text(e) : what + ": " + errno_text(e);
}

bool is_drive_prefix(const std::string& p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'));
}

}  // namespace

std::string errno_text(int err) { return std::strerror(err); }
std::string last_error_text() { return errno_text(errno); }

std::string path_join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  if (last == '/' || last == '\\') return dir + name;
  return dir + "/" + name;
}

std::string path_basename(const std::string& path) {
  size_t p = path.find_last_of('/');
  // A backslash separates only when there is no slash at all: "c:\x" gives "x", but "a/b\c" gives
  // "b\c". A trailing slash gives an empty name.
  if (p == std::string::npos) p = path.find_last_of('\\');
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string path_dirname(const std::string& path) {
  size_t p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return path.substr(0, p);
}

bool path_is_absolute(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  // A drive alone or a path relative to it, "c:" or "c:x", is not absolute.
  return is_drive_prefix(path) && path.size() > 2 && (path[2] == '/' || path[2] == '\\');
}

std::string current_directory() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return ".";
  return buf;
}

std::string make_absolute(const std::string& path) {
  if (path_is_absolute(path)) return path;
  return path_join(current_directory(), path);
}

static void fill_info(const struct stat& st, FileInfo* info) {
  info->exists = true;
  info->is_regular = S_ISREG(st.st_mode);
  info->is_directory = S_ISDIR(st.st_mode);
  info->size = static_cast<int64_t>(st.st_size);
  info->mtime = static_cast<int64_t>(st.st_mtime);
  info->atime = static_cast<int64_t>(st.st_atime);
  info->mode = st.st_mode;
  info->uid = st.st_uid;
  info->gid = st.st_gid;
  info->ino = static_cast<uint64_t>(st.st_ino);
}

bool stat_path(const std::string& path, FileInfo* info, std::string* err) {
  *info = FileInfo{};
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is not a directory, so nothing can exist under that
    // name: missing, not an error.
    if (errno == ENOENT || errno == ENOTDIR) return true;
    set_err(err, path, errno);
    return false;
  }
  fill_info(st, info);
  return true;
}

// Other errors look like a missing file here, because stat_path has reset `info` before it fails.
// Callers that must tell the two apart need stat_path.
FileInfo stat_or_missing(const std::string& path) {
  FileInfo info;
  stat_path(path, &info, nullptr);
  return info;
}

bool fstat_fd(int fd, FileInfo* info, std::string* err) {
  *info = FileInfo{};
  struct stat st;
  if (fstat_fault) errno = EIO;
  // The fault is tested first, so fstat is skipped and the EIO set above reaches the caller like a
  // real failure.
  if (fstat_fault || ::fstat(fd, &st) != 0) {
    set_err(err, "", errno);
    return false;
  }
  fill_info(st, info);
  return true;
}

bool set_times(const std::string& path, int64_t atime, int64_t mtime, std::string* err) {
  struct timeval tv[2];
  tv[0].tv_sec = static_cast<time_t>(atime);
  tv[0].tv_usec = 0;
  tv[1].tv_sec = static_cast<time_t>(mtime);
  tv[1].tv_usec = 0;
  if (::utimes(path.c_str(), tv) != 0) {
    set_err(err, path, errno);
    return false;
  }
  return true;
}

bool file_exists(const std::string& path) { return stat_or_missing(path).exists; }
bool is_directory(const std::string& path) { return stat_or_missing(path).is_directory; }
bool can_access(const std::string& path, int mode) { return ::access(path.c_str(), mode) == 0; }

// Exactly one class of bits decides, as in the kernel's own check. For a file of ours with mode
// 0044, r is S_IRUSR, which is clear, so reading is refused although group and others may read.
// Only R_OK and W_OK are looked at.
bool mode_permits(const FileInfo& info, int mode) {
  mode_t r = S_IROTH, w = S_IWOTH;
  if (info.uid == ::geteuid()) {
    r = S_IRUSR;
    w = S_IWUSR;
  } else if (info.gid == ::getegid()) {
    r = S_IRGRP;
    w = S_IWGRP;
  }
  if ((mode & R_OK) && !(info.mode & r)) return false;
  if ((mode & W_OK) && !(info.mode & w)) return false;
  return true;
}

int open_fd(const std::string& path, int flags, std::string* err, mode_t mode) {
  int fd;
  do {
    // Descriptors opened here do not leak into programs started by exec.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) set_err(err, "", errno);
  return fd;
}

int open_regular(const std::string& path, int flags, std::string* err, mode_t mode, bool devices) {
  // O_NOCTTY keeps a terminal opened by mistake from becoming the controlling one before the type
  // check below refuses it.
  int fd = open_fd(path, flags | O_NONBLOCK | O_NOCTTY, err, mode);
  if (fd < 0) return -1;
  struct stat st;
  int e = 0;
  // The type is asked of the open descriptor, not of the path, so the file checked is the file
  // returned even if the name is changed meanwhile.
  if (::fstat(fd, &st) != 0) e = errno;
  else if (S_ISDIR(st.st_mode)) e = EISDIR;
  else if (!S_ISREG(st.st_mode) && !(devices && S_ISCHR(st.st_mode))) e = EINVAL;
  if (e != 0) {
    ::close(fd);
    set_err(err, "", e);
    // close may have changed errno, and callers tell the refusals apart by it.
    errno = e;
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK was wanted only for the open itself; the caller's reads and writes should block.
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

int create_exclusive(const std::string& path, std::string* err, mode_t mode) {
  return open_fd(path, O_RDWR | O_CREAT | O_EXCL, err, mode);
}

int create_temp_file(const std::string& dir, const std::string& prefix, std::string* name, std::string* err) {
  std::string tmpl = path_join(dir.empty() ? "/tmp" : dir, prefix + "XXXXXX");
  // mkostemp overwrites the X's in `buf` with the chosen letters, while `tmpl` keeps the pattern
  // for the error text.
  std::string buf = tmpl;
  // The umask belongs to the whole process, so it is narrowed only around this call. Restoring it
  // does not touch errno, which is still read below.
  mode_t old = ::umask(077);
  int fd = ::mkostemp(buf.data(), O_CLOEXEC | O_NOFOLLOW);
  ::umask(old);
  if (fd < 0) {
    set_err(err, tmpl, errno);
    return -1;
  }
  if (name) *name = buf;
  return fd;
}

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

void set_fstat_fault(bool on) { fstat_fault = on; }

ssize_t read_at(int fd, int64_t offset, void* buf, size_t len, std::string* err) {
  for (;;) {
    ssize_t n = disk().read_at(fd, buf, len, offset);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    set_err(err, "", errno);
    return -1;
  }
}

// Runs in two stages that share the offsets and the remaining length. The kernel copy goes first;
// if it turns out to be unsupported, even halfway, the read and write loop carries on from there.
// With 3 MiB asked and 1 MiB copied before EXDEV, the second stage starts 1 MiB further on with 2
// MiB left.
bool copy_file_part(int in_fd, int64_t in_off, int out_fd, int64_t out_off, int64_t len,
                    std::string* err) {
  while (len > 0) {
    ssize_t n = disk().copy_range(in_fd, in_off, out_fd, out_off, static_cast<size_t>(len));
    if (n > 0) {
      in_off += n;
      out_off += n;
      len -= n;
      continue;
    }
    // The source ended before `len` bytes were copied. A result of 0 sets no errno, so EIO is
    // supplied.
    if (n == 0) {
      set_err(err, "", EIO);
      errno = EIO;
      return false;
    }
    if (errno == EINTR) continue;
    // These errors say that the kernel cannot copy between this pair of files, so the plain loop
    // is tried. Others, such as a full disk, are final.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
        errno != EBADF && errno != ETXTBSY) {
      set_err(err, "", errno);
      return false;
    }
    break;
  }
  // write_all writes at the file position, which therefore must match `out_off`. It is also needed
  // when the kernel copied everything, as the caller is promised a position after the copied data.
  if (::lseek(out_fd, out_off, SEEK_SET) < 0) {
    set_err(err, "", errno);
    return false;
  }
  // At most 1 MiB at a time, and no buffer when nothing is left.
  std::vector<char> buf(len > 0 ? static_cast<size_t>(std::min<int64_t>(len, 1 << 20)) : 0);
  while (len > 0) {
    ssize_t n = read_at(in_fd, in_off, buf.data(),
                        static_cast<size_t>(std::min<int64_t>(len, static_cast<int64_t>(buf.size()))), err);
    if (n <= 0) {
      int e = n == 0 ? EIO : errno;
      set_err(err, "", e);
      errno = e;
      return false;
    }
    if (!write_all(out_fd, buf.data(), static_cast<size_t>(n), err)) return false;
    in_off += n;
    len -= n;
  }
  return true;
}

bool write_all(int fd, const void* data, size_t len, std::string* err) {
  const char* p = static_cast<const char*>(data);
  // A write may take fewer bytes than offered; the rest is offered again. With `len` 0 nothing is
  // written and the call succeeds.
  while (len > 0) {
    ssize_t n = disk().write(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      set_err(err, "", errno);
      return false;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

ssize_t read_some(int fd, void* buf, size_t len, std::string* err) {
  for (;;) {
    ssize_t n = disk().read(fd, buf, len);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    set_err(err, "", errno);
    return -1;
  }
}

bool read_file(const std::string& path, std::string* out, std::string* err) {
  int fd = open_fd(path, O_RDONLY, err);
  if (fd < 0) return false;
  // Cleared only once the file is open: a failed open keeps the old content of `out`, while a
  // failed read leaves the part read so far.
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read_some(fd, buf, sizeof buf, err);
    if (n < 0) {
      close_fd(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close_fd(fd);
  return true;
}

bool write_file(const std::string& path, const std::string& data, std::string* err, mode_t mode) {
  // Truncates an existing file in place, so a failure later on leaves it empty or partly written.
  // `mode` matters only when the file is created.
  int fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, err, mode);
  if (fd < 0) return false;
  bool ok = write_all(fd, data.data(), data.size(), err);
  // close can be the first to report a failed write, so its result counts, but an earlier error
  // text is kept.
  if (::close(fd) != 0 && ok) {
    set_err(err, "", errno);
    ok = false;
  }
  return ok;
}

bool fsync_fd(int fd, std::string* err) {
  if (disk().sync(fd) != 0) {
    set_err(err, "", errno);
    return false;
  }
  return true;
}

void start_writeback(int fd, int64_t offset, int64_t length) {
  if (fd < 0) return;
  // A failure costs nothing but time: the later fsync does whatever is left.
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

bool truncate_fd(int fd, int64_t size, std::string* err) {
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    set_err(err, "", errno);
    return false;
  }
  return true;
}

int64_t seek_fd(int fd, int64_t offset, int whence) {
  return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), whence));
}

bool remove_file(const std::string& path, std::string* err) {
  if (::unlink(path.c_str()) != 0) {
    set_err(err, path, errno);
    return false;
  }
  return true;
}

bool rename_file(const std::string& from, const std::string& to, std::string* err) {
  // An existing `to` is replaced in one step, so readers see either the old file or the new one.
  // Both names must be on the same file system.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    set_err(err, from, errno);
    return false;
  }
  return true;
}

bool link_file(const std::string& from, const std::string& to, std::string* err) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    set_err(err, to, errno);
    return false;
  }
  return true;
}

bool set_mode(const std::string& path, mode_t mode, std::string* err) {
  if (::chmod(path.c_str(), mode) != 0) {
    set_err(err, path, errno);
    return false;
  }
  return true;
}

bool set_mode_fd(int fd, mode_t mode, std::string* err) {
  if (::fchmod(fd, mode) != 0) {
    set_err(err, "", errno);
    return false;
  }
  return true;
}

bool make_directory(const std::string& path, std::string* err, mode_t mode) {
  // Makes the last component only, and an existing directory is a failure (EEXIST).
  if (::mkdir(path.c_str(), mode) != 0) {
    set_err(err, path, errno);
    return false;
  }
  return true;
}

bool change_dir(const std::string& path, std::string* err) {
  if (::chdir(path.c_str()) != 0) {
    set_err(err, path, errno);
    return false;
  }
  return true;
}

bool try_lock(int fd, LockKind kind, std::string* err) {
  struct flock fl;
  // Open-file-description locks require l_pid to be 0, or fcntl fails with EINVAL.
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  // Length 0 reaches to the end of the file however far it grows, so later appends are covered
  // too.
  fl.l_len = 0;
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    int e = errno;
    set_err(err, "", e == EACCES ? EAGAIN : e);
    // A conflict may be reported as EACCES or EAGAIN; callers see only EAGAIN, which
    // lock_with_retry takes as the sign to go on.
    errno = e == EACCES ? EAGAIN : e;
    return false;
  }
  return true;
}

bool lock_with_retry(int fd, LockKind kind, int timeout_ms, std::string* err) {
  int64_t deadline = clock().monotonic_ms() + timeout_ms;
  for (;;) {
    if (try_lock(fd, kind, err)) return true;
    // The deadline is checked after an attempt, so a timeout of 0 still tries once. With 120 ms,
    // attempts come at about 0, 50, 100 and 150 ms, the last one slightly late. Errors other than
    // a conflict end the wait at once.
    if (errno != EAGAIN || clock().monotonic_ms() >= deadline) return false;
    clock().sleep_ms(50);
  }
}

void unlock(int fd) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  // Start and length stay 0 from the memset, so the whole range that try_lock took is released.
  fl.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

int dup_fd(int fd, std::string* err) {
  // Both descriptors share one file position and one lock, so an unlock through either releases it
  // for both.
  int d = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (d < 0) set_err(err, "", errno);
  return d;
}

}  // namespace platform

#include "mailshell/folders/new_mail.h"
#include "mailshell/folders/folder_update.h"

#include <errno.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/folders/folder_lock.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/folders/line_scan.h"
#include "mailshell/terminal/line_input.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/unique.h"

namespace zelk {

int64_t folder_size_seen = 0;
int64_t spool_size = 0;
bool first_update = true;
UpdateHooks update_hooks;

namespace {

bool needs_rewrite = false;
// An update refused to overwrite a folder that another program changed, and said that
// the working copy holds the mail as it was read.
bool copy_named = false;
// The folder an update removed because it became empty: its file is meant to be gone.
std::string removed_folder;

// Big enough that a 100,000-message rewrite costs few system calls.
constexpr size_t kWriteBuffer = 1 << 20;
// The rewritten folder goes to disk in pieces of this size while the rest is still being
// written, so that its fsync at the end waits for one piece, not for the whole folder.
constexpr int64_t kWritebackStep = 8 << 20;

// Status letters the folder file gave, by the message's place in the working copy
// (sorting moves records, never their text). Only messages with letters that could make
// the update drop them are kept.
std::unordered_map<int64_t, uint32_t> file_status;

// What the table holds of the folder file: its first `end` bytes (-1 when not known),
// checked by samples, and where the message that ends there lies in the working copy.
struct ReadPrefix {
  int64_t end = -1;
  uint64_t sum = 0;
  int64_t last_offset = -1;
};
ReadPrefix read_prefix;

// The first and last 64 KiB of what was read tell another program's folder from it
// without reading the whole folder a second time.
constexpr int64_t kPrefixSample = 64 << 10;

bool read_exactly(int fd, int64_t at, int64_t n, std::string* out) {
  const size_t old = out->size();
  out->resize(old + static_cast<size_t>(n));
  for (int64_t got = 0; got < n;) {
    ssize_t r = platform::read_at(fd, at + got, out->data() + old + got, static_cast<size_t>(n - got), nullptr);
    if (r <= 0) return false;
    got += r;
  }
  return true;
}

bool prefix_sum(int fd, int64_t end, uint64_t* sum) {
  const int64_t head = std::min(end, kPrefixSample);
  const int64_t tail_at = std::max(head, end - kPrefixSample);
  std::string samples;
  if (!read_exactly(fd, 0, head, &samples) || !read_exactly(fd, tail_at, end - tail_at, &samples))
    return false;
  *sum = std::hash<std::string_view>{}(samples) ^ static_cast<uint64_t>(end);
  return true;
}

void remember_prefix(int fd, int64_t end) {
  read_prefix.end = end;
  if (!prefix_sum(fd, end, &read_prefix.sum)) read_prefix.end = -1;
}

// Whether the folder open as fd begins with what was read; true when that is not known.
bool begins_as_read(int fd) {
  if (read_prefix.end <= 0 || read_prefix.end != resume_offset()) return true;
  platform::FileInfo fi;
  if (!platform::fstat_fd(fd, &fi, nullptr) || fi.size < read_prefix.end) return false;
  uint64_t sum;
  return prefix_sum(fd, read_prefix.end, &sum) && sum == read_prefix.sum;
}

// Nothing in the file but what the table holds.
bool folder_as_read(int fd) {
  platform::FileInfo fi;
  return platform::fstat_fd(fd, &fi, nullptr) && fi.size == resume_offset() && begins_as_read(fd);
}

// The end of the text from `from` on that belongs to the message before it: up to the
// first separator at the start of a line. Counts its lines as the loader does.
int64_t tail_end(int fd, int64_t from, int64_t* lines) {
  char before = '\n';
  if (from > 0 && platform::read_at(fd, from - 1, &before, 1, nullptr) != 1) return from;
  LineReader in(fd);
  in.seek(from);
  bool line_start = before == '\n';
  const uint32_t warning = glob_flags & WARNING;
  turnoff(glob_flags, WARNING);  // lines that are no dates are no complaint here
  const char* p;
  size_t n;
  int64_t end = from;
  *lines = 0;
  while (in.next(kLinePiece, &p, &n)) {
    if (line_start && is_msg_separator(p, n, nullptr)) break;
    // A piece that finishes the line the load stopped in was counted with it.
    if (line_start || end > from) ++*lines;
    line_start = p[n - 1] == '\n';
    end = in.tell();
  }
  glob_flags |= warning;
  return in.error() ? from : end;
}

// Message text leaves the working copy only through the reading layer's copier.
int copy_back(int n, std::FILE* out) { return update_hooks.copy_msg ? update_hooks.copy_msg(n, out) : -1; }

enum class Fate { kLeftOut, kFolder, kMbox };

bool read_answer(std::string* line, size_t max) { return edit_line(line, max, 0) >= 0; }

Fate decide(const Msg& m, bool is_spool, bool keepsave, bool autodelete, bool hold,
            bool have_mbox) {
  uint32_t f = m.m_flags;
  if (f & DELETE) return Fate::kLeftOut;
  // Saved or read as the file says, and not here: anyone can write a Status header.
  bool saved_here = f & SAVED, read_here = !(f & UNREAD);
  if (is_spool && (saved_here || read_here)) {
    auto it = file_status.find(m.m_offset);
    if (it != file_status.end()) {
      saved_here = saved_here && !(it->second & SAVED);
      read_here = read_here && (it->second & UNREAD);
    }
  }
  if (is_spool && saved_here && !keepsave && !(f & PRESERVE)) return Fate::kLeftOut;
  if (is_spool && autodelete && read_here && !(f & PRESERVE)) return Fate::kLeftOut;
  if ((f & (PRESERVE | UNREAD)) || hold || !have_mbox) return Fate::kFolder;
  return Fate::kMbox;
}

// After a write-back, what is on disk is where new mail will be appended; nothing in
// it is news, whatever its size.
void take_file_as_seen(bool is_spool, int64_t size) {
  folder_size_seen = size;
  set_resume_offset(size);
  if (is_spool) {
    spool_size = size;
    recorded_spool_size = size;
  }
}

// A message whose last line has no newline would swallow the separator of whatever is
// written after it; true when the file's byte before `end` is not a newline.
bool open_line_before(int fd, int64_t end) {
  char c;
  return end > 0 && platform::read_at(fd, end - 1, &c, 1, nullptr) == 1 && c != '\n';
}

// Flushes a stream and its file to disk; false (errno set) when any of it failed.
bool flush_to_disk(std::FILE* fp, int fd) {
  if (std::fflush(fp) != 0 || std::ferror(fp)) return false;
  return fd < 0 || platform::fsync_fd(fd, nullptr);
}


// Interrupts held off (IGN_SIGS) and a termination kept waiting while the folder is
// rewritten. Declared before what the update opens, so that what a termination asked for
// is done only once every file of the update is closed. A caller that already holds
// interrupts off keeps them off.
class HeldOff {
 public:
  HeldOff() = default;
  ~HeldOff() {
    if (!ign_) return;
    ign_.reset();
    leave_critical_write();
    process_pending_signals();
  }
  HeldOff(const HeldOff&) = delete;
  HeldOff& operator=(const HeldOff&) = delete;

  void begin() {
    ign_.emplace(IGN_SIGS);
    enter_critical_write();
  }

 private:
  std::optional<FlagScope> ign_;
};

// One update from the lock on the folder to its report.
struct Update {
  // The write buffers, declared first so that they outlive the streams they serve
  // (setvbuf without a buffer of its own keeps the system's 8 KiB one).
  std::unique_ptr<char[]> out_buffer{new char[kWriteBuffer]};
  std::unique_ptr<char[]> mbox_buffer;
  LockedFile held;  // the folder, locked and left alone until the end
  bool is_spool = false;
  bool autodelete = false;
  bool hold = false;
  bool keepsave = false;
  LockedFile mbox;
  std::string mbox_name;         // expanded, as the report names it
  bool mbox_open_line = false;   // the mbox so far ends in a line without its newline
  bool folder_open_line = false; // so does the rewritten folder
  platform::UniqueFd copy;       // the working copy, read where messages end
  int64_t copy_block_at = 0;     // a block of it, for the bytes before messages end
  std::string copy_block;
  platform::UniqueFile out;      // the folder being rewritten
  int out_fd = -1;               // out's descriptor, owned by out
  int64_t synced = 0;            // what of out has been sent to disk
  int64_t unsynced = 0;          // what was written since
  int kept = 0;
  int to_mbox = 0;
  bool failed = false;
  int64_t written_size = 0;      // the folder's size once rewritten
  int result = 1;
};

void spool_failure(Update& u, const char* what) {
  error("%s", what);
  print("ALL mail left in %s\n", tempfile.c_str());
  print("Spool mailbox may be corrupted.\n");
  u.failed = true;
}

void mbox_failure(Update& u, const char* what) {
  error("%s", what);
  print("Unresolved mail left in %s\n", tempfile.c_str());
  u.failed = true;
}

// Step 1 from the load on: false when the user, asked after new mail or after the folder
// was read anew, does not confirm.
bool take_new_mail(const char* question) {
  NewMailResult r = load_new_mail();
  if ((r != kNewMessages && r != kReread) || !question || ison(glob_flags, REDIRECT)) return true;
  print("%s [n] ", question);
  std::string answer;
  return read_answer(&answer, 80) && (answer[0] == 'y' || answer[0] == 'Y');
}

// Steps 1-6: new mail first, the updates with nothing to write, then the lock on a folder
// that holds no more than what was loaded. The update's result when it ends here; none
// with the folder held in u.held.
std::optional<int> lock_unchanged_folder(Update& u, const char* question) {
  bool check = !first_update;
  bool size_checked = false;
  bool read_again = false;
  for (;;) {
    if (check && (size_checked || folder_changed()) && !take_new_mail(question)) return 0;
    first_update = false;
    if (isoff(glob_flags, DO_UPDATE)) return 1;
    if (ison(glob_flags, READ_ONLY)) {
      print("Unable to update %s: read only\n", cur_folder.c_str());
      return 0;
    }
    if (msg_cnt == 0) return 1;
    std::FILE* fp = open_locked(cur_folder, "r+");
    if (!fp) {
      error("WARNING: unable to lock %s -- update aborted", cur_folder.c_str());
      return 0;
    }
    u.held.reset(cur_folder, fp);
    // Under the lock nobody appends any more. Besides the size watch, the file must be
    // what was read and no more: text past it is mail whose load failed, and a folder
    // that another program rewrote is not to be overwritten from the table. Either is
    // read once more before the update gives up.
    if (!folder_changed()) {
      if (folder_as_read(locked_fd(fp))) return std::nullopt;
      if (read_again) {
        print("WARNING: %s was changed by another program -- update aborted\n", cur_folder.c_str());
        print("Mail as it was read is left in %s\n", tempfile.c_str());
        copy_named = true;
        note_working_copy_needed(true);
        return 0;
      }
      read_again = true;
    }
    u.held.close();
    check = true;
    size_checked = true;
  }
}

void open_mbox(Update& u) {
  std::optional<std::string> v = get_variable("mbox");
  std::string name = v && !v->empty() ? *v : "~/mbox";
  std::string path, err;
  if (!expand_file_name(name, &path, &err)) {
    print("Unable to open %s: %s\n", name.c_str(), err.c_str());
    return;
  }
  if (platform::is_directory(path)) {
    print("%s is a directory.\n", path.c_str());
    return;
  }
  std::FILE* fp = open_locked(path, platform::file_exists(path) ? "a" : "w");
  if (!fp) {
    error("Unable to write to %s", path.c_str());
    return;
  }
  u.mbox.reset(path, fp);
  platform::UniqueFd fd(platform::open_fd(path, O_RDONLY | O_CLOEXEC, nullptr));
  u.mbox_open_line = fd && open_line_before(fd.get(), platform::seek_fd(fd.get(), 0, SEEK_END));
  u.mbox_name = path;
}

// Step 7: read mail of the system mailbox goes to the mbox unless autodelete or hold
// keeps it from there.
void choose_mbox(Update& u) {
  u.is_spool = cur_folder == spool_path;
  u.autodelete = u.is_spool && var_set("autodelete");
  u.hold = u.is_spool && !u.autodelete && var_set("hold");
  if (u.is_spool && !u.autodelete && !u.hold) open_mbox(u);
}

// Step 8 (interrupts are held off already): the folder opened anew and emptied. False
// when the folder is left as it was (reported).
bool reopen_for_writing(Update& u) {
  // The folder is emptied below: first every message must be safe in the working copy.
  u.copy.reset(platform::open_fd(tempfile, O_RDONLY, nullptr));
  if (!u.copy || !platform::fsync_fd(u.copy.get(), nullptr)) {
    error("%s", tempfile.c_str());
    return false;
  }
  platform::UniqueFd fd(platform::open_fd(cur_folder, O_WRONLY | O_CLOEXEC, nullptr));
  if (fd) {
    u.out.reset(platform::fd_stream(fd.get(), "w"));
    if (u.out) u.out_fd = fd.release();
  }
  if (!u.out || !platform::truncate_fd(u.out_fd, 0, nullptr)) {
    error("WARNING: unable to reopen %s for update", cur_folder.c_str());
    return false;
  }
  std::setvbuf(u.out.get(), u.out_buffer.get(), _IOFBF, kWriteBuffer);
  if (u.mbox) {
    u.mbox_buffer.reset(new char[kWriteBuffer]);
    std::setvbuf(u.mbox.get(), u.mbox_buffer.get(), _IOFBF, kWriteBuffer);
  }
  return true;
}

// open_line_before on the working copy, whose messages are written back in the order
// they lie there: one read of a block serves the ends of many.
bool copy_line_open(Update& u, int64_t end) {
  constexpr size_t kBlock = 32 << 10;
  if (end <= 0) return false;
  const int64_t at = end - 1;
  if (at < u.copy_block_at || at >= u.copy_block_at + static_cast<int64_t>(u.copy_block.size())) {
    u.copy_block.resize(kBlock);
    ssize_t got = platform::read_at(u.copy.get(), at, u.copy_block.data(), kBlock, nullptr);
    u.copy_block.resize(got > 0 ? static_cast<size_t>(got) : 0);
    u.copy_block_at = at;
    if (u.copy_block.empty()) return false;
  }
  return u.copy_block[static_cast<size_t>(at - u.copy_block_at)] != '\n';
}

// Copies message i to the end of `to`, after a newline where what `to` holds so far
// lacks its last one; false when the write failed.
bool append_message(Update& u, int i, std::FILE* to, bool* open_line) {
  const Msg& m = msg[static_cast<size_t>(i)];
  if (*open_line) std::fputc('\n', to);
  *open_line = copy_line_open(u, m.m_offset + m.m_size);
  return copy_back(i, to) >= 0 && !std::ferror(to);
}

// Step 10, a message written back.
void write_to_folder(Update& u, int i) {
  if (!append_message(u, i, u.out.get(), &u.folder_open_line)) {
    spool_failure(u, "WARNING: unable to write back to spool");
    return;
  }
  ++u.kept;
  u.unsynced += msg[static_cast<size_t>(i)].m_size;
  if (u.unsynced < kWritebackStep) return;
  if (std::fflush(u.out.get()) != 0) {
    spool_failure(u, "WARNING: unable to write back to spool");
    return;
  }
  int64_t end = platform::seek_fd(u.out_fd, 0, SEEK_CUR);
  if (end > u.synced) platform::start_writeback(u.out_fd, u.synced, end - u.synced);
  u.synced = end;
  u.unsynced = 0;
}

// Steps 9-11: every message to where its flags send it, and the current message moved
// along with its own.
void write_messages(Update& u) {
  print("Updating \"%s\"", cur_folder.c_str());
  u.keepsave = var_set("keepsave");
  bool current_seen = false;
  int new_current = 0;
  std::optional<Fate> listed;  // the kind of decision the debugging list shows last
  for (int i = 0; i < msg_cnt && !u.failed; ++i) {
    if (i == current_msg) {
      new_current = u.kept;
      current_seen = true;
    }
    Fate fate = decide(msg[static_cast<size_t>(i)], u.is_spool, u.keepsave, u.autodelete,
                       u.hold, static_cast<bool>(u.mbox));
    if (debug) {
      if (listed != fate) {
        print("%s", fate == Fate::kLeftOut  ? "\ndeleting message:"
                    : fate == Fate::kFolder ? "\nsaving in spool:"
                                            : "\nsaving in mbox:");
        listed = fate;
      }
      print(" %d", i + 1);
    }
    if (fate == Fate::kFolder) {
      write_to_folder(u, i);
    } else if (fate == Fate::kMbox) {
      if (append_message(u, i, u.mbox.get(), &u.mbox_open_line)) ++u.to_mbox;
      else mbox_failure(u, "WARNING: unable to write to mbox");
    }
  }
  // The mbox's last buffer is a write like the others, reported as one.
  if (!u.failed && u.mbox && std::fflush(u.mbox.get()) != 0)
    mbox_failure(u, "WARNING: unable to write to mbox");
  u.copy.reset();
  if (u.failed) {
    current_msg = 0;
  } else {
    if (current_seen) current_msg = new_current;
    if (current_msg == u.kept) --current_msg;
  }
  if (debug) print("\n%s", cur_folder.c_str());
}

// Step 12: the rewritten folder and the mbox closed, each on the disk first.
void close_written(Update& u) {
  // A buffered write can fail only here; that is a failed write-back all the same.
  if (!u.failed && !flush_to_disk(u.out.get(), u.out_fd))
    spool_failure(u, "WARNING: unable to write back to spool");
  // After a failure elsewhere the letters written back so far are still in the buffer;
  // the size below must count them, or they would later be loaded again as new mail.
  if (u.failed) std::fflush(u.out.get());
  // Taken while the lock still keeps deliveries out: what is appended after this is news.
  platform::FileInfo written;
  if (platform::fstat_fd(u.out_fd, &written, nullptr)) u.written_size = written.size;
  u.out.reset();
  u.out_fd = -1;
  if (!u.mbox) return;
  // The read mail moved here has left the folder: it must be on disk before the
  // working copy, its other copy, is removed.
  bool ok = flush_to_disk(u.mbox.get(), u.mbox.fd());
  int e = errno;
  if (u.mbox.close() != 0) ok = false;
  else errno = e;
  if (!ok && !u.failed) mbox_failure(u, "WARNING: unable to close mbox");
}

// Steps 13-15: what became of the folder and the read mail, the system mailbox stamped
// as read, and the lock given up.
void report(Update& u) {
  // What was written is what the next load continues after.
  if (!u.failed && u.held) remember_prefix(locked_fd(u.held.get()), u.written_size);
  else read_prefix.end = -1;
  read_prefix.last_offset = -1;
  if (u.failed) {
    // The warnings have said where the mail is; a count of what was "saved" would tell
    // the user the opposite, and the folder file stays whatever it holds.
  } else if (u.kept > 0) {
    print(": saved %d message%s\n", u.kept, u.kept == 1 ? "" : "s");
  } else if (u.is_spool || var_set("save_empty")) {
    print(": empty\n");
  } else {
    std::string err;
    if (!platform::remove_file(cur_folder, &err)) {
      error(": cannot remove");
    } else {
      print(": removed\n");
      u.result = -1;
      removed_folder = cur_folder;
    }
    u.held.close();
  }
  if (u.to_mbox > 0 && !u.failed)
    print("saved %d message%s in %s\n", u.to_mbox, u.to_mbox == 1 ? "" : "s", u.mbox_name.c_str());

  if (u.kept > 0 && u.is_spool) {
    // Mail notifiers take a modification time older than the access time for "read".
    int64_t now = platform::clock().now();
    std::string err;
    if (!platform::set_times(cur_folder, now, now - 2, &err)) error("utime");
  }
  if (u.held.close() != 0) spool_failure(u, "WARNING: unable to close spool");
}

}  // namespace

void start_copy_writeback() {
  static int64_t seen = -1;  // the copy's size at the last call
  // Only a folder that will be written back needs its copy on disk first; writing out a
  // copy nobody changed only slows down reading and leaving.
  if (!tempfp || isoff(glob_flags, DO_UPDATE)) return;
  int fd = fileno(tempfp);
  platform::FileInfo fi;
  if (fd < 0 || !platform::fstat_fd(fd, &fi, nullptr) || fi.size == seen) return;
  // The whole file: pages already clean cost nothing, and a copy made anew for another
  // folder is covered too.
  platform::start_writeback(fd, 0, 0);
  seen = fi.size;
}

void note_loaded_status(int from, int to, bool fresh) {
  if (fresh) file_status.clear();
  for (int i = from; i < to && i < msg_cnt; ++i) {
    const Msg& m = msg[static_cast<size_t>(i)];
    if ((m.m_flags & SAVED) || !(m.m_flags & UNREAD)) file_status[m.m_offset] = m.m_flags;
  }
}

void note_folder_read(int fd, int64_t end, int last) {
  remember_prefix(fd, end);
  if (last >= 0) read_prefix.last_offset = msg[static_cast<size_t>(last)].m_offset;
  else if (msg_cnt == 0) read_prefix.last_offset = -1;
}

bool folder_begins_as_read(const std::string& path) {
  platform::UniqueFd fd(platform::open_fd(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, nullptr));
  return !fd || begins_as_read(fd.get());
}

bool join_unread_tail() {
  if (msg_cnt == 0 || read_prefix.last_offset < 0 || ison(glob_flags, READ_ONLY)) return false;
  int last = msg_cnt - 1;
  while (last >= 0 && msg[static_cast<size_t>(last)].m_offset != read_prefix.last_offset) --last;
  if (last < 0) return false;  // edited since: its text is no longer what the file holds
  LockedFile folder(cur_folder, "r");
  if (!folder || !begins_as_read(locked_fd(folder.get()))) return false;
  const int fd = locked_fd(folder.get());
  const int64_t from = resume_offset();
  int64_t lines = 0;
  const int64_t end = tail_end(fd, from, &lines);
  if (end == from) return false;
  platform::UniqueFd copy(platform::open_fd(tempfile, O_RDWR | O_CLOEXEC, nullptr));
  if (!copy) return false;
  Msg& m = msg[static_cast<size_t>(last)];
  int64_t at = m.m_offset;
  int64_t copy_end = platform::seek_fd(copy.get(), 0, SEEK_END);
  if (at + m.m_size != copy_end) {
    // Later loads went after it: the message moves to the end, where it can grow.
    if (!platform::copy_file_part(copy.get(), at, copy.get(), copy_end, m.m_size, nullptr)) return false;
    at = copy_end;
    copy_end += m.m_size;
  }
  if (!platform::copy_file_part(fd, from, copy.get(), copy_end, end - from, nullptr)) return false;
  if (auto it = file_status.find(m.m_offset); it != file_status.end() && at != m.m_offset) {
    const uint32_t flags = it->second;
    file_status.erase(it);
    file_status[at] = flags;
  }
  m.m_offset = at;
  m.m_size += end - from;
  m.m_lines = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, m.m_lines + lines));
  read_prefix.last_offset = at;
  set_resume_offset(end);
  remember_prefix(fd, end);
  return true;
}

bool folder_needs_rewrite() { return needs_rewrite; }
void clear_needs_rewrite() {
  needs_rewrite = false;
  copy_named = false;
  removed_folder.clear();
  note_working_copy_needed(false);
}

bool working_copy_only_copy() {
  if (needs_rewrite || copy_named) return true;
  // A read-only folder was never copied: the working copy holds none of its mail.
  if (msg_cnt <= 0 || cur_folder.empty() || ison(glob_flags, READ_ONLY)) return false;
  if (cur_folder == removed_folder) return false;
  return !platform::file_exists(cur_folder);
}

int folder_changed() {
  const bool is_spool = !cur_folder.empty() && cur_folder == spool_path;
  platform::FileInfo si = platform::stat_or_missing(spool_path);
  if (si.exists) {
    spool_size = si.size;
  } else {
    // A missing mailbox holds no mail; -1 would hide the first letter that creates it.
    spool_size = 0;
    if (is_spool) return 0;
  }
  if (cur_folder.empty() || ison(glob_flags, IS_SENDING)) return 0;
  int64_t size;
  if (is_spool) {
    size = si.size;
  } else {
    platform::FileInfo fi;
    std::string err;
    if (!platform::stat_path(cur_folder, &fi, &err)) {
      error("Unable to stat %s", cur_folder.c_str());
      return 0;
    }
    if (!fi.exists) return 0;
    size = fi.size;
  }
  if (size == folder_size_seen) return 0;
  folder_size_seen = size;
  return 1;
}

int update_folder(const char* question) {
  HeldOff held_off;
  Update u;
  if (std::optional<int> done = lock_unchanged_folder(u, question)) return *done;
  choose_mbox(u);
  held_off.begin();
  if (!reopen_for_writing(u)) return 0;
  write_messages(u);
  close_written(u);
  report(u);
  // Step 16: after a failed write-back only the working copy holds all the mail.
  needs_rewrite = u.failed;
  note_working_copy_needed(u.failed);
  if (u.result != -1) take_file_as_seen(u.is_spool, u.written_size);
  return u.failed ? 0 : u.result;
}

int quit_command(Argv& argv, MsgList&) {
  if (argv.size() > 1) {
    if (argv[1] == "-?") {
      return command_help("quit");
    }
    print("%s: too many arguments\n", argv[0].c_str());
    return -1;
  }
  if (update_folder("Really Quit? ") == 0) return -1;
  cleanup(0);
}

int exit_command(Argv& argv, MsgList&) {
  if (argv.size() > 1) {
    if (argv[1] == "-?") {
      return command_help("quit");
    }
    print("%s: too many arguments\n", argv[0].c_str());
    return -1;
  }
  cleanup(0);
}

}  // namespace zelk

#include "mailshell/folders/new_mail.h"
#include "mailshell/folders/folder_update.h"

#include <errno.h>
#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/terminal/line_input.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/stream.h"

namespace zelk {

int64_t folder_size_seen = 0;
int64_t spool_size = -1;
bool first_update = true;
UpdateHooks update_hooks;

namespace {

bool needs_rewrite = false;
// The folder an update removed because it became empty: its file is meant to be gone.
std::string removed_folder;

// Big enough that a 100,000-message rewrite costs few system calls.
constexpr size_t kWriteBuffer = 1 << 20;
// The rewritten folder goes to disk in pieces of this size while the rest is still being
// written, so that its fsync at the end waits for one piece, not for the whole folder.
constexpr int64_t kWritebackStep = 8 << 20;

// Message text leaves the working copy only through the reading layer's copier.
int copy_back(int n, std::FILE* out) { return update_hooks.copy_msg ? update_hooks.copy_msg(n, out) : -1; }

enum class Fate { kLeftOut, kFolder, kMbox };

bool read_answer(std::string* line, size_t max) { return edit_line(line, max, 0) >= 0; }

Fate decide(const Msg& m, bool is_spool, bool keepsave, bool autodelete, bool hold,
            bool have_mbox) {
  uint32_t f = m.m_flags;
  if (f & DELETE) return Fate::kLeftOut;
  if (is_spool && (f & SAVED) && !keepsave && !(f & PRESERVE)) return Fate::kLeftOut;
  if (is_spool && autodelete && !(f & (PRESERVE | UNREAD))) return Fate::kLeftOut;
  if ((f & (PRESERVE | UNREAD)) || hold || !have_mbox) return Fate::kFolder;
  return Fate::kMbox;
}

int64_t file_size(const std::string& path) {
  platform::FileInfo fi = platform::stat_or_missing(path);
  return fi.exists ? fi.size : -1;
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

std::FILE* open_mbox(std::string* shown_name, bool* open_line) {
  std::optional<std::string> v = get_variable("mbox");
  std::string name = v && !v->empty() ? *v : "~/mbox";
  std::string path, err;
  if (!expand_file_name(name, &path, &err)) {
    print("Unable to open %s: %s\n", name.c_str(), err.c_str());
    return nullptr;
  }
  if (platform::is_directory(path)) {
    print("%s is a directory.\n", path.c_str());
    return nullptr;
  }
  std::FILE* fp = open_locked(path, platform::file_exists(path) ? "a" : "w");
  if (!fp) {
    error("Unable to write to %s", path.c_str());
    return nullptr;
  }
  int fd = platform::open_fd(path, O_RDONLY | O_CLOEXEC, nullptr);
  *open_line = fd >= 0 && open_line_before(fd, platform::seek_fd(fd, 0, SEEK_END));
  platform::close_fd(fd);
  *shown_name = path;
  return fp;
}

// Flushes a stream and its file to disk; false (errno set) when any of it failed.
bool flush_to_disk(std::FILE* fp, int fd) {
  if (std::fflush(fp) != 0 || std::ferror(fp)) return false;
  return fd < 0 || platform::fsync_fd(fd, nullptr);
}

void report_spool_failure(const char* what) {
  error("%s", what);
  print("ALL mail left in %s\n", tempfile.c_str());
  print("Spool mailbox may be corrupted.\n");
}

void report_mbox_failure(const char* what) {
  error("%s", what);
  print("Unresolved mail left in %s\n", tempfile.c_str());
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

bool folder_needs_rewrite() { return needs_rewrite; }
void clear_needs_rewrite() {
  needs_rewrite = false;
  removed_folder.clear();
  note_working_copy_needed(false);
}

bool working_copy_only_copy() {
  if (needs_rewrite) return true;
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
  bool check = !first_update;
  bool size_checked = false;
  bool beyond_checked = false;
  std::FILE* held = nullptr;
  for (;;) {
    if (check && (size_checked || folder_changed())) {
      NewMailResult r = load_new_mail();
      if (r == kNewMessages && question && isoff(glob_flags, REDIRECT)) {
        print("%s [n] ", question);
        std::string answer;
        if (!read_answer(&answer, 80) || (answer[0] != 'y' && answer[0] != 'Y')) return 0;
      }
    }
    first_update = false;
    if (isoff(glob_flags, DO_UPDATE)) return 1;
    if (ison(glob_flags, READ_ONLY)) {
      print("Unable to update %s: read only\n", cur_folder.c_str());
      return 0;
    }
    if (msg_cnt == 0) return 1;
    held = open_locked(cur_folder, "r+");
    if (!held) {
      error("WARNING: unable to lock %s -- update aborted", cur_folder.c_str());
      return 0;
    }
    // Under the lock nobody appends any more. Besides the size watch, the file is
    // compared with what was loaded, so that mail whose load failed is not lost either;
    // once only, since text that does not load stays beyond the resume offset.
    bool changed = folder_changed() != 0;
    if (!changed && !beyond_checked) {
      beyond_checked = true;
      changed = file_size(cur_folder) > resume_offset();
    }
    if (!changed) break;
    close_locked(cur_folder, held);
    held = nullptr;
    check = true;
    size_checked = true;
  }

  const bool is_spool = cur_folder == spool_path;
  const bool autodelete = is_spool && var_set("autodelete");
  const bool hold = is_spool && !autodelete && var_set("hold");
  std::string mbox_name;
  bool mbox_open_line = false, folder_open_line = false;
  std::FILE* mbox = is_spool && !autodelete && !hold ? open_mbox(&mbox_name, &mbox_open_line) : nullptr;

  // A caller that already holds interrupts off keeps them off afterwards.
  const bool ign_before = ison(glob_flags, IGN_SIGS);
  turnon(glob_flags, IGN_SIGS);
  enter_critical_write();
  auto finish = [&](int result) {
    if (!ign_before) turnoff(glob_flags, IGN_SIGS);
    leave_critical_write();
    process_pending_signals();
    return result;
  };

  // The folder is emptied below: first every message must be safe in the working copy.
  int copy_fd = platform::open_fd(tempfile, O_RDONLY, nullptr);
  if (copy_fd < 0 || !platform::fsync_fd(copy_fd, nullptr)) {
    int e = errno;
    platform::close_fd(copy_fd);
    errno = e;
    error("%s", tempfile.c_str());
    if (mbox) close_locked(mbox_name, mbox);
    close_locked(cur_folder, held);
    return finish(0);
  }

  int out_fd = platform::open_fd(cur_folder, O_WRONLY | O_CLOEXEC, nullptr);
  std::FILE* out = nullptr;
  if (out_fd >= 0) {
    out = platform::fd_stream(out_fd, "w");
    if (!out) platform::close_fd(out_fd);
  }
  if (!out || !platform::truncate_fd(out_fd, 0, nullptr)) {
    error("WARNING: unable to reopen %s for update", cur_folder.c_str());
    platform::close_fd(copy_fd);
    if (out) std::fclose(out);
    close_locked(cur_folder, held);
    if (mbox) close_locked(mbox_name, mbox);
    return finish(0);
  }
  std::setvbuf(out, nullptr, _IOFBF, kWriteBuffer);
  if (mbox) std::setvbuf(mbox, nullptr, _IOFBF, kWriteBuffer);

  print("Updating \"%s\"", cur_folder.c_str());
  const bool keepsave = var_set("keepsave");

  int kept = 0, to_mbox = 0;
  int64_t synced = 0, unsynced = 0;
  bool failed = false;
  bool current_seen = false;
  int new_current = 0;
  Fate last = Fate::kLeftOut;
  bool labelled = false;
  for (int i = 0; i < msg_cnt; ++i) {
    if (i == current_msg) {
      new_current = kept;
      current_seen = true;
    }
    Fate fate = decide(msg[static_cast<size_t>(i)], is_spool, keepsave, autodelete, hold,
                       mbox != nullptr);
    if (debug) {
      if (!labelled || fate != last) {
        print("%s", fate == Fate::kLeftOut  ? "\ndeleting message:"
                    : fate == Fate::kFolder ? "\nsaving in spool:"
                                            : "\nsaving in mbox:");
        last = fate;
        labelled = true;
      }
      print(" %d", i + 1);
    }
    const Msg& m = msg[static_cast<size_t>(i)];
    if (fate == Fate::kFolder) {
      if (folder_open_line) std::fputc('\n', out);
      folder_open_line = open_line_before(copy_fd, m.m_offset + m.m_size);
      if (copy_back(i, out) < 0 || std::ferror(out)) {
        report_spool_failure("WARNING: unable to write back to spool");
        failed = true;
        break;
      }
      ++kept;
      unsynced += m.m_size;
      if (unsynced >= kWritebackStep) {
        if (std::fflush(out) != 0) {
          report_spool_failure("WARNING: unable to write back to spool");
          failed = true;
          break;
        }
        int64_t end = platform::seek_fd(out_fd, 0, SEEK_CUR);
        if (end > synced) platform::start_writeback(out_fd, synced, end - synced);
        synced = end;
        unsynced = 0;
      }
    } else if (fate == Fate::kMbox) {
      if (mbox_open_line) std::fputc('\n', mbox);
      mbox_open_line = open_line_before(copy_fd, m.m_offset + m.m_size);
      if (copy_back(i, mbox) < 0 || std::ferror(mbox)) {
        report_mbox_failure("WARNING: unable to write to mbox");
        failed = true;
        break;
      }
      ++to_mbox;
    }
  }

  // The mbox's last buffer is a write like the others, reported as one.
  if (!failed && mbox && std::fflush(mbox) != 0) {
    report_mbox_failure("WARNING: unable to write to mbox");
    failed = true;
  }
  platform::close_fd(copy_fd);
  if (failed) {
    current_msg = 0;
  } else {
    if (current_seen) current_msg = new_current;
    if (current_msg == kept) --current_msg;
  }
  if (debug) print("\n%s", cur_folder.c_str());

  // A buffered write can fail only here; that is a failed write-back all the same.
  if (!failed && !flush_to_disk(out, out_fd)) {
    report_spool_failure("WARNING: unable to write back to spool");
    failed = true;
  }
  // Taken while the lock still keeps deliveries out: what is appended after this is news.
  platform::FileInfo written;
  if (!platform::fstat_fd(out_fd, &written, nullptr)) written.size = 0;
  std::fclose(out);
  if (mbox) {
    // The read mail moved here has left the folder: it must be on disk before the
    // working copy, its other copy, is removed.
    bool ok = flush_to_disk(mbox, fileno(mbox));
    int e = errno;
    if (close_locked(mbox_name, mbox) != 0) ok = false;
    else errno = e;
    if (!ok && !failed) {
      report_mbox_failure("WARNING: unable to close mbox");
      failed = true;
    }
  }

  int result = 1;
  bool held_closed = false;
  if (failed) {
    // The warnings have said where the mail is; a count of what was "saved" would tell
    // the user the opposite, and the folder file stays whatever it holds.
  } else if (kept > 0) {
    print(": saved %d message%s\n", kept, kept == 1 ? "" : "s");
  } else if (is_spool || var_set("save_empty")) {
    print(": empty\n");
  } else {
    std::string err;
    if (!platform::remove_file(cur_folder, &err)) {
      error(": cannot remove");
    } else {
      print(": removed\n");
      result = -1;
      removed_folder = cur_folder;
    }
    close_locked(cur_folder, held);
    held_closed = true;
  }
  if (to_mbox > 0 && !failed) print("saved %d message%s in %s\n", to_mbox, to_mbox == 1 ? "" : "s", mbox_name.c_str());

  if (kept > 0 && is_spool) {
    // Mail notifiers take a modification time older than the access time for "read".
    int64_t now = platform::clock().now();
    std::string err;
    if (!platform::set_times(cur_folder, now, now - 2, &err)) error("utime");
  }
  if (!held_closed && close_locked(cur_folder, held) != 0) {
    report_spool_failure("WARNING: unable to close spool");
    failed = true;
  }

  needs_rewrite = failed;
  note_working_copy_needed(failed);
  if (result != -1) take_file_as_seen(is_spool, written.size);
  return finish(failed ? 0 : result);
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

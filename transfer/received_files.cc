/*
 * Remembers which system sent a spool file and under what name, in one small record per file kept
 * in a subdirectory of the spool. A record bears the local file's name and holds three words:
 * system, sent name and the file's identity. Lookups compare that identity with the file now in
 * the spool, so a record whose file is gone or replaced counts as absent.
 */
#include "transfer/received_files.h"

#include <vector>

#include "platform/dirscan.h"
#include "platform/fs.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"

namespace trask {
namespace {

// A directory: spool scans list regular files only, so no scan ever takes it for work.
const char kRecordDir[] = ".received";

std::string spool_path(const std::string& local) {
  std::string d = sitecfg::site_string("spooldir");
  return sitecfg::join_path(d.empty() ? "." : d, local);
}

std::string record_dir() { return spool_path(kRecordDir); }
std::string record_path(const std::string& local) { return sitecfg::join_path(record_dir(), local); }

// What tells the file recorded from a later one under its name (whose inode number may
// be the freed one of the first).
std::string identity(const platform::FileInfo& info) {
  // Joined with colons and no blanks, so it stays one word of the record: inode 12, size 3840 and
  // mtime 1000 give 12:3840:1000.
  return std::to_string(info.ino) + ":" + std::to_string(info.size) + ":" + std::to_string(info.mtime);
}

// The name is appended to both the spool and record directories, so it must be a single path
// component that stays inside them.
bool usable_local(const std::string& local) {
  return !local.empty() && local != "." && local != ".." && local.find('/') == std::string::npos;
}

}  // namespace

bool record_received(const ReceivedFile& f, std::string* err) {
  if (!usable_local(f.local) || f.system.empty() || f.sent_as.empty()) {
    if (err) *err = "nothing to record";
    return false;
  }
  platform::FileInfo info;
  if (!platform::stat_path(spool_path(f.local), &info, err) || !info.is_regular) {
    if (err && err->empty()) *err = f.local + ": not there";
    return false;
  }
  // The result is ignored because the directory may already exist; if it is unusable, creating the
  // temporary file below fails.
  platform::make_directory(record_dir(), nullptr, 0700);
  std::string text = f.system + " " + f.sent_as + " " + identity(info) + "\n";
  std::string tmp;
  // Writing and syncing a temporary file in the same directory before the rename keeps a
  // half-written record from appearing under the final name.
  int fd = platform::create_temp_file(record_dir(), "tm_", &tmp, err);
  if (fd < 0) return false;
  bool ok = platform::write_all(fd, text.data(), text.size(), err) && platform::fsync_fd(fd, err);
  platform::close_fd(fd);
  if (ok) ok = platform::rename_file(tmp, record_path(f.local), err);
  if (!ok) platform::remove_file(tmp, nullptr);
  return ok;
}

std::optional<ReceivedFile> received_record(const std::string& local) {
  if (!usable_local(local)) return std::nullopt;
  std::string text;
  if (!platform::read_file(record_path(local), &text, nullptr)) return std::nullopt;
  std::vector<std::string> words;
  if (sitecfg::split_words(text, &words) != 3) return std::nullopt;
  platform::FileInfo info = platform::stat_or_missing(spool_path(local));
  if (!info.is_regular || identity(info) != words[2]) return std::nullopt;
  return ReceivedFile{local, words[0], words[1]};
}

std::optional<ReceivedFile> find_received(const std::string& system, const std::string& sent_as) {
  std::vector<std::string> names;
  if (!platform::list_regular_files(record_dir(), &names, nullptr)) return std::nullopt;
  for (const std::string& n : names) {
    // Each candidate goes through the full identity check, so stale records are passed over.
    std::optional<ReceivedFile> r = received_record(n);
    if (r && r->system == system && r->sent_as == sent_as) return r;
  }
  return std::nullopt;
}

void remove_received(const std::string& local) {
  if (!usable_local(local)) return;
  // The file goes first: should the second removal not happen, the leftover record has no matching
  // file and is ignored.
  platform::remove_file(spool_path(local), nullptr);
  platform::remove_file(record_path(local), nullptr);
}

}  // namespace trask

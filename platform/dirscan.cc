/*
 * Lists directories through one shared loop, each_entry, which passes every entry to a callback
 * that filters and stores it. The listing functions empty their output first, so a directory that
 * cannot be opened gives false and an empty list. find_file_nocase searches the result of
 * list_regular_files.
 */
#include "platform/dirscan.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "platform/fs.h"

namespace platform {

namespace {

// Calls fn with every entry the system lists for dir ("" is the current directory).
template <typename Fn>
bool each_entry(const std::string& dir, std::string* err, Fn fn) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) {
    if (err) *err = dir + ": " + last_error_text();
    return false;
  }
  while (struct dirent* e = ::readdir(d)) fn(*e);
  ::closedir(d);
  return true;
}

}  // namespace

bool list_directory(const std::string& dir, std::vector<DirEntry>* entries, std::string* err) {
  entries->clear();
  return each_entry(dir, err, [&](const struct dirent& e) {
    std::string name = e.d_name;
    if (name == "." || name == "..") return;
    bool is_dir = false;
    if (e.d_type == DT_DIR) {
      is_dir = true;
    } else if (e.d_type == DT_UNKNOWN || e.d_type == DT_LNK) {
      // The entry's own type does not settle it: a link needs its target looked up, and some file
      // systems report no type.
      is_dir = stat_or_missing(path_join(dir, name)).is_directory;
    }
    entries->push_back({name, is_dir});
  });
}

bool list_regular_files(const std::string& dir, std::vector<std::string>* names, std::string* err) {
  names->clear();
  return each_entry(dir, err, [&](const struct dirent& e) {
    bool regular = e.d_type == DT_REG;
    if (e.d_type == DT_UNKNOWN || e.d_type == DT_LNK) regular = stat_or_missing(path_join(dir, e.d_name)).is_regular;
    if (regular) names->emplace_back(e.d_name);
  });
}

bool list_entry_names(const std::string& dir, std::vector<std::string>* names, std::string* err) {
  names->clear();
  return each_entry(dir, err, [&](const struct dirent& e) { names->emplace_back(e.d_name); });
}

std::optional<std::string> find_file_nocase(const std::string& dir, const std::string& name) {
  std::vector<std::string> names;
  if (!list_regular_files(dir, &names, nullptr)) return std::nullopt;
  std::optional<std::string> found;
  for (const auto& n : names) {
    if (n == name) return n;
    // Only a candidate: the scan goes on, since an exact match may follow. Looking for README
    // among Readme and README returns the second.
    if (!found && strcasecmp(n.c_str(), name.c_str()) == 0) found = n;
  }
  return found;
}

}  // namespace platform

#ifndef PLATFORM_DIRSCAN_H_
#define PLATFORM_DIRSCAN_H_

#include <optional>
#include <string>
#include <vector>

/// Directory listings: regular files only, names as they are on disk.
namespace platform {

/// The names of the regular files in `dir` (links to regular files count), unsorted.
bool list_regular_files(const std::string& dir, std::vector<std::string>* names, std::string* err);
/// Every entry name except "." and "..", with whether it is a directory.
struct DirEntry {
  std::string name;
  bool is_directory = false;
};
bool list_directory(const std::string& dir, std::vector<DirEntry>* entries, std::string* err);
/// Every entry name in the order the system lists them, "." and ".." included.
bool list_entry_names(const std::string& dir, std::vector<std::string>* names, std::string* err);
/// The on-disk name of the regular file in `dir` whose name equals `name` without regard
/// to case (an exact match wins).
std::optional<std::string> find_file_nocase(const std::string& dir, const std::string& name);

}  // namespace platform

#endif  // PLATFORM_DIRSCAN_H_

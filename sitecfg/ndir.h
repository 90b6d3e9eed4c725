#ifndef SITECFG_NDIR_H_
#define SITECFG_NDIR_H_

#include <string>

/// Scans of the regular files of one directory, as trask looks for work and execute
/// files. The process has one search at a time: opening a scan restarts the search that
/// every open handle reads from.
namespace sitecfg {

struct direct {
  int d_namlen = 0;
  std::string d_name;  // as it is on disk; compare without regard to case
};

struct DIR {
  char dirid[4];  // "DIR" while valid, "XXX" once closed
  direct entry;
};

/// A scan handle, or null when the directory cannot be read.
DIR* opendir(const std::string& directory);
/// The next regular file, or null at the end.
direct* readdir(DIR* dirp);
void closedir(DIR* dirp);

}  // namespace sitecfg

#endif  // SITECFG_NDIR_H_

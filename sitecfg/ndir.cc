#include "sitecfg/ndir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dirscan.h"
#include "sitecfg/log.h"

namespace sitecfg {

namespace {

// The process's one search, shared by every handle as the system search handle was.
std::vector<std::string> search_names;
size_t search_next = 0;

[[noreturn]] void assertion_failed(const char* expr, int line) {
  fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, "local/ndir2", line);
  abort();
}

}  // namespace

DIR* opendir(const std::string& directory) {
  std::vector<std::string> names;
  if (!platform::list_regular_files(directory, &names, nullptr)) return nullptr;
  // A stable order, so that work is taken oldest name first and runs can be repeated.
  std::sort(names.begin(), names.end());
  search_names = std::move(names);
  search_next = 0;
  DIR* d = new DIR;
  memcpy(d->dirid, "DIR", 4);
  return d;
}

direct* readdir(DIR* dirp) {
  if (!dirp || strcmp(dirp->dirid, "DIR") != 0)
    assertion_failed("strcmp(dirp->dirid, \"DIR\") == 0", __LINE__);
  if (search_next >= search_names.size()) {
    log_message(4, "readdir: %s (err %d)", "", 18);
    return nullptr;
  }
  dirp->entry.d_name = search_names[search_next++];
  dirp->entry.d_namlen = static_cast<int>(dirp->entry.d_name.size());
  log_message(4, "readdir: %s (err %d)", dirp->entry.d_name.c_str(), 0);
  return &dirp->entry;
}

void closedir(DIR* dirp) {
  if (!dirp) return;
  memcpy(dirp->dirid, "XXX", 4);
  delete dirp;
}

}  // namespace sitecfg

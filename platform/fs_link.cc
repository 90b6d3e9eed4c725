#include <errno.h>
#include <unistd.h>

#include "platform/fs.h"

namespace platform {

bool link_new_name(const std::string& from, const std::string& to, std::string* err) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    int e = errno;
    if (err) *err = to + ": " + errno_text(e);
    errno = e;
    return false;
  }
  return true;
}

}  // namespace platform

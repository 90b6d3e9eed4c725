#include <fcntl.h>
#include <stdio.h>
#include <stdio_ext.h>

#include <string>

#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/unique.h"

namespace platform {

void drop_unwritten(std::FILE* fp) {
  __fpurge(fp);
  std::clearerr(fp);
}

bool truncate_stream(std::FILE* fp, const std::string& path, int64_t size, std::string* err) {
  drop_unwritten(fp);
  UniqueFd fd(open_fd(path, O_WRONLY, err));
  bool cut = fd && truncate_fd(fd.get(), size, err);
  // Nothing is left to write: the seek only moves the stream's position.
  if (fseeko(fp, 0, SEEK_END) != 0) {
    if (cut && err) *err = last_error_text();
    return false;
  }
  return cut;
}

}  // namespace platform

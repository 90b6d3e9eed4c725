// Delivers letters to a mailbox the way the delivery side does: each under the exclusive
// fcntl lock, written in small pieces with pauses, so that a writer that ignores the lock
// would cut into them. Usage: locked_append MAILBOX COUNT FIRST-NUMBER
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fs.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: locked_append MAILBOX COUNT FIRST-NUMBER\n");
    return 2;
  }
  const std::string path = argv[1];
  const int count = std::atoi(argv[2]);
  const int first = std::atoi(argv[3]);
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    const std::string pieces[] = {
        "From alice@example.com Tue Jan  2 10:00:00 2024\n", "From: alice@example.com\n",
        "Subject: letter " + n + "\n", "\n", "body of letter " + n + "\n", ">From the start\n", "\n"};
    int fd = platform::open_fd(path, O_WRONLY | O_APPEND | O_CREAT, nullptr);
    if (fd < 0) return 1;
    std::string err;
    while (!platform::try_lock(fd, platform::LockKind::kExclusive, &err)) {
      if (errno != EAGAIN) return 1;
      ::usleep(500);
    }
    for (const std::string& p : pieces) {
      if (!platform::write_all(fd, p.data(), p.size(), &err)) return 1;
      ::usleep(300);
    }
    platform::unlock(fd);
    platform::close_fd(fd);
    ::usleep(1500);
  }
  return 0;
}

#include "transfer/stream_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace trask {
namespace {

bool is_dev_null(int fd) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::stat("/dev/null", &b) == 0 && a.st_rdev == b.st_rdev && S_ISCHR(a.st_mode);
}

// A called trask whose line is its standard input gives the line up before running
// remote commands: the descriptor must not be left free for the next file opened.
TEST(StreamLine, ALineOnStandardInputLeavesItOnDevNull) {
  const int saved_in = ::dup(0);
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  ASSERT_EQ(0, ::dup2(fds[0], 0));
  ::close(fds[0]);
  {
    StreamLine line(0, fds[1], 0, "standard input");
    line.dropline();
  }
  EXPECT_TRUE(is_dev_null(0));
  // The other end was no standard descriptor: it is closed.
  EXPECT_EQ(-1, ::fcntl(fds[1], F_GETFD));
  ::dup2(saved_in, 0);
  ::close(saved_in);
}

}  // namespace
}  // namespace trask

#include "transfer/progress.h"

#include <gtest/gtest.h>

namespace trask {
namespace {

TEST(ProgressText, NameBytesRateAndTimeLeft) {
  struct Case {
    int64_t bytes, total;
    double seconds;
    const char* text;
  } cases[] = {
      {0, 100000, 0, "D.beta0001 0/100000 bytes, 0.0 kB/s"},
      {25000, 100000, 5, "D.beta0001 25000/100000 bytes, 5.0 kB/s, 0:15 left"},
      {3840, 3840000, 1, "D.beta0001 3840/3840000 bytes, 3.8 kB/s, 16:39 left"},
      {100000, 100000, 10, "D.beta0001 100000/100000 bytes, 10.0 kB/s, 0:00 left"},
      // A size the sender did not announce: no time left to tell.
      {4096, -1, 2, "D.beta0001 4096 bytes, 2.0 kB/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, progress_text("D.beta0001", c.bytes, c.total, c.seconds));
}

}  // namespace
}  // namespace trask

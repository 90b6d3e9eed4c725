/*
 * Checks the column listing through captured standard output and the common prefix through its
 * return value, with cases placed at the limits of line width and name length.
 */
#include "mailshell/terminal/completion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zelk {
namespace {

std::string listing(const std::vector<std::string>& names, size_t skip = 0) {
  ::testing::internal::CaptureStdout();
  // The status is kept and checked after the capture ends, so a failure report is not swallowed.
  int r = print_columns(names, names.size(), skip);
  std::fflush(stdout);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, 0);
  return out;
}

TEST(PrintColumns, Layouts) {
  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back("name" + std::to_string(1000 + i));
  std::string rows;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 7 && c * 3 + r < 20; ++c) {
      const std::string& n = twenty[c * 3 + r];
      // Entries run down the columns, so the right-hand neighbour is three further on; from 17 up
      // there is none and the line ends.
      rows += c * 3 + r < 17 ? n + "  " : n + "\n";
    }
  }
  const std::string long_name(75, 'x');
  struct Case {
    std::vector<std::string> names;
    size_t skip;
    std::string out;
  };
  // An entry takes its length plus two blanks: two names of 45 need 94 columns, more than 80, so
  // they are stacked.
  const Case cases[] = {
      {{"c7/setup.c", "c7/sort.c", "c7/src"}, 3, "setup.c   sort.c    src\n"},
      {twenty, 0, rows},  // 7 columns of width 10 in 3 rows, the last row one short
      // A name wider than 70 has a line of its own; the ones after it are measured too.
      {{"a", long_name, "b", "c", std::string(30, 'y')}, 0,
       "a\n" + long_name + "\nb         c         " + std::string(30, 'y') + "\n"},
      {{std::string(45, 'p'), std::string(45, 'q')}, 0, std::string(45, 'p') + "\n" + std::string(45, 'q') + "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(listing(c.names, c.skip), c.out);
  EXPECT_EQ(print_columns({}, 0, 0), -1);
}

TEST(CommonPrefix, FromAStart) {
  const std::vector<std::string> names{"README", "READ.ME", "READ"};
  // The shortest name, READ, sets the limit.
  EXPECT_EQ(common_prefix(names, 3, 0), 4u);
  EXPECT_EQ(common_prefix(names, 2, 4), 4u);
  EXPECT_EQ(common_prefix({"src"}, 1, 0), 3u);
  EXPECT_EQ(common_prefix(names, 3, -1), 0u);
}

}  // namespace
}  // namespace zelk

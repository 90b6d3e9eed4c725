/*
 * Checks against a table of sources that the default destination is what follows the last slash or
 * backslash, or else a drive prefix; "dir/" gives an empty name.
 */
#include <gtest/gtest.h>

#include "copyreq/ketch.h"

namespace copyreq {
namespace {

TEST(KetchDestination, LastComponentOfTheSource) {
  struct Case {
    const char* source;
    const char* dest;
  } cases[] = {
      {"report.txt", "report.txt"},     {"c:\\docs\\memo.txt", "memo.txt"}, {"d:memo.txt", "memo.txt"},
      {"/memo.txt", "memo.txt"},        {"a/b\\c.txt", "c.txt"},            {"dir/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.dest, destination_from_source(c.source)) << c.source;
}

}  // namespace
}  // namespace copyreq

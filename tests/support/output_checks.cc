/*
 * Checks output by plain substring search, recording failures without ending the test.
 */
#include "tests/support/output_checks.h"

#include <gtest/gtest.h>

namespace testing_support {

void expect_in_order(const std::string& out, const std::vector<std::string>& expect,
                     const std::vector<std::string>& absent) {
  size_t at = 0;
  for (const std::string& e : expect) {
    size_t p = out.find(e, at);
    EXPECT_NE(p, std::string::npos) << "missing: " << e << "\nin:\n" << out;
    // A missing text leaves the position alone, so the texts after it are still checked.
    if (p != std::string::npos) at = p + e.size();
  }
  for (const std::string& a : absent)
    EXPECT_EQ(out.find(a), std::string::npos) << "unexpected: " << a << "\nin:\n" << out;
}

}  // namespace testing_support

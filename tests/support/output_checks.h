#ifndef TESTS_SUPPORT_OUTPUT_CHECKS_H_
#define TESTS_SUPPORT_OUTPUT_CHECKS_H_

#include <string>
#include <vector>

/// Checks of a whole-program run's output, for tests that drive zelk with typed lines.
namespace testing_support {

/// Every text of `expect` appears in `out`, each after the one before, and no text of
/// `absent` appears anywhere; a failure shows the whole output.
void expect_in_order(const std::string& out, const std::vector<std::string>& expect,
                     const std::vector<std::string>& absent = {});

}  // namespace testing_support

#endif  // TESTS_SUPPORT_OUTPUT_CHECKS_H_

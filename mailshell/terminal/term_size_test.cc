/*
 * Checks what follow_terminal_size leaves without a terminal and how fit_columns cuts lines, both
 * through the global term_cols.
 */
#include "mailshell/terminal/term_size.h"

#include <gtest/gtest.h>

#include <vector>

#include "mailshell/base/variables.h"

namespace zelk {
namespace {

// Under the test runner output is a file or a pipe, never a terminal.
TEST(TermSize, OutputThatIsNoTerminalKeepsTheDefaults) {
  reset_variables();
  // Starts non-zero so that the 0 below must come from the call.
  term_cols = 80;
  follow_terminal_size();
  EXPECT_EQ(term_cols, 0);
  EXPECT_EQ(crt, 24);
  EXPECT_EQ(screen, 18);
}

TEST(TermSize, LinesAreCutToTheColumns) {
  struct Case {
    int cols;
    std::string text;
    std::string fitted;
  };
  // The width is one less than cols: with 4, three characters remain, which is five bytes when two
  // are two-byte letters.
  const std::vector<Case> cases = {
      {0, std::string(100, 'x'), std::string(100, 'x')},
      {10, "short", "short"},
      {10, "0123456789abc", "012345678"},
      {10, "0123456789\n0123456789", "012345678\n012345678"},
      {4, "\xc3\xa9t\xc3\xa9s", "\xc3\xa9t\xc3\xa9"},
      {1, "abc", "a"},
  };
  for (const Case& c : cases) {
    term_cols = c.cols;
    EXPECT_EQ(fit_columns(c.text), c.fitted) << c.cols << " " << c.text;
  }
  term_cols = 0;
}

}  // namespace
}  // namespace zelk

/*
 * Checks visible through its explicit at_terminal flag, so the results don't depend on where the
 * test's own output goes.
 */
#include "mailshell/base/output.h"

#include <gtest/gtest.h>

#include <string>

namespace zelk {
namespace {

TEST(Visible, ControlBytesShowAtATerminalAndPassElsewhere) {
  struct Case {
    std::string text;
    std::string at_terminal;
  };
  // The NUL case gives its length, since the literal alone would end at "nul".
  const Case cases[] = {
      {"plain text\twith a tab\n", "plain text\twith a tab\n"},
      {"\x1b]52;c;Y3VybA==\x07title", "^[]52;c;Y3VybA==^Gtitle"},  // clipboard and bell
      {"Subject\roverwritten", "Subject^Moverwritten"},
      {std::string("nul\0byte", 8), "nul^@byte"},
      {"del\x7f", "del^?"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 stays whole
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visible(c.text, true), c.at_terminal);
    EXPECT_EQ(visible(c.text, false), c.text);
    // A second pass changes nothing, because the carets it finds are ordinary characters.
    EXPECT_EQ(visible(visible(c.text, true), true), c.at_terminal);
  }
}

}  // namespace
}  // namespace zelk

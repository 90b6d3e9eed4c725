/*
 * Runs match_pattern over a table of texts and patterns covering wildcards, classes, nested groups
 * and quoting.
 */
#include "mailshell/terminal/patterns.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

// In the startup rows the groups let the word stand alone or be set off by a space or comma: "x,
// startup" matches, while "nostartup" fails because "no" ends in neither.
TEST(MatchPattern, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"abc", "abc", true},    {"abc", "ab", false},     {"abc", "a*", true},     {"abc", "*c", true},
      {"abc", "*b", false},    {"", "*", true},          {"", "?", false},        {"abc", "a?c", true},
      {"abc", "[a-c]bc", true}, {"dbc", "[a-c]bc", false}, {"-", "[\\-]", true},  {"abc", "[]abc", false},
      {"abc", "{x,a}bc", true}, {"xbc", "{x,a}bc", true}, {"ybc", "{x,a}bc", false}, {"a*", "a\\*", true},
      {"ab", "a\\*", false},   {"startup", "{,{,*[ \\,]}startup{,[ \\,]*}}", true},
      {"x, startup", "{,{,*[ \\,]}startup{,[ \\,]*}}", true}, {"nostartup", "{,{,*[ \\,]}startup{,[ \\,]*}}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.match, match_pattern(c.text, c.pattern)) << c.text << " " << c.pattern;
}

}  // namespace
}  // namespace zelk

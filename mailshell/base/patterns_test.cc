#include "mailshell/base/patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk {
namespace {

// The pattern the welcome line's quiet test uses.
const char* const kQuietStartup = "{,{,*[ \\,]}startup{,[ \\,]*}}";

TEST(MatchPattern, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"abc", "a*", true},
      {"abc", "a?c", true},
      {"abc", "a[a-c]c", true},
      {"abc", "a[]c", false},  // an empty class matches nothing
      {"abc", "a[b", false},   // a matching class needs its "]"
      {"abc", "a[x-]c", false},  // a range may not end in "]"
      {"a]c", "a[\\]]c", true},
      {"a-c", "a[x\\-]c", true},
      {"abc", "a[x-z]c", false},
      {"a*", "a\\*", true},
      {"abc", "a\\*", false},
      {"a", "a\\", false},
      // A pattern character equal to the text's is taken literally first.
      {"*yx", "*x", false},
      {"*x", "*x", true},
      {"yx", "*x", true},
      {"", "*", true},
      {"", "**", false},  // a star followed by more pattern needs a character
      {"a", "a**", false},
      {"ab", "a**", true},
      {"xa*", "x**{,b}", true},  // the second star taken as itself leaves "" for the group
      {"", "", true},
      {"a", "", false},
      {"", "?", false},
      {"abc", "*c*", true},
      {"abcbc", "*bc", true},
      // A star followed by more pattern needs at least one text character.
      {"a", "a*{,b}", false},
      {"ab", "a*{,b}", true},
      {"ab", "a{b,c}", true},
      {"ac", "a{b,c}", true},
      {"ad", "a{b,c}", false},
      {"a{b,c}", "a{b,c}", true},
      {"abd", "a{b,c}{d,e}", true},
      {"ace", "a{b,{c,x}}e", true},
      {"a,", "a{\\,,x}", true},
      {"ax", "a{\\,,x}", true},
      // A "{" without its "}" matches only itself.
      {"a{b", "a{b", true},
      {"ab", "a{b", false},
      {"a{b,c", "a{b,c", true},
      {"ac", "a{b,c", false},
      {"x{y,a", "x{y,{a,b}", true},
      {"x{y,b", "x{y,{a,b}", true},
      {"", kQuietStartup, true},
      {"startup", kQuietStartup, true},
      {"hdrs,startup", kQuietStartup, true},
      {"startup, hdrs", kQuietStartup, true},
      {"hdrs startup newmail", kQuietStartup, true},
      {"startups", kQuietStartup, false},
      {"hdrs", kQuietStartup, false},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(match_pattern(c.text, c.pattern, &err), c.matches) << c.text << " against " << c.pattern;
    EXPECT_EQ(err, "") << c.pattern;
  }
}

TEST(MatchPattern, ClassBoundsAreSignedBytes) {
  // Bytes from 0x80 on sort below the ASCII letters.
  EXPECT_TRUE(match_pattern("\xe9", "[\x80-a]"));
  EXPECT_FALSE(match_pattern("\xe9", "[a-\xff]"));
}

TEST(MatchPattern, ManyStarsDoNotTakeExponentialTime) {
  std::string text(400, 'a');
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  EXPECT_FALSE(match_pattern(text, pattern + "b"));
  EXPECT_TRUE(match_pattern(text, pattern));
  std::string groups;
  for (int i = 0; i < 20; ++i) groups += "{a,*}";
  EXPECT_FALSE(match_pattern(text + "b", groups + "c"));
}

TEST(MatchPattern, RefusedPatternsSayWhy) {
  // Empty alternatives, so that the group fits the buffer.
  const std::string big = "{" + std::string(255, ',') + "x}";
  std::string err;
  EXPECT_FALSE(match_pattern("x", big, &err));
  EXPECT_EQ(err, "more than 255 alternatives in a brace group");

  const std::string fits = "{" + std::string(254, ',') + "x}";
  err.clear();
  EXPECT_TRUE(match_pattern("x", fits, &err));
  EXPECT_TRUE(match_pattern("", fits, &err));
  EXPECT_EQ(err, "");

  err.clear();
  EXPECT_FALSE(match_pattern("x", "{x," + std::string(500, 'y') + "}" + std::string(20, 'z'), &err));
  EXPECT_EQ(err, "pattern too long");
  err.clear();
  const std::string stars(2000, '*');
  EXPECT_FALSE(match_pattern("x", stars, &err));
  EXPECT_EQ(err, "pattern too long");
}

TEST(ExpandBraces, NestedAndSuccessiveGroupsInOrder) {
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"x{a,b}y", {"xay", "xby"}},
      {"{a,b}{c,d}", {"ac", "ad", "bc", "bd"}},
      {"a{b,{c,d}e}", {"ab", "ace", "ade"}},
      {"{b}{c,d}", {"bc", "bd"}},
      {"a{,b}", {"a", "ab"}},
      {"old-{jan,feb", {"old-{jan,feb"}},
      {"x{y,{a,b}", {"x{y,a", "x{y,b"}},
      {"a\\{b,c}", {"a\\{b,c}"}},
      {"plain", {"plain"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    std::string err;
    EXPECT_TRUE(expand_braces(c.pattern, &names, &err)) << c.pattern;
    EXPECT_EQ(names, c.names) << c.pattern;
  }
  std::vector<std::string> names;
  std::string err;
  std::string many;
  for (int i = 0; i < 13; ++i) many += "{a,b}";
  EXPECT_FALSE(expand_braces(many, &names, &err));
  EXPECT_EQ(err, "more than 4096 names in brace groups");
}

}  // namespace
}  // namespace zelk

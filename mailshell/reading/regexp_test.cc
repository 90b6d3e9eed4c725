/*
 * Compiles patterns, runs them against texts and compares the result, the error text and the group
 * positions with expected values, largely from tables. The positions are kept in the compiled
 * pattern and describe its last match, so they are read before it is matched again. Further tests
 * go to the edge of the program size, run long lines into the backtracking bounds, and damage a
 * program by hand to reach its errors.
 */
#include "mailshell/reading/regexp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk {
namespace {

// Positions are half open: {0, 4} for "ab*" on "abbbc" covers offsets 0 to 3. Cases without a
// match list no groups, so no position is checked.
struct MatchCase {
  const char* pattern;
  std::string text;
  bool matches;
  // The whole match and, where given, groups 1, 2, ... as {start, end}; {-1, -1} unset.
  std::vector<std::pair<int, int>> groups;
};

// In "(a|ab)c" on "abc" the first alternative takes a, then meets b where c is wanted, so ab is
// tried instead. A repeated group keeps its last pass: {2, 3} for "(a)*" on "aaa". A group that
// matched nothing is still set, as {3, 3}. The literal "\xe9\xe9" "b" is split because b is a hex
// digit and would join the escape.
const MatchCase kMatchCases[] = {
    {"a*", "", true, {{0, 0}}},
    {"a*", "xyz", true, {{0, 0}}},
    {"^$", "", true, {{0, 0}}},
    {"^$", "x", false, {}},
    {"ab*", "abbbc", true, {{0, 4}}},
    {"(a|ab)c", "abc", true, {{0, 3}, {0, 2}}},
    {"(a)*", "aaa", true, {{0, 3}, {2, 3}}},
    {"abc+", "abccc", true, {{0, 5}}},
    {"abc+", "abcabc", true, {{0, 3}}},
    {"[]x]", "a]", true, {{1, 2}}},
    {"[a-]", "--", true, {{0, 1}}},
    {"[^a-c]", "abcd", true, {{3, 4}}},
    {"[^a-c]", "abc", false, {}},
    {"()", "abc", true, {{0, 0}, {0, 0}}},
    {"\\.", "a.b", true, {{1, 2}}},
    {"\\.", "ab", false, {}},
    {"a.c", "xabc", true, {{1, 4}}},
    {"x$", "xax", true, {{2, 3}}},
    {"b^", "b", false, {}},
    {"colou?r", "my color", true, {{3, 8}}},
    {"colou?r", "my colour", true, {{3, 9}}},
    {"(ab)+c", "xababc", true, {{1, 6}, {3, 5}}},
    {"(ab)*c", "c", true, {{0, 1}, {-1, -1}}},
    {"x(a|b|)y", "xy", true, {{0, 2}, {1, 1}}},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)", "abcdefghi", true,
     {{0, 9}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}}},
    {"a|b|c", "zzc", true, {{2, 3}}},
    {".*invoice", "Subject: invoice 12", true, {{0, 16}}},
    {".*invoice", "Subject: receipt", false, {}},
    {"x*abc", "xxab abc", true, {{5, 8}}},
    {"Case", "case", false, {}},
    {"a\nb", "a\nb", true, {{0, 3}}},
    {"[.]", "a.", true, {{1, 2}}},
    {"[\\]", "\\", true, {{0, 1}}},
    {"(^a)", "ba", false, {}},
    {"(x+)(x*)", "xxx", true, {{0, 3}, {0, 3}, {3, 3}}},
    {"a.*b", "a\xe9\xe9" "b", true, {{0, 4}}},
    {"[\xe0-\xff]", "ab\xe9", true, {{2, 3}}},
};

TEST(RegexpTest, MatchesAndGroupPositions) {
  for (const MatchCase& c : kMatchCases) {
    SCOPED_TRACE(std::string("pattern ") + c.pattern + " text " + c.text);
    std::string err;
    std::unique_ptr<Regexp> re = regexp_compile(c.pattern, &err);
    ASSERT_NE(re, nullptr) << err;
    EXPECT_EQ(regexp_match(re.get(), c.text, &err), c.matches);
    // No match and a failure both return false; the empty err proves that a false here is a plain
    // no match.
    EXPECT_EQ(err, "");
    for (size_t g = 0; g < c.groups.size(); ++g) {
      EXPECT_EQ(re->group_start[g], c.groups[g].first) << "group " << g;
      EXPECT_EQ(re->group_end[g], c.groups[g].second) << "group " << g;
    }
  }
}

TEST(RegexpTest, CompileErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"(a", "unmatched ()"},
      {"a)", "unmatched ()"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "too many ()"},
      {"a**", "nested *?+"},
      {"a+?", "nested *?+"},
      {"*a", "?+* follows nothing"},
      {"a|*", "?+* follows nothing"},
      {"(^)*", "*+ operand could be empty"},
      {"(a*)+", "*+ operand could be empty"},
      {"()*", "*+ operand could be empty"},
      {"[z-a]", "invalid [] range"},
      {"[abc", "unmatched []"},
      {"[", "unmatched []"},
      {"abc\\", "trailing \\"},
  };
  for (const auto& [pattern, why] : cases) {
    std::string err;
    EXPECT_EQ(regexp_compile(pattern, &err), nullptr) << pattern;
    EXPECT_EQ(err, why) << pattern;
  }
  std::string err;
  EXPECT_EQ(regexp_compile(nullptr, &err), nullptr);
  EXPECT_EQ(err, "NULL argument");
  EXPECT_NE(regexp_compile("(^)?", &err), nullptr) << "? may repeat what has no width";
}

TEST(RegexpTest, ProgramSizeLimit) {
  std::string err;
  // Each "[a-z]" is a 30-byte node after 7 bytes of check byte, BRANCH and END: the
  // largest program that still fits, then one that reaches the limit.
  std::string pattern;
  while (7 + 30 * (pattern.size() / 5 + 1) < kRegexpMaxProgram) pattern += "[a-z]";
  // The loop tests the size after the next append, so it stops at 1091 classes: 7 + 30 * 1091 =
  // 32737 bytes. One more gives exactly 32767, which is refused because the program must stay
  // below the limit.
  ASSERT_NE(regexp_compile(pattern.c_str(), &err), nullptr) << err;
  pattern += "[a-z]";
  EXPECT_EQ(regexp_compile(pattern.c_str(), &err), nullptr);
  EXPECT_EQ(err, "regexp too big");
  // Far beyond it the counting must not wrap around into a small size.
  std::string huge(std::string(200000, '.'));
  EXPECT_EQ(regexp_compile(huge.c_str(), &err), nullptr);
  EXPECT_EQ(err, "regexp too big");
}

// The required text points into the pattern's own program, so it is checked before re takes the
// next pattern and the old program is freed.
TEST(RegexpTest, Hints) {
  std::unique_ptr<Regexp> re = regexp_compile("abc+", nullptr);
  EXPECT_EQ(re->first_char, 'a');
  EXPECT_FALSE(re->anchored);
  EXPECT_EQ(re->required, "ab") << "the c may repeat, so it is not part of the text";
  re = regexp_compile("^From ", nullptr);
  EXPECT_TRUE(re->anchored);
  EXPECT_EQ(re->first_char, 0);
  re = regexp_compile(".*ab.*abcd.*wxyz", nullptr);
  EXPECT_EQ(re->required, "wxyz") << "the last of the longest";
  re = regexp_compile("(x?)hello", nullptr);
  EXPECT_EQ(re->required, "hello");
  re = regexp_compile("a|b", nullptr);
  EXPECT_EQ(re->first_char, 0);
  EXPECT_EQ(re->required, "");
}

TEST(RegexpTest, MatchErrors) {
  std::string err;
  EXPECT_FALSE(regexp_match(nullptr, "x", &err));
  EXPECT_EQ(err, "NULL parameter");
  std::unique_ptr<Regexp> re = regexp_compile("a(b|c)", nullptr);
  err.clear();
  // A default string_view has a null data pointer and is refused, unlike the empty std::string
  // that "a*" matches in the table above.
  EXPECT_FALSE(regexp_match(re.get(), std::string_view(), &err));
  EXPECT_EQ(err, "NULL parameter");
  re->program[0] = 0;
  err.clear();
  EXPECT_FALSE(regexp_match(re.get(), "ab", &err));
  EXPECT_EQ(err, "corrupted program");
  re = regexp_compile("ab", nullptr);
  re->program[1] = 99;  // the first node's opcode
  re->first_char = 0;
  EXPECT_FALSE(regexp_match(re.get(), "ab", &err));
  // err still held "corrupted program" before this match, so the check also shows that a new
  // failure replaces an old reason.
  EXPECT_EQ(err, "memory corruption");
}

// On a 1 MB line every pattern ends with a result or an error, never a stack overflow.
TEST(RegexpTest, LongLineEnds) {
  const std::string line(1 << 20, 'a');
  const std::string line_b = line + "b";
  const std::string line_c = line + "c";
  const std::string c_line = "c" + line;
  struct Case {
    const char* pattern;
    const std::string* text;
    bool matches;
    const char* err;
  };
  // At about three held entries a character, "(a|b)*c" needs some 3.1 million for the 1048576
  // letters, under the bound of 4194304; at five, "((a)|(b))+$" would need 5.2 million. In c_line
  // the only c stands before every a, so "a.*c" cannot match although both letters occur.
  const Case cases[] = {
      {"a*b", &line_b, true, ""},
      {"b", &line_b, true, ""},
      // Repeated groups over the whole line: their choices are held on the heap.
      {"(a|b)*c", &line_c, true, ""},
      {"(a)+b", &line_b, true, ""},
      {"(a|b)+$", &line_b, true, ""},
      {"((a)|(b))+$", &line_b, false, "out of space"},  // five held a character: past the bound
      {"(a|b)*d", &line_c, false, ""},
      {".*.*.*[c]", &line, false, "too much backtracking"},
      {"a.*c", &c_line, false, "too much backtracking"},
  };
  for (const Case& c : cases) {
    std::string err;
    std::unique_ptr<Regexp> re = regexp_compile(c.pattern, &err);
    ASSERT_NE(re, nullptr) << c.pattern;
    EXPECT_EQ(regexp_match(re.get(), *c.text, &err), c.matches) << c.pattern;
    EXPECT_EQ(err, c.err) << c.pattern;
  }
}

TEST(RegexpTest, GroupText) {
  std::unique_ptr<Regexp> re = regexp_compile("From: (.*) <", nullptr);
  const std::string text = "From: Alice Liddell <alice@wonder.land>";
  ASSERT_TRUE(regexp_match(re.get(), text, nullptr));
  // The pattern stores offsets alone, so the text passed here must be the one that was matched.
  EXPECT_EQ(regexp_group(*re, 1, text), "Alice Liddell");
  EXPECT_EQ(regexp_group(*re, 2, text), "");
}

}  // namespace
}  // namespace zelk

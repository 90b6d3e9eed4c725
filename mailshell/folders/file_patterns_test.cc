/*
 * Runs expand_file_pattern and expand_one_name against real files that each test creates in its
 * own sandbox. The fixture points the variable "home" into that sandbox, so "~" and "+" patterns
 * find the test's files. Tables of cases compare whole, ordered results, while refused patterns
 * are checked by return value and error text.
 */
#include "mailshell/folders/file_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailshell/base/variables.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

class FilePatternsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Variables outlive a fixture object, so they are cleared here and again in TearDown. With
    // only "home" set, "+" comes to home/mail, which the "+proj*" case relies on.
    reset_variables();
    box_.mkdir("home/mail");
    set_variable("home", box_.path("home"));
  }
  void TearDown() override { reset_variables(); }

  // The names with the sandbox's root left off.
  std::vector<std::string> expand(const std::string& pattern, int* count = nullptr) {
    std::vector<std::string> names;
    std::string err;
    int n = expand_file_pattern(pattern, &names, &err);
    if (count) *count = n;
    // A name outside the root is left whole and so fails the comparison; the extra 1 drops the
    // slash after the root.
    for (std::string& s : names)
      if (s.rfind(box_.root(), 0) == 0) s = s.substr(box_.root().size() + 1);
    return names;
  }
  std::string at(const std::string& rel) const { return box_.path(rel); }

  testing_support::Sandbox box_;
};

TEST_F(FilePatternsTest, NamesForPatterns) {
  // No d/xby is created: "x{a,b}y" must still give it, while "x{a,b}*" has to match files and
  // gives only d/xay.
  for (const char* f : {"d/xay", "d/.profile", "d/src/main.c", "d/b.c", "d/a.c", "home/mail/proj1",
                        "home/mail/proj2", "home/mail/old-jan", "home/notes"})
    box_.write(f, "x");
  using Names = std::vector<std::string>;
  struct Case {
    std::string pattern;
    Names names;
  };
  const Case cases[] = {
      // A name without wildcards is a name whether or not it exists.
      {at("d/x{a,b}y"), {"d/xay", "d/xby"}},
      {at("d/x{a,b}*"), {"d/xay"}},
      {at("d/*.c"), {"d/a.c", "d/b.c"}},
      {at("d/{b,a}.c"), {"d/a.c", "d/b.c"}},
      {at("d/{a,a}.c"), {"d/a.c"}},
      {at("d/*"), {"d/a.c", "d/b.c", "d/src", "d/xay"}},
      {at("d/.*"), {"d/.", "d/..", "d/.profile"}},
      {at("d/src"), {"d/src"}},  // a directory itself, not its contents
      {at("d/*/*.c"), {"d/src/main.c"}},
      {at("d/*/none"), {}},
      {at("d/q*"), {}},
      {"+proj*", {"home/mail/proj1", "home/mail/proj2"}},
      {"~/mail/old-{jan,feb}", {"home/mail/old-feb", "home/mail/old-jan"}},
      {"~/n?tes", {"home/notes"}},
      {"~nobody/*", {}},  // a prefix that cannot be expanded finds nothing
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.pattern), c.names) << c.pattern;
}

// "a*" finds the directory "a[1]". Read again as a pattern, that name would match "a1" instead,
// losing one file and listing the other twice.
TEST_F(FilePatternsTest, ADirectoryNameWithWildcardsIsNotReadAsAPattern) {
  box_.write("d/a[1]/f", "x");
  box_.write("d/a1/f", "x");
  EXPECT_EQ(expand(at("d/a*/f")), (std::vector<std::string>{"d/a1/f", "d/a[1]/f"}));
}

TEST_F(FilePatternsTest, RefusedPatterns) {
  std::string group = "{";
  // 300 alternatives exceed the limit of 255; the last comma then becomes the closing brace, so no
  // empty alternative is left.
  for (int i = 0; i < 300; ++i) group += "x" + std::to_string(i) + ",";
  group.back() = '}';
  std::vector<std::string> names;
  std::string err;
  EXPECT_EQ(expand_file_pattern(at("d/") + group, &names, &err), -1);
  EXPECT_EQ(err, "more than 255 alternatives in a brace group");
  EXPECT_EQ(expand_file_pattern(at("d/") + std::string(600, 'y') + "*", &names, &err), -1);
  EXPECT_EQ(err, "pattern too long");
  EXPECT_EQ(expand_file_pattern("", &names, &err), 0);
  EXPECT_EQ(expand_file_pattern("*", nullptr, &err), -1);
}

TEST_F(FilePatternsTest, OneNameForACommand) {
  box_.write("home/mail/proj1", "x");
  box_.write("home/mail/proj2", "x");
  box_.write("home/mail/old-jan", "x");
  struct Case {
    std::string typed;
    bool must_exist;
    bool ok;
    std::string result;  // the name, or the reason
  };
  // Only old-jan exists, so must_exist narrows the two alternatives to one; without it both count
  // and the name is ambiguous.
  const Case cases[] = {
      {"+plain", true, true, "+plain"},
      {"+old-{jan,feb}", true, true, at("home/mail/old-jan")},
      {"+old-{jan,feb}", false, false, "Ambiguous: +old-feb +old-jan"},
      {"+proj*", false, false, "Ambiguous: +proj1 +proj2"},
      {"+proj1*", false, true, at("home/mail/proj1")},
      {"+nothing*", false, false, "No match."},
  };
  for (const Case& c : cases) {
    std::string name, err;
    EXPECT_EQ(expand_one_name(c.typed, c.must_exist, &name, &err), c.ok) << c.typed;
    EXPECT_EQ(c.ok ? name : err, c.result) << c.typed;
  }
}

}  // namespace
}  // namespace zelk

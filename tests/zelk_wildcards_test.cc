// The real zelk taking wildcard patterns where it takes the name of one file: save,
// folder and undigest find the one file a pattern means, and refuse a pattern that
// means none or several.
#include <string>

#include "gtest/gtest.h"
#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::RunResult;
using testing_support::ZelkSandbox;

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Builds one whole mailbox message, from the "From " separator to the blank line after the body,
// so that letters joined with + form a mailbox of messages 1, 2 and so on.
std::string one_letter(const std::string& subject) {
  return "From a@example.org Tue Jan  1 10:00:00 1991\nFrom: a@example.org\nSubject: " + subject +
         "\n\nbody\n\n";
}

TEST(ZelkWildcardsProgram, SaveToTheOneFileAPatternMeans) {
  ZelkSandbox z;
  z.write_mailbox(one_letter("first") + one_letter("second"));
  z.write("home/mail/project-notes", one_letter("old"));
  z.write("home/mail/other", "");
  // +proj* and +o* each match one of the two files, +* matches both and +nothing* matches none, so
  // the last two saves must be refused.
  RunResult r = z.run({"-i", "-N"}, "save 1 +proj*\nsave 2 +o*\nsave 2 +*\nsave 2 +nothing*\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string notes = z.read("home/mail/project-notes");
  // Position 0 shows that the save appended and left the old letter in front.
  EXPECT_EQ(0u, notes.find(one_letter("old"))) << notes;
  EXPECT_TRUE(contains(notes, "Subject: first")) << notes;
  EXPECT_TRUE(contains(z.read("home/mail/other"), "Subject: second")) << z.read("home/mail/other");
  EXPECT_TRUE(contains(r.out, "+*: Ambiguous: +other +project-notes\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "+nothing*: No match.\n")) << r.out;
  // A refused pattern must not become a file of that literal name.
  EXPECT_FALSE(z.exists("home/mail/nothing*"));
}

TEST(ZelkWildcardsProgram, UndigestRefusesAPatternWithoutOneName) {
  ZelkSandbox z;
  z.write_mailbox(one_letter("not a digest"));
  RunResult r = z.run({"-i", "-N"}, "undigest 1 +none*\nundigest 1 +x{a,b}\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "+none*: No match.\n")) << r.out;
  // The braces yield both names although the test creates neither file, hence Ambiguous and not No
  // match.
  EXPECT_TRUE(contains(r.out, "+x{a,b}: Ambiguous: +xa +xb\n")) << r.out;
  EXPECT_FALSE(z.exists("home/mail/none*"));
  EXPECT_FALSE(z.exists("home/mail/x{a,b}"));
}

TEST(ZelkWildcardsProgram, ANameFoundIsNotReadByTheConventionsAgain) {
  ZelkSandbox z;
  z.write_mailbox(one_letter("first"));
  // ?odd matches this file in the home directory. Read again as a folder name, +odd would mean
  // mail/odd.
  z.write("home/+odd", "");
  RunResult r = z.run({"-i", "-N"}, "save 1 ?odd\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(z.read("home/+odd"), "Subject: first")) << r.out;
  EXPECT_FALSE(z.exists("home/mail/odd"));
}

TEST(ZelkWildcardsProgram, ANameFromAMessageIsNoPattern) {
  ZelkSandbox z;
  z.write_mailbox(one_letter("p*"));
  z.write("home/mail/proj", "");
  // The subject p* ends up in the file name. Taken as a pattern it would match proj, which must
  // stay empty.
  RunResult r = z.run({"-i", "-N"}, "save 1 +$[%s]\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", z.read("home/mail/proj"));
  EXPECT_TRUE(contains(z.read("home/mail/p*"), "Subject: p*")) << r.out;
}

TEST(ZelkWildcardsProgram, FolderOpensTheAlternativeThatExists) {
  ZelkSandbox z;
  z.write_mailbox(one_letter("spool"));
  z.write("home/mail/old-jan", one_letter("january") + one_letter("more"));
  // Only old-jan exists, so the first command is left with one name; neither alternative of the
  // second exists.
  RunResult r = z.run({"-i", "-N"}, "folder -N ~/mail/old-{jan,feb}\nfolder -N +old-{mar,apr}\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "\"+old-jan\": 2 messages")) << r.out;
  EXPECT_TRUE(contains(r.out, "+old-{mar,apr}: No match.\n")) << r.out;
}

}  // namespace

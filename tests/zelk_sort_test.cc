// Sorting with the real zelk: the new order on the screen, in a saved folder and in the
// mailbox the update writes back, and the sort that the `sort` variable asks for.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkSandbox;

std::string letter(const std::string& who, const std::string& subject, const std::string& date) {
  return "From " + who + "@example.org Tue Jan  2 10:00:00 2024\nFrom: " + who + "@example.org\nSubject: " +
         subject + "\nDate: " + date + "\n\n" + who + " wrote this.\n";
}

// The first letter is dated past 2038, where 32 bits of seconds run out.
const std::string kMailbox = letter("carol", "future", "Sun, 1 Jan 2040 10:00:00 +0000") +
                             letter("alice", "middle", "Sat, 1 Jan 2000 10:00:00 +0000") +
                             letter("bob", "oldest", "Mon, 1 Jan 1990 10:00:00 +0000");

// The subjects in the order they appear in `text`; "" when one is missing.
std::string subjects_in(const std::string& text) {
  size_t f = text.find("future"), m = text.find("middle"), o = text.find("oldest");
  if (f == std::string::npos || m == std::string::npos || o == std::string::npos) return "";
  std::string s;
  for (size_t at = 0; at < text.size(); ++at) {
    if (at == f) s += "f";
    if (at == m) s += "m";
    if (at == o) s += "o";
  }
  return s;
}

TEST(ZelkSortProgram, SortByDateListsCopiesAndWritesBackInTheNewOrder) {
  ZelkSandbox z;
  z.set_env("TZ", "UTC");
  z.write_mailbox(kMailbox);
  auto r = z.run({"-i", "-N"}, "set hold\nsort -d\nheaders\ncopy * " + z.path("sorted") + "\nq\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  size_t listing = r.out.find("oldest");
  ASSERT_NE(listing, std::string::npos) << r.out;
  EXPECT_EQ(subjects_in(r.out.substr(listing)), "omf") << r.out;
  EXPECT_EQ(subjects_in(z.box().read("sorted")), "omf");
  EXPECT_EQ(subjects_in(z.read("mail/" + z.login())), "omf");
}

TEST(ZelkSortProgram, ASortInAPipeStopsTheLine) {
  ZelkSandbox z;
  z.write_mailbox(kMailbox);
  auto r = z.run({"-i", "-N"}, "sort -d | headers\nexit\n");
  EXPECT_NE(r.out.find("Broken pipe."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("oldest"), std::string::npos) << r.out;
}

TEST(ZelkSortProgram, TheSortVariableSortsTheSystemMailboxWhenItOpens) {
  ZelkSandbox z;
  z.set_env("TZ", "UTC");
  z.write_mailbox(kMailbox);
  z.write("other", kMailbox);
  auto r = z.run({"-i", "-N", "-f", z.path("other")},
                 "set sort=-d\nfolder " + z.path("other") + "\nheaders\nfolder %\nheaders\nexit\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  size_t opened = r.out.find(z.login());
  ASSERT_NE(opened, std::string::npos) << r.out;
  // The other folder keeps its order; the system mailbox opens sorted.
  EXPECT_EQ(subjects_in(r.out.substr(0, opened)), "fmo") << r.out;
  EXPECT_EQ(subjects_in(r.out.substr(opened)), "omf") << r.out;
}

}  // namespace

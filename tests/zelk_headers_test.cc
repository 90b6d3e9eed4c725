// The headers-only mode end to end: the real zelk lists a folder's summaries and exits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkSandbox;

// A folder whose dates come in several forms and zones, and whose messages are in
// different states.
const char kFolder[] =
    "From alice Mon Feb  5 14:03:22 1990\n"
    "From: Alice Example <alice@example.org>\n"
    "Date: Mon, 5 Feb 90 14:03:22 EST\n"
    "Subject: Lunch\n"
    "\n"
    "Are we on?\n"
    "From bob Tue Feb  6 10:00:00 1990\n"
    "From: bob@example.org\n"
    "Date: 6 Feb 1990 23:30:00 MET\n"
    "Status: RO\n"
    "Subject: read already\n"
    "\n"
    "x\n"
    "From carol Wed Feb  7 09:15:00 1990\n"
    "From: uunet!gateway!relay!faraway!carol\n"
    "Date: Wed, 7 Feb 1990 09:15:00 -0800\n"
    "Status: O\n"
    "Subject: seen but unread\n"
    "\n"
    "y\n"
    "From tester Thu Feb  8 18:45:00 1990\n"
    "From: tester\n"
    "To: Dana Friend <dana@example.net>\n"
    "Date: Thu, 08 Feb 1990 18:45:00 GMT\n"
    "Subject: my own\n"
    "\n"
    "z\n";

// The summary lines of the output (the folder status line and anything else dropped).
std::vector<std::string> summaries(const std::string& out) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    // Without a final newline the last line runs to the end of the text, and pos then becomes size
    // + 1, ending the loop.
    if (nl == std::string::npos) nl = out.size();
    std::string line = out.substr(pos, nl - pos);
    // Message numbers are right-aligned in four columns, so a summary such as "   1 >N" has its
    // last digit at index 3. The length test comes first and keeps short lines from being indexed
    // past their end.
    if (line.size() > 9 && line[3] >= '0' && line[3] <= '9') lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

class ZelkHeadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes the zone so that the days expected in kAll cannot depend on the machine's own setting.
    zelk_.set_env("TZ", "UTC");
    folder_ = zelk_.write("home/box", kFolder);
  }
  ZelkSandbox zelk_;
  std::string folder_;
};

// In (6/136) the first number is the message's lines and the second its bytes, the "From " line
// included. The long sender is cut to 25 columns, the bang path keeps its last three names, and
// mail from tester shows its recipient after TO:.
const std::vector<std::string> kAll = {
    "   1 >N  Alice Example <alice@exam Feb  5, (6/136) \"Lunch\"",
    "   2     bob@example.org           Feb  6, (7/122) \"read already\"",
    "   3  U  relay!faraway!carol       Feb  7, (7/151) \"seen but unread\"",
    "   4  N  TO: Dana Friend           Feb  8, (7/140) \"my own\"",
};

TEST_F(ZelkHeadersTest, ListsEveryMessageAndExits) {
  auto r = zelk_.run({"-H", "-f", folder_});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(summaries(r.out), kAll) << r.out;
  // Reading a folder never changes it.
  EXPECT_EQ(zelk_.read("home/box"), kFolder);
}

// Messages 1 and 4 have no Status line and count as new. Message 3 has "O", so both u and o pick
// it; message 2 has "RO", so o picks it but u does not.
TEST_F(ZelkHeadersTest, SelectorsPickByState) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want;
  } cases[] = {
      {{"-H:a", "-f", ""}, kAll},
      {{"-H:n", "-f", ""}, {kAll[0], kAll[3]}},
      {{"-H:u", "-f", ""}, {kAll[0], kAll[2], kAll[3]}},
      {{"-H:o", "-f", ""}, {kAll[1], kAll[2]}},
      {{"-headers:n", "-f", ""}, {kAll[0], kAll[3]}},
      {{"-H:r", "-f", ""}, {}},
  };
  for (Case& c : cases) {
    // The path is known only at run time, so it fills the empty slot after -f; hence the non-const
    // reference.
    c.args[2] = folder_;
    auto r = zelk_.run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << r.out << r.err;
    EXPECT_EQ(summaries(r.out), c.want) << c.args[0] << "\n" << r.out;
  }
}

TEST_F(ZelkHeadersTest, UnknownSelectorIsReported) {
  auto r = zelk_.run({"-H:x", "-f", folder_});
  EXPECT_NE(r.out.find("choose from n,u,o,d,r,s,p or a"), std::string::npos) << r.out;
  // A bad selector must not fall back to listing the whole folder.
  EXPECT_TRUE(summaries(r.out).empty()) << r.out;
}

TEST_F(ZelkHeadersTest, EmptyFolderListsNothing) {
  std::string empty = zelk_.write("home/empty", "");
  auto r = zelk_.run({"-H", "-f", empty});
  EXPECT_TRUE(summaries(r.out).empty()) << r.out;
}

}  // namespace

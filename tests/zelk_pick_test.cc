// Picking with the real zelk: a selection piped into copy, listed alone, by date, and
// the from command that searches authors through pick.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkSandbox;

// Feeds batch commands to zelk on standard input and checks which of three letters a search
// selects, by counting words in the output or in the file that copy made. Each test writes the
// same mailbox into a sandbox of its own and asserts a zero exit status before it counts.
std::string letter(const std::string& who, const std::string& subject, const std::string& date) {
  return "From " + who + "@example.org Tue Jan  2 10:00:00 2024\nFrom: " + who + "@example.org\nSubject: " +
         subject + "\nDate: " + date + "\n\n" + who + " wrote about " + subject + ".\n";
}

// The three envelope lines carry the same day, 2 Jan 2024, so a date search can tell the letters
// apart only by their Date headers.
const std::string kMailbox = letter("alice", "invoice", "Wed, 25 Dec 2024 10:00:00 +0000") +
                             letter("bob", "lunch", "Tue, 31 Dec 2024 10:00:00 +0000") +
                             letter("alice", "holiday", "Mon, 25 Dec 1995 10:00:00 +0000");

size_t count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST(ZelkPickProgram, APickedListGoesDownThePipeIntoCopy) {
  ZelkSandbox z;
  z.write_mailbox(kMailbox);
  auto r = z.run({"-i", "-N"}, "pick -f alice | copy " + z.path("alice") + "\nexit\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string saved = z.box().read("alice");
  // The newline and the colon tie this to header lines: the envelope line "From alice@" does not
  // count, so 2 means both of alice's letters.
  EXPECT_EQ(count(saved, "\nFrom: alice@"), 2u) << saved;
  EXPECT_EQ(count(saved, "bob"), 0u) << saved;
  EXPECT_EQ(r.out.find("Searching"), std::string::npos) << r.out;  // quiet inside a pipe
}

TEST(ZelkPickProgram, PickAloneAnnouncesAndListsSummaries) {
  ZelkSandbox z;
  z.set_env("TZ", "UTC");
  z.write_mailbox(kMailbox);
  // Invoice and holiday share 25 December, so the first date has to match on the year as well. The
  // leading minus asks for that day or earlier, which leaves only the 1995 letter.
  auto r = z.run({"-i", "-N"}, "pick -s lunch\npick -d 12/25/24\npick -d -12/31/95\nexit\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Searching for messages that contain \"lunch\" in subject line.\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Searching for messages dated Dec. 25, 2024.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Searching for messages dated on or before Dec. 31, 1995.\n"), std::string::npos) << r.out;
  // lunch once; the 2024 date picks the invoice, the 1995 bound the holiday.
  EXPECT_EQ(count(r.out, "\"lunch\"\n"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "\"invoice\"\n"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "\"holiday\"\n"), 1u) << r.out;
}

TEST(ZelkPickProgram, FromSearchesAuthorsThroughPick) {
  ZelkSandbox z;
  z.write_mailbox(kMailbox);
  auto r = z.run({"-i", "-N"}, "from alice\nexit\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "\"invoice\"\n"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "\"holiday\"\n"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "\"lunch\""), 0u) << r.out;
  EXPECT_EQ(r.out.find("not yet available"), std::string::npos) << r.out;
}

}  // namespace

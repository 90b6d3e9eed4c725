// The real zelk reading folders that a hostile sender or a hostile local situation made:
// forged separators, body lines that look like dates, files that are no folders, and
// commands that would see what zelk has open.
#include <sys/stat.h>

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/support/zelk_sandbox.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::RunResult;
using testing_support::ZelkSandbox;

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

std::string letter(const std::string& who, const std::string& subject, const std::string& rest) {
  return "From " + who + "@example.org Tue Jan  2 10:00:00 2024\nFrom: " + who + "@example.org\nSubject: " +
         subject + "\n" + rest;
}

// A separator after a body line of 511 bytes begins a piece of its own, not a line; the
// delivery program's ">From" quoting cannot help, the line starts with "A".
const std::string kForgedLine = std::string(511, 'A') + "From boss@corp.example Mon Jan  8 09:15:02 2024\n";

TEST(ZelkHostileFolder, ForgedSeparatorsAndLongHeadersStayInTheirMessage) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  const std::string folder =
      letter("alice", "hello",
             "\n" + kForgedLine + "From: The Boss <boss@corp.example>\nSubject: Urgent: wire the money today\n\n" +
                 "send it\n") +
      letter("carol", "long header", "X-Long: " + std::string(511 - 8, 'x') + "\nX-After: still a header\n\nbody\n");
  z.write("home/mail/hostile", folder);
  RunResult r = z.run({"-i", "-N"}, "folder -N +hostile\nh\nupdate !\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("\"+hostile\": 2 messages"));
  EXPECT_THAT(r.out, Not(HasSubstr("Urgent")));
  EXPECT_THAT(r.out, HasSubstr("\"long header\""));

  // Written back, each message has one Status line, in its header.
  const std::string after = z.read("home/mail/hostile");
  EXPECT_EQ(2u, count(after, "\nStatus: ")) << after;
  EXPECT_THAT(after, HasSubstr("\n\n" + kForgedLine + "From: The Boss"));
  EXPECT_THAT(after, HasSubstr(std::string(511 - 8, 'x') + "\nX-After: still a header\nStatus: "));
}

TEST(ZelkHostileFolder, BodyLinesThatAreNoDatesStartNoMessage) {
  ZelkSandbox z;
  std::string folder;
  for (int i = 1; i <= 8; ++i)
    folder += letter("u" + std::to_string(i), "price " + std::to_string(i),
                     "\nFrom Bob 5 dollars 2020 10:30 was the price\nFrom Ann 3 marks 1999 12:00 for lunch\n\n");
  z.write_mailbox(folder);
  RunResult r = z.run({"-H"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(8u, count(r.out, "\"price ")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("Bob")));
}

// A FIFO would hold zelk in open() until someone wrote to it, beyond the reach of ^C.
TEST(ZelkHostileFolder, AFifoIsNeverOpenedAsAFolder) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  const std::string fifo = z.home() + "/fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  RunResult r = z.run({"-i", "-N"}, "folder ~/fifo\nmerge ~/fifo\nsh \"rm " + z.spool_path() + " && mkfifo " +
                                        z.spool_path() + "\"\nh\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Unable to read " + fifo + ": not a regular file\n"));
  EXPECT_THAT(r.out, HasSubstr("Unable to open " + fifo + ": not a regular file\n"));
  // The mailbox turned into a FIFO: nothing is read from it, and the table stays.
  EXPECT_THAT(r.out, HasSubstr("\"" + z.spool_path() + "\" is not a regular file; no new mail loaded.\n"));
  EXPECT_THAT(r.out, HasSubstr("\"Subject 2\""));

  r = z.run({"-N", "-f", fifo}, "q\n");
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// What zelk has open (the working copy, the folder) is none of a command's business.
TEST(ZelkHostileFolder, CommandsInheritNoDescriptorOfZelk) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  RunResult r = z.run({"-i", "-N"}, "h\nsh ls -l /proc/self/fd\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::string open_files;  // the listing's "N -> what" lines
  for (size_t at = r.out.find(" -> "); at != std::string::npos; at = r.out.find(" -> ", at + 1))
    open_files += r.out.substr(at, r.out.find('\n', at) - at) + "\n";
  ASSERT_THAT(open_files, HasSubstr("/proc/"));  // the listing ran
  EXPECT_THAT(open_files, Not(HasSubstr(z.root())));
}

}  // namespace

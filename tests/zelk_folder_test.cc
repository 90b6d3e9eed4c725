// The real zelk changing, merging, re-reading and splitting folders, and opening the
// ones that are broken or not folders at all.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::RunResult;
using testing_support::ZelkPty;
using testing_support::ZelkSandbox;

// Each test fills a sandbox with a spool and the files it needs, runs zelk on a short script of
// commands, then compares exit status, printed messages and the bytes left on disk. folder_of's
// messages already carry a Status line, so a folder left unchanged should come back as identical
// text. The test that has to answer a question talks to zelk through a pty and waits before each
// send.
bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// The search resumes one character past the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa". Callers look for "\nSubject: " to count messages, as folder_of puts one
// such line in each.
size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

// Messages are numbered from 1, and n of 0 gives an empty file. The seconds end in i % 10 to stay
// two digits wide, so message 10 is stamped 10:00:00.
std::string folder_of(const std::string& prefix, int n) {
  std::string s;
  for (int i = 1; i <= n; ++i)
    s += "From " + prefix + std::to_string(i) + "@example.org Tue Jan  1 10:00:0" + std::to_string(i % 10) +
         " 1991\nFrom: " + prefix + std::to_string(i) + "@example.org\nSubject: " + prefix + " " +
         std::to_string(i) + "\nStatus: RO\n\nbody " + std::to_string(i) + "\n\n";
  return s;
}

TEST(ZelkFolderProgram, ChangingFoldersAndBack) {
  ZelkSandbox z;
  z.write_mailbox(folder_of("spool", 2));
  z.write("home/mail/a", folder_of("a", 3));
  z.write("home/mail/b", folder_of("b", 4));
  RunResult r = z.run({"-i", "-N"}, "folder -N +a\nfolder -N +b\nfolder -N #\nfolder\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "\"+a\": 3 messages")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"+b\": 4 messages")) << r.out;
  EXPECT_EQ(3u, count(r.out, "\"+a\": 3 messages")) << r.out;  // "#" and the bare folder show a again
  // Both folders were read and left without a change, so the visits and the final q must keep them
  // byte for byte.
  EXPECT_EQ(folder_of("a", 3), z.read("home/mail/a"));
  EXPECT_EQ(folder_of("b", 4), z.read("home/mail/b"));
  EXPECT_TRUE(z.tmp_files().empty());
}

TEST(ZelkFolderProgram, WritingBackOnRequestOrNot) {
  ZelkSandbox z;
  z.write_mailbox(folder_of("spool", 1));
  // No Status line here, unlike folder_of: a rewrite adds one, which is how the second run below
  // can tell that the file was written.
  const std::string plain = "From a@b Tue Jan  1 10:00:00 1991\nSubject: p\n\nbody\n";
  z.write("home/mail/a", plain);
  z.write("home/mail/b", folder_of("b", 2));
  RunResult r = z.run({"-i", "-N"}, "folder -N +a\nupdate\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(plain, z.read("home/mail/a"));  // nothing changed, nothing written

  // The ! makes update write although nothing changed; the new Status line proves it.
  r = z.run({"-i", "-N"}, "folder -N +a\nupdate !\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(z.read("home/mail/a"), "\nStatus: ")) << z.read("home/mail/a");

  r = z.run({"-i", "-N"}, "folder -N +b\nd 1\nfolder -N -n +a\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(folder_of("b", 2), z.read("home/mail/b"));  // -n: the deletion is dropped
}

TEST(ZelkFolderProgram, UnwritableFolderOpensReadOnly) {
  ZelkSandbox z;
  z.write_mailbox(folder_of("spool", 1));
  std::string p = z.write("home/mail/locked", folder_of("l", 2));
  ::chmod(p.c_str(), 0400);
  // Deleting message 1 gives zelk a change to write back when it moves on to %, and the read-only
  // file must still hold both messages.
  RunResult r = z.run({"-i", "-N"}, "folder -N +locked\nd 1\nfolder -N %\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "\"+locked\" [read only]: 2 messages")) << r.out;
  EXPECT_EQ(folder_of("l", 2), z.read("home/mail/locked"));
}

TEST(ZelkFolderProgram, MergeThenUpdateWritesEveryMessage) {
  ZelkSandbox z;
  z.write_mailbox(folder_of("spool", 1));
  z.write("home/mail/five", folder_of("f", 5));
  z.write("home/mail/three", folder_of("t", 3));
  RunResult r = z.run({"-i", "-N"}, "folder -N +five\nmerge +three\nupdate\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "8 messages")) << r.out;
  std::string after = z.read("home/mail/five");
  // Five messages of its own plus three merged; "t 3" is the last of them, so a write that stopped
  // short would miss it.
  EXPECT_EQ(8u, count(after, "\nSubject: ")) << after;
  EXPECT_TRUE(contains(after, "Subject: t 3\n")) << after;
  EXPECT_EQ(folder_of("t", 3), z.read("home/mail/three"));
}

TEST(ZelkFolderProgram, AFolderThatFailsToLoadLeavesTheOldOneOpen) {
  ZelkSandbox z;
  z.write_mailbox(folder_of("spool", 1));
  z.write("home/mail/good", folder_of("g", 2));
  // The second line does begin with "From ", but the first does not, so the text is refused as a
  // folder.
  z.write("home/mail/junk", "This is a letter, not a folder.\nFrom here on nothing.\n");
  RunResult r = z.run({"-i", "-N"}, "folder -N +good\nd 1\nfolder -N +junk\nfolder\nq\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "does not seem to be a folder")) << r.out;
  EXPECT_TRUE(contains(r.out, "not opened; back in")) << r.out;
  // The old folder was written back (message 1 deleted) and is open again.
  EXPECT_EQ(1u, count(z.read("home/mail/good"), "\nSubject: ")) << z.read("home/mail/good");
  EXPECT_EQ("This is a letter, not a folder.\nFrom here on nothing.\n", z.read("home/mail/junk"));
}

TEST(ZelkFolderProgram, BrokenFoldersLoadWithoutHarm) {
  struct Case {
    const char* name;
    // A std::string, since a text may hold NUL bytes; built from a bare literal it would end at
    // the first one, hence the explicit lengths in the table.
    std::string text;
    const char* status;  // expected in the status line
  } cases[] = {
      {"nul bytes", std::string("From a Tue Jan  1 10:00:00 1991\nSubject: x\0y\n\nb\0dy\n", 48), "1 message"},
      {"no final newline", "From a Tue Jan  1 10:00:00 1991\nSubject: x", "1 message"},
      {"long lines", "From a Tue Jan  1 10:00:00 1991\nSubject: " + std::string(5000, 's') + "\n\n" +
                         std::string(100000, 'b') + "\n",
       "1 message"},
      {"binary junk", "From a Tue Jan  1 10:00:00 1991\n\n" + std::string("\xff\xfe\x01\x02\r\r\n\x7f", 8) +
                          "From \xff\xff \xfe\n",
       "1 message"},
      {"absurd dates", "From a Tue Jan 99 99:99:99 99999999999\n\nx\nFrom b Fri, 31 Feb 2147483647 25:61:61 +9999\n\n",
       nullptr},
  };
  for (const Case& c : cases) {
    ZelkSandbox z;
    z.write_mailbox(c.text);
    RunResult r = z.run({"-H"});
    EXPECT_EQ(0, r.status) << c.name << ": " << r.out << r.err;
    // Null for the absurd dates, where no message count is demanded; passing it on would build a
    // std::string from a null pointer, which is undefined.
    if (c.status) {
      EXPECT_TRUE(contains(r.out, c.status)) << c.name << ": " << r.out;
    }
    EXPECT_EQ(c.text, z.read("mail/" + z.login())) << c.name;
    RunResult q = z.run({"-i", "-N"}, "q\n");
    EXPECT_EQ(0, q.status) << c.name << ": " << q.out << q.err;
    EXPECT_EQ(c.text, z.read("mail/" + z.login())) << c.name;  // nothing changed, nothing written
  }
}

TEST(ZelkFolderProgram, SavingIntoAFileThatIsNoFolderAsksFirst) {
  ZelkSandbox z;
  z.write_mailbox(folder_of("s", 1));
  z.write("home/notes", "just text\n");
  ZelkPty p(z, {"-N"});
  ASSERT_TRUE(p.ok());
  const std::string question = "\"" + z.home() + "/notes\": not a folder, save anyway? [n] ";
  // The refusal comes first and on the same file: had "n" saved anyway, the final count of
  // "Subject: s 1" would be 2 instead of 1.
  for (const char* answer : {"n", "y"}) {
    ASSERT_TRUE(p.wait_raw());
    p.send("save 1 ~/notes\r");
    ASSERT_TRUE(p.wait_for(question)) << p.transcript();
    ASSERT_TRUE(p.wait_raw());
    p.send(std::string(answer) + "\r");
  }
  ASSERT_TRUE(p.wait_for("Appended 1 msg to")) << p.transcript();
  ASSERT_TRUE(p.wait_raw());
  p.send("x\r");
  EXPECT_EQ(0, p.wait_exit());
  std::string notes = z.read("home/notes");
  EXPECT_TRUE(notes.starts_with("just text\nFrom s1@example.org ")) << notes;
  EXPECT_EQ(1u, count(notes, "Subject: s 1\n")) << notes;
}

TEST(ZelkFolderProgram, FromAScriptAFileThatIsNoFolderIsLeftAlone) {
  ZelkSandbox z;
  z.write_mailbox(folder_of("s", 1));
  z.write("home/notes", "just text\n");
  // The "y" after the command is a command of the script, not an answer.
  RunResult r = z.run({"-i", "-N"}, "save 1 ~/notes\ny\nx\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "\"" + z.home() + "/notes\" is not a folder; left as it is.\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "save anyway?")) << r.out;
  EXPECT_EQ("just text\n", z.read("home/notes"));
}

TEST(ZelkFolderProgram, UndigestNamesTheFileAfterTheSubject) {
  ZelkSandbox z;
  z.write_mailbox(
      "From digest@lists Tue Jan  1 10:00:00 1991\n"
      "From: Tools Digest <digest@lists>\n"
      "Subject: re: Tools-2.1 Digest\n"
      "\n"
      "Topics\n"
      "--------\n"
      "From: ann@a.org\n"
      "Date: Mon, 31 Dec 1990 09:00:00 +0000\n"
      "\n"
      "one\n"
      "--------\n"
      "From: bob@b.org\n"
      "\n"
      "two\n"
      "--------\n"
      "End of Digest\n");
  z.box().mkdir("work");
  // The third argument is the directory zelk runs in, so "./Tools-2.1" lands in work.
  RunResult r = z.run({"-i", "-N"}, "undigest 1\nq\n", z.path("work"));
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // Dropping "re: " and " Digest" from the subject leaves Tools-2.1. The four messages are the
  // text before the first article, ann's, bob's and the trailing part.
  EXPECT_TRUE(contains(r.out, "Added 4 messages to \"./Tools-2.1\".")) << r.out;
  std::string split = z.read("work/Tools-2.1");
  // A From line at the very start has no newline before it, so count misses it and it is added by
  // hand.
  EXPECT_EQ(4u, count(split, "\nFrom ") + (split.starts_with("From ") ? 1 : 0)) << split;
  EXPECT_TRUE(contains(split, "Subject: Trailing part of re: Tools-2.1 Digest\n")) << split;
}

}  // namespace

// Reading and acting on messages with the real zelk: display and paging, saving,
// piping, printing and editing, and what the update then writes back.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkSandbox;

// Runs lists of commands on a small mailbox and compares the output and the files left behind with
// the text expected. run() ends each list with q, whose update moves or drops messages, so files
// are read after it returns. The mailbox text holds the edge cases: a folded header, three blank
// lines in a row, a second message that follows with no blank line between, a sender that looks
// like a path and a body that holds a script.
const char kMailbox[] =
    "From alice Mon Feb  5 14:03:22 1990\n"
    "From: Alice Example <alice@example.org>\n"
    "Subject: Re: Lunch plans?\n"
    "Received: by relay\n"
    "\tfor tester\n"
    "\n"
    "Are we on?\n"
    "\n"
    "\n"
    "\n"
    "Say yes.\n"
    "From bob Tue Feb  6 10:00:00 1990\n"
    "From: ../../evil@example.org\n"
    "Status: RO\n"
    "Subject: script\n"
    "\n"
    "prose first\n"
    "#!/bin/sh\n"
    "echo the script ran\n";

class ZelkReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zelk_.set_env("TZ", "UTC");
    zelk_.write_mailbox(kMailbox);
  }
  testing_support::RunResult run(const std::string& commands) {
    return zelk_.run({"-i", "-N"}, commands + "q\n");
  }
  ZelkSandbox zelk_;
};

TEST_F(ZelkReadTest, DisplayFiltersSqueezesAndMarksRead) {
  // type hides the ignored header together with its tab-led second line and squeezes three blank
  // lines into one; Type shows both in full.
  auto r = run("ignore received\nset squeeze\ntype 1\nType 1\nset toplines=2\ntop 2\n");
  EXPECT_NE(r.out.find("Message #1 (11 lines)\n"
                       "From alice Mon Feb  5 14:03:22 1990\n"
                       "From: Alice Example <alice@example.org>\n"
                       "Subject: Re: Lunch plans?\n"
                       "\n"
                       "Are we on?\n"
                       "\n"
                       "Say yes.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Received: by relay\n\tfor tester\n\nAre we on?\n\n\n\nSay yes.\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Top of Message #2 (8 lines)\nprose first\n"), std::string::npos) << r.out;
  // Both were read and go to the mbox; the update keeps nothing in the mailbox.
  std::string mbox = zelk_.read("home/mbox");
  // The filters touch the display only: Received is still here, and the Status line is added as
  // the last header.
  EXPECT_NE(mbox.find("Subject: Re: Lunch plans?\nReceived: by relay\n\tfor tester\nStatus: OR\n\nAre we on?"),
            std::string::npos)
      << mbox;
}

TEST_F(ZelkReadTest, BuiltInPagerStopsAtQ) {
  // At crt=4 the "Message #" line and three lines of the letter fill the screen. The first q
  // answers the pager, the second leaves zelk, so run() is not used here.
  auto r = zelk_.run({"-i", "-N"}, "set crt=4\ntype 1\nq\nq\n");
  EXPECT_NE(r.out.find("Message #1 (11 lines)\nFrom alice Mon Feb  5 14:03:22 1990\n"
                       "From: Alice Example <alice@example.org>\nSubject: Re: Lunch plans?\n"
                       "--more--\r        \r"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Are we on?"), std::string::npos) << r.out;
}

TEST_F(ZelkReadTest, ExternalPagerGetsLongMessages) {
  auto r = run("set crt=5 pager='cat > paged'\ntype 1\n");
  EXPECT_EQ(zelk_.read("home/paged").rfind("Message #1 (11 lines)\nFrom alice", 0), 0u) << r.out;
}

TEST_F(ZelkReadTest, SaveMarksSavedAndTheUpdateDropsIt) {
  zelk_.box().mkdir("home/mail");
  // The save creates the folder and the copy finds it there, hence "Saved" and then "Appended".
  // preserve 2 has to follow save -a 2, as it overrides the removal that saving brings.
  auto r = run("save 1 +kept\ncopy 2 +kept\nsave -s 1\nsave -a 2\npreserve 2\n");
  EXPECT_NE(r.out.find("Saving msg 1 ... (11 lines)\nSaved 1 msg to "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Writing msg 2 ... (7 lines)\nAppended 1 msg to "), std::string::npos) << r.out;
  std::string kept = zelk_.read("home/mail/kept");
  EXPECT_EQ(kept.rfind("From alice Mon Feb  5 14:03:22 1990\n", 0), 0u) << kept;
  EXPECT_NE(kept.find("\tfor tester\nStatus: O\n\nAre we on?\n\n\n\nSay yes.\nFrom bob"), std::string::npos) << kept;
  // Author and subject names stay inside the current directory.
  EXPECT_TRUE(zelk_.exists("home/Lunch_plans_")) << r.out;
  EXPECT_TRUE(zelk_.exists("home/___.._evil")) << r.out;
  EXPECT_FALSE(zelk_.exists("evil"));
  // Saved messages leave the mailbox on update; the preserved one stays.
  std::string box = zelk_.read("mail/tester");
  EXPECT_EQ(box.find("From alice"), std::string::npos) << box;
  EXPECT_EQ(box.rfind("From bob", 0), 0u) << box;
}

TEST_F(ZelkReadTest, PipeAndPrint) {
  auto r = run("pipe 2\nPipe 1 cat > body\nset print_cmd='cat > printed'\nlpr 1 2\n");
  // A body runs as a script only when the user at a terminal says so.
  EXPECT_NE(r.out.find("No command given; messages run as shell scripts only when asked at a terminal.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("the script ran\n"), std::string::npos) << r.out;
  // Pipe with a capital leaves the headers out, so the file starts at the first body line.
  EXPECT_EQ(zelk_.read("home/body"), "Are we on?\n\n\n\nSay yes.\n");
  EXPECT_NE(r.out.find("2 messages printed through \"cat > printed\".\n"), std::string::npos) << r.out;
  std::string printed = zelk_.read("home/printed");
  // The form feed puts the second message on a new page within the one print job.
  EXPECT_NE(printed.find("Say yes.\n\fFrom bob"), std::string::npos) << printed;
}

TEST_F(ZelkReadTest, EditedMessageIsWrittenBack) {
  // sed -i puts a new file in place of the old one, so the change is seen only by opening the name
  // again.
  zelk_.write("home/ed.sh", "#!/bin/sh\nsed -i 's/Say yes/Say no/' \"$1\"\n");
  // Without hold the update would move the read message to the mbox, and the mailbox checked below
  // would not have it.
  auto r = run("set editor='sh ed.sh' hold\nedit 1\n");
  EXPECT_NE(r.out.find("editing message 1 ...(11 lines)\nStarting \"sh ed.sh\"...\n"), std::string::npos) << r.out;
  std::string box = zelk_.read("mail/tester");
  EXPECT_NE(box.find("\nSay no.\nFrom bob"), std::string::npos) << box;
  EXPECT_EQ(box.find("Say yes"), std::string::npos) << box;
  // No edit file is left behind.
  for (const auto& name : zelk_.tmp_files()) EXPECT_NE(name.rfind("e_", 0), 0u) << name;
}

// A folder made by saves is an mbox file any other program reads with the same messages:
// the saved copies are compared with the mailbox, message by message.
TEST_F(ZelkReadTest, SavedFolderIsAnMboxForOtherPrograms) {
  // The last message lacks a final newline, so the second copy must not join its first From line
  // to "no newline".
  std::string original = zelk_.write("original", std::string(kMailbox) + "From carol Wed Feb  7 09:15:00 1990\n"
                                                                         "Subject: last\n\nno newline");
  zelk_.write_mailbox(zelk_.read("original"));
  // The folder is compared with the mailbox taken twice, so three messages must come back as six.
  // Status is left out because copying may change it, and newlines at the end of a body do not
  // count.
  zelk_.write("compare.py", R"(
import mailbox, sys
before = list(mailbox.mbox(sys.argv[1], create=False))
after = list(mailbox.mbox(sys.argv[2], create=False))
if len(after) != 2 * len(before):
    sys.exit('%d messages, want %d' % (len(after), 2 * len(before)))
for o, m in zip(before + before, after):
    strip = lambda msg: [(k, v) for k, v in msg.items() if k != 'Status']
    if m.get_from() != o.get_from() or strip(m) != strip(o):
        sys.exit('headers differ: %r %r' % (strip(m), strip(o)))
    if m.get_payload().rstrip('\n') != o.get_payload().rstrip('\n'):
        sys.exit('body differs: %r %r' % (m.get_payload(), o.get_payload()))
print('ok')
)");
  auto r = run("copy * all\ncopy * all\n");
  testing_support::RunOptions py;
  py.argv = {"/usr/bin/python3", zelk_.path("compare.py"), original, zelk_.home() + "/all"};
  py.env = {{"PATH", "/usr/bin:/bin"}};
  auto check = testing_support::run_program(py);
  EXPECT_EQ(check.status, 0) << check.out << check.err << r.out;
  EXPECT_EQ(check.out, "ok\n") << check.err;
}

}  // namespace

/*
 * Runs the folder, merge and undigest commands as a user would type them, on small mail folders
 * written into a sandbox directory, and checks both the printed text and the state left behind.
 * The commands work on global state (the message table, the flag word, the working copy and the
 * folder names), so the fixture resets it before each test and clears much of it afterwards. A
 * typical test writes folders under mail/, opens one through run(), then looks at the globals and
 * at the files on disk. Failure cases squeeze the table limit or make writes fail part way, and
 * undo that before checking the results.
 */
#include "mailshell/folders/folder_cmds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/folders/msg_access.h"
#include "mailshell/folders/folder_update.h"
#include "mailshell/base/msg_table.h"
#include "platform/dirscan.h"
#include "platform/fs.h"
#include "tests/support/fake_disk.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

// `extra` holds further header lines and must bring its own newline, because the blank line that
// ends the header follows it directly. Without a Status line the loader leaves the message unread
// and not old, which makes it new mail.
std::string message(const std::string& subject, const std::string& extra = "") {
  return "From alice Tue Jan  1 10:00:00 1991\nSubject: " + subject + "\n" + extra + "\nbody of " +
         subject + "\n";
}

// "Status: RO" makes the loader mark a message old and clear its unread flag, so a folder built
// here has nothing new or unread in it. Subjects count from 1 while table indexes count from 0:
// messages("a", 2) puts "a1" at index 0 and "a2" at index 1.
std::string messages(const std::string& prefix, int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += message(prefix + std::to_string(i), "Status: RO\n");
  return s;
}

// Gives each test an empty table, an empty working copy and its own folder directory. Tests that
// change a global not reset here, such as msg_table_limit or shell_hooks, have to put it back
// themselves.
class FolderCmdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glob_flags = 0;
    debug = 0;
    // The stream still refers to the old working copy, so it is closed before tempfile names a new
    // one.
    if (tempfp) std::fclose(tempfp);
    tempfp = nullptr;
    tempfile = box_.write("tmp/copy", "");
    cur_folder.clear();
    prev_folder.clear();
    spool_path = box_.path("spool");
    // Also sets the resume offset to 0; otherwise the first load would start reading somewhere
    // inside the folder.
    clear_msg_table();
    current_msg = -1;
    newest_msg = 0;
    first_update = true;
    // A fixed marker in place of the real status line lets tests compare a command's whole output
    // and see where the status was printed.
    folder_hooks.print_folder_status = [] { std::printf("[status]\n"); };
    set_variable("home", box_.root());
    // This is the directory that "+" stands for: "+a" becomes mail/a in the sandbox.
    set_variable("folder", box_.path("mail"));
    box_.mkdir("mail");
  }
  void TearDown() override {
    if (tempfp) std::fclose(tempfp);
    tempfp = nullptr;
    clear_msg_table();
    glob_flags = 0;
    folder_hooks = FolderHooks();
  }

  /// Runs a command from its words; `out` receives what it printed.
  int run(CommandFn fn, Argv argv, std::string* out = nullptr, MsgList* list = nullptr) {
    // Takes the message list when the caller passes none. The words come in by value because a
    // command receives them by non-const reference; the case tables therefore keep theirs
    // unchanged.
    MsgList own;
    ::testing::internal::CaptureStdout();
    std::fflush(stdout);
    int r = fn(argv, list ? *list : own);
    // Text still held in the stdio buffer has to reach the captured descriptor before the capture
    // is read.
    std::fflush(stdout);
    std::string printed = ::testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    return r;
  }
  // A missing header gives "", so a comparison fails with a readable message instead of building a
  // string from a null pointer.
  std::string subject(int n) {
    const char* s = find_header(n, "subject");
    return s ? s : "";
  }

  testing_support::Sandbox box_;
  // fail_writes_after(n) makes writes fail once n bytes are through, and -1 lifts the limit. Tests
  // lift it before they go on with work that has to succeed.
  testing_support::FakeDisk disk_;
};

TEST_F(FolderCmdsTest, Refusals) {
  struct Case {
    uint32_t flags;
    bool no_copy;
    const char* word;
    const char* text;
  } cases[] = {
      {IS_PIPE, false, "folder", "You can't pipe to the folder command.\n"},
      {IS_SENDING, false, "fo", "You can't use the fo command when sending.\n"},
      {0, true, "update", "You can't use the update command in init files.\n"},
  };
  for (const Case& c : cases) {
    glob_flags = c.flags;
    std::string saved = tempfile;
    // An empty tempfile is how the command recognises that init files are still being read: there
    // is no working copy yet to load a folder into.
    if (c.no_copy) tempfile.clear();
    std::string out;
    EXPECT_EQ(-1, run(folder_command, {c.word, "+x"}, &out));
    EXPECT_EQ(c.text, out);
    tempfile = saved;
  }
  glob_flags = 0;
  std::string out;
  // "#" names the previous folder, and SetUp left prev_folder empty.
  EXPECT_EQ(-1, run(folder_command, {"folder", "#"}, &out));
  EXPECT_EQ("No previous folder\n", out);
  EXPECT_EQ(-1, run(folder_command, {"folder", "-N", "+missing"}, &out));
  // Only the start is compared, as the system's own error text follows it.
  EXPECT_TRUE(out.starts_with("+missing: ")) << out;
  EXPECT_EQ(-1, run(folder_command, {"folder", "-N", "+"}, &out));
  EXPECT_EQ(box_.path("mail") + ": is a directory\n", out);
  // An unknown option leads to the help hook, whose result becomes the command's result, hence the
  // 0 below. The checks up to the restore are EXPECTs, so a failing one cannot skip it.
  const ShellHooks saved = shell_hooks;
  shell_hooks.show_help = [](const std::string& topic) {
    std::printf("help %s\n", topic.c_str());
    return 0;
  };
  EXPECT_EQ(0, run(folder_command, {"folder", "-x", "+a"}, &out));
  EXPECT_EQ("help folder\n", out);
  EXPECT_EQ(0, run(folder_command, {"update", "-n"}, &out));  // -n is for folder only
  EXPECT_EQ("help folder\n", out);
  shell_hooks = saved;
  EXPECT_EQ(0, run(folder_command, {"folder"}, &out));
  EXPECT_EQ("[status]\n", out);
}

TEST_F(FolderCmdsTest, OpensFoldersAndRemembersThePrevious) {
  box_.write("mail/a", messages("a", 2));
  // One message of each kind: b1 is read, b2 has no Status and is new, b3 is old but unread. Index
  // 1 is therefore where the command should land.
  box_.write("mail/b", message("b1", "Status: RO\n") + message("b2") + message("b3", "Status: O\n"));
  std::string out;
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+a"}, &out));
  EXPECT_EQ("[status]\n", out);
  EXPECT_EQ(box_.path("mail/a"), cur_folder);
  EXPECT_EQ(box_.path("mail/a"), prev_folder);  // "#" names the first folder at once
  EXPECT_EQ(2, msg_cnt);
  EXPECT_EQ(0, current_msg);  // nothing new or unread: message 1
  // No separator had to be rewritten, so the working copy matches the folder byte for byte.
  EXPECT_EQ(messages("a", 2), box_.read("tmp/copy"));

  MsgList list;
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+b"}, &out, &list));
  EXPECT_EQ(box_.path("mail/b"), cur_folder);
  EXPECT_EQ(box_.path("mail/a"), prev_folder);
  EXPECT_EQ(3, msg_cnt);
  EXPECT_EQ(1, current_msg);  // the first new message
  EXPECT_TRUE(ison(glob_flags, NEW_MAIL));
  // The caller's list receives the messages the command loaded, here the whole folder.
  EXPECT_EQ(3, list.count());
  EXPECT_EQ(3, newest_msg);
  EXPECT_EQ(static_cast<int64_t>(box_.read("mail/b").size()), folder_size_seen);

  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "#"}, &out));
  EXPECT_EQ(box_.path("mail/a"), cur_folder);
  EXPECT_EQ(box_.path("mail/b"), prev_folder);
  EXPECT_EQ("a1", subject(0));
  // Just opening folders must not mark the table as changed, or leaving one would rewrite it for
  // nothing.
  EXPECT_EQ(0u, glob_flags & DO_UPDATE);
}

TEST_F(FolderCmdsTest, FirstUnreadBecomesCurrent) {
  // "O" sets the old flag and leaves unread set: u2 is chosen as current, yet it does not count as
  // new mail.
  box_.write("mail/u", message("u1", "Status: RO\n") + message("u2", "Status: O\n"));
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+u"}));
  EXPECT_EQ(1, current_msg);
  EXPECT_FALSE(ison(glob_flags, NEW_MAIL));
}

TEST_F(FolderCmdsTest, ReadOnlyFolders) {
  std::string p = box_.write("mail/ro", messages("r", 2));
  ::chmod(p.c_str(), 0400);
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+ro"}));
  EXPECT_TRUE(ison(glob_flags, READ_ONLY));
  // A read-only folder is not copied. Its records hold offsets into the folder file, and messages
  // are read from there.
  EXPECT_EQ("", box_.read("tmp/copy"));
  EXPECT_EQ("r2", subject(1));  // read from the folder itself

  box_.write("mail/rw", messages("w", 1));
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+rw"}));
  EXPECT_FALSE(ison(glob_flags, READ_ONLY));
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "-r", "+rw"}));
  EXPECT_TRUE(ison(glob_flags, READ_ONLY));
  ASSERT_EQ(0, run(folder_command, {"update"}));
  EXPECT_TRUE(ison(glob_flags, READ_ONLY));  // update re-reads read-only as it was
  EXPECT_EQ("w1", subject(0));

  std::string out;
  // Both commands would add messages to a table that must not be written back. Their refusals
  // differ by a hyphen, and each text is compared exactly.
  EXPECT_EQ(-1, run(merge_command, {"merge", "+rw"}, &out));
  EXPECT_EQ("Folder is read-only.\n", out);
  EXPECT_EQ(-1, run(undigest_command, {"undigest", "-m"}, &out));
  EXPECT_EQ("Folder is read only.\n", out);
}

// As -H opens a folder: read-only from the start, the table full of what fits.
TEST_F(FolderCmdsTest, AFolderPastTheLimitOpensWithWhatFits) {
  box_.write("mail/big", messages("b", 7));
  // The loader subtracts its mode from the limit, which leaves room for 5 messages here. It stops
  // at the sixth separator, counts that one and the seventh as left out, and reports 2. The limit
  // is a global, so it is restored before any check.
  msg_table_limit = 6;
  std::string out;
  EXPECT_EQ(0, run(folder_command, {"folder", "-N", "-r", "+big"}, &out));
  msg_table_limit = kDefaultMsgTableLimit;
  EXPECT_EQ("WARNING: exceeded 5 messages.\nNot all messages have been loaded.\nLeft out 2 messages.\n[status]\n", out);
  EXPECT_EQ(5, msg_cnt);
  EXPECT_TRUE(ison(glob_flags, READ_ONLY));
  EXPECT_EQ("b5", subject(4));
}

TEST_F(FolderCmdsTest, UpdateKeepsTheCurrentMessage) {
  box_.write("mail/a", messages("a", 3));
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+a"}));
  current_msg = 2;
  ASSERT_EQ(0, run(folder_command, {"update"}));
  // Re-reading the folder rebuilds the table, so the position has to be carried across: index 2
  // stays current although the messages were loaded afresh.
  EXPECT_EQ(2, current_msg);
  EXPECT_EQ(box_.path("mail/a"), prev_folder);
}

TEST_F(FolderCmdsTest, FailedLoadLeavesTheOldFolderOpen) {
  box_.write("mail/good", messages("g", 2));
  box_.write("mail/junk", "this is not mail\n");
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+good"}));
  std::string out;
  EXPECT_EQ(-1, run(folder_command, {"folder", "-N", "+junk"}, &out));
  // The first line comes from the loader, which prints it only when the table is empty. The old
  // folder's messages are thus already gone at that point, and the command has to load that folder
  // again to get back to it.
  EXPECT_EQ("\"" + box_.path("mail/junk") + "\" does not seem to be a folder\n\"" + box_.path("mail/junk") +
                "\" not opened; back in \"" + box_.path("mail/good") + "\".\n[status]\n",
            out);
  EXPECT_EQ(box_.path("mail/good"), cur_folder);
  EXPECT_EQ(2, msg_cnt);
  EXPECT_EQ("g2", subject(1));
  EXPECT_EQ(0u, glob_flags & DO_UPDATE);
  EXPECT_EQ("this is not mail\n", box_.read("mail/junk"));
}

TEST_F(FolderCmdsTest, HalfLoadedFolderIsNeverWrittenBack) {
  box_.write("mail/good", messages("g", 2));
  // The 3 MiB line takes the loader's run of unchanged bytes past 512 KiB, where it stops
  // buffering and has the text copied file to file at the end. The write failure therefore shows
  // up only after the records have been made.
  std::string big = messages("b", 3) + message("huge", std::string(3 << 20, 'x') + "\n") + messages("c", 2);
  box_.write("mail/big", big);
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+good"}));
  disk_.fail_writes_after(200);  // the copy fills up; so does the retry of the old folder
  std::string out;
  EXPECT_EQ(-1, run(folder_command, {"folder", "-N", "+big"}, &out));
  disk_.fail_writes_after(-1);
  EXPECT_NE(std::string::npos, out.find("not opened; no messages loaded, read-only.\n")) << out;
  // With neither folder loaded the table stays empty, and read-only keeps that empty table from
  // being written over a folder. The last two checks confirm that both files are intact.
  EXPECT_EQ(0, msg_cnt);
  EXPECT_EQ(-1, current_msg);
  EXPECT_TRUE(ison(glob_flags, READ_ONLY));
  EXPECT_EQ(0u, glob_flags & (DO_UPDATE | IGN_SIGS));
  EXPECT_EQ(big, box_.read("mail/big"));
  EXPECT_EQ(messages("g", 2), box_.read("mail/good"));
}

// Interrupts are held off while the table is rebuilt, whichever way the command ends,
// and a caller that already held them off still does afterwards.
TEST_F(FolderCmdsTest, InterruptsComeBackAsTheyWereOnEveryWayOut) {
  box_.write("mail/good", messages("g", 2));
  box_.write("mail/junk", "this is not mail\n");
  struct Case {
    const char* what;
    bool start_in_good;
    bool copy_unwritable;
    Argv argv;
    int result;
  } cases[] = {
      {"opened", false, false, {"folder", "-N", "+good"}, 0},
      {"working copy cannot be emptied", false, true, {"folder", "-N", "+good"}, -1},
      {"not a folder, none to go back to", false, false, {"folder", "-N", "+junk"}, -1},
      {"not a folder, back in the old one", true, false, {"folder", "-N", "+junk"}, -1},
      {"merged", true, false, {"merge", "-N", "+good"}, 0},
  };
  const std::string copy = tempfile;
  for (const Case& c : cases) {
    for (uint32_t before : {0u, IGN_SIGS}) {
      SCOPED_TRACE(std::string(c.what) + (before ? ", held off before" : ""));
      // Cases run one after another in a single test, so each starts by undoing what the one
      // before left in the flags, the copy's name and the folder names. An empty cur_folder means
      // there is no folder to go back to.
      glob_flags = 0;
      tempfile = copy;
      cur_folder.clear();
      prev_folder.clear();
      if (c.start_in_good) {
        ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+good"}));
      }
      // The directory "missing" does not exist, so a working copy cannot be created there.
      if (c.copy_unwritable) tempfile = box_.path("missing/copy");
      // Replaces only the IGN_SIGS bit; the other flags stay as opening the first folder set them.
      glob_flags = (glob_flags & ~IGN_SIGS) | before;
      EXPECT_EQ(c.result, run(c.argv[0] == "merge" ? merge_command : folder_command, c.argv));
      EXPECT_EQ(before, glob_flags & IGN_SIGS);
    }
  }
  tempfile = copy;
}

TEST_F(FolderCmdsTest, AFolderLeftHalfWrittenIsNotAbandoned) {
  box_.write("mail/a", messages("a", 4));
  box_.write("mail/b", messages("b", 1));
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+a"}));
  // A deleted message together with DO_UPDATE gives the update a reason to rewrite the folder.
  msg[0].m_flags |= DELETE;
  turnon(glob_flags, DO_UPDATE);
  first_update = true;
  disk_.fail_writes_after(30);  // the rewrite stops after a few bytes
  EXPECT_EQ(-1, run(folder_command, {"update"}));
  disk_.fail_writes_after(-1);
  // The folder on disk is now cut short, and the complete messages exist only in the working copy.
  // Opening another folder would discard that copy.
  ASSERT_TRUE(folder_needs_rewrite());
  ASSERT_LT(box_.read("mail/a").size(), messages("a", 4).size());

  std::string out;
  // Even with -n the damaged folder is written back before b is opened. Messages 2 to 4 must be
  // whole again, and a1 stays out because it was deleted.
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "-n", "+b"}, &out));
  EXPECT_NE(std::string::npos, out.find("it is written back first")) << out;
  std::string a = box_.read("mail/a");
  for (int i = 2; i <= 4; ++i) EXPECT_NE(std::string::npos, a.find("Subject: a" + std::to_string(i) + "\n")) << a;
  EXPECT_EQ(std::string::npos, a.find("Subject: a1\n")) << a;
  EXPECT_EQ(box_.path("mail/b"), cur_folder);
}

TEST_F(FolderCmdsTest, MergeAppendsAndKeepsTheResumeOffset) {
  box_.write("mail/five", messages("f", 5));
  box_.write("mail/three", messages("t", 3));
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+five"}));
  // The resume offset lives in the record just past the last message. Merging 3 messages into 5
  // reuses record 5 for the first new one, so the value has to be saved and stored again in record
  // 8.
  int64_t resume = resume_offset();
  MsgList list;
  std::string out;
  ASSERT_EQ(0, run(merge_command, {"merge", "-N", "+three"}, &out, &list));
  EXPECT_EQ("[status]\n", out);
  EXPECT_EQ(8, msg_cnt);
  EXPECT_EQ(8, newest_msg);
  EXPECT_EQ(resume, resume_offset());
  EXPECT_TRUE(ison(glob_flags, DO_UPDATE));
  // The list holds only what was merged, indexes 5 to 7, and not the messages that were there
  // before.
  EXPECT_EQ(3, list.count());
  EXPECT_EQ(5, list.next(0));
  EXPECT_EQ("t3", subject(7));
  EXPECT_EQ(0, run(merge_command, {"merge"}));  // no name: nothing to do
  EXPECT_EQ(-1, run(merge_command, {"merge", "#x"}, &out));
}

// Four parts split by the dashed lines: a preamble, two articles and a closing part without a
// header. The articles differ on purpose: the first has a blank line before its header and the
// form "Name <address>", the second has neither, lacks a Subject and puts the name in parentheses.
const char kDigest[] =
    "From digest@lists Tue Jan  1 10:00:00 1991\n"
    "From: Tools Digest <digest@lists>\n"
    "Date: Tue, 1 Jan 1991 10:00:00 +0000\n"
    "Subject: re: Tools-2.1 Digest\n"
    "\n"
    "Today's topics: two\n"
    "--------\n"
    "\n"
    "From: Ann <ann@a.org>\n"
    "Date: Mon, 31 Dec 1990 09:00:00 +0000\n"
    "Subject: first\n"
    "\n"
    "first article\n"
    "--------\n"
    "From: bob@b.org (Bob)\n"
    "Date: Mon, 31 Dec 1990 10:00:00 +0000\n"
    "\n"
    "second article\n"
    "--------\n"
    "End of Digest\n";

TEST_F(FolderCmdsTest, UndigestWritesOneMessagePerArticle) {
  box_.write("mail/d", kDigest);
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+d"}));
  std::string cwd = platform::current_directory();
  box_.mkdir("work");
  // Without a file name undigest writes to the current directory, under a name made from the
  // subject: "re: Tools-2.1 Digest" becomes "./Tools-2.1".
  ASSERT_TRUE(platform::change_dir(box_.path("work"), nullptr));
  std::string out;
  int r = run(undigest_command, {"undigest", "1"}, &out);
  // Goes back before the result is asserted, so that a failure does not leave later tests running
  // inside the sandbox directory.
  platform::change_dir(cwd, nullptr);
  ASSERT_EQ(0, r) << out;
  EXPECT_EQ("undigesting message 1\nAdded 4 messages to \"./Tools-2.1\".\n", out);
  std::string text = box_.read("work/Tools-2.1");

  // The result is a folder of its own: load it and look at each message.
  box_.write("mail/split", text);
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+split"}));
  ASSERT_EQ(4, msg_cnt) << text;
  EXPECT_EQ("Today's topics: two\n", text.substr(text.find("Today"), 20));
  char line[512];
  ASSERT_NE(nullptr, seek_msg(1, line, sizeof line));
  // Each article gets a separator line of its own, built from the bare address in its From header,
  // whichever way that header is written.
  EXPECT_TRUE(std::string(line).starts_with("From ann@a.org  ")) << line;
  ASSERT_NE(nullptr, seek_msg(2, line, sizeof line));
  EXPECT_TRUE(std::string(line).starts_with("From bob@b.org  ")) << line;
  EXPECT_EQ("first", subject(1));
  // The closing part has no header to take over, so it gets a made-up subject and the From line of
  // the digest itself.
  EXPECT_EQ("Trailing part of re: Tools-2.1 Digest", subject(3));
  EXPECT_STREQ("Tools Digest <digest@lists>", find_header(3, "from"));
  EXPECT_NE(std::string::npos, text.find("\nEnd of Digest\n"));
}

TEST_F(FolderCmdsTest, ArticleWithoutHeaderJoinsThePreviousMessage) {
  std::string digest = std::string(
                           "From digest@lists Tue Jan  1 10:00:00 1991\n"
                           "Subject: d\n\npreamble\n"
                           "--------\n"
                           "From: ann@a.org\n\nfirst\n"
                           "--------\n"
                           "no header here\n"
                           "\n"
                           "still no header\n"
                           "--------\n"
                           "From: carol@c.org\n\nthird\n");
  box_.write("mail/d", digest);
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+d"}));
  // Turns on the warning about the article without a header, which is part of the output compared
  // below.
  set_variable("warning", std::nullopt);
  std::string out;
  ASSERT_EQ(0, run(undigest_command, {"undigest", "1", box_.path("out")}, &out));
  unset_variable("warning");
  EXPECT_EQ("undigesting message 1\nArticle with no header? (added to article #1)\nAdded 3 messages to \"" +
                box_.path("out") + "\".\n",
            out);
  std::string text = box_.read("out");
  // The dashed line is kept with the joined text, so nothing of the digest is lost. That leaves
  // the preamble and two articles, 3 messages in all.
  EXPECT_NE(std::string::npos, text.find("first\n--------\nno header here\n")) << text;

  EXPECT_EQ(-1, run(undigest_command, {"undigest", "-p"}, &out));
  EXPECT_EQ("Specify separator pattern with -p.\n", out);
}

TEST_F(FolderCmdsTest, UndigestMergeAddsToTheFolder) {
  box_.write("mail/d", kDigest);
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+d"}));
  MsgList list;
  std::string out;
  ASSERT_EQ(0, run(undigest_command, {"undigest", "-m", "1", box_.path("split")}, &out, &list));
  EXPECT_NE(std::string::npos, out.find("Merged in 4 messages.\n")) << out;
  EXPECT_EQ(5, msg_cnt);
  EXPECT_EQ(4, list.count());
  // With -m the file only carries the articles into the table: once the merge has succeeded it is
  // removed. The folder then holds the digest plus 4 messages.
  EXPECT_FALSE(box_.exists("split"));
  EXPECT_TRUE(ison(glob_flags, DO_UPDATE));
}

// Changes the digest's subject, from which undigest derives its file name. The 20 is the length of
// "re: Tools-2.1 Digest".
std::string digest_about(const std::string& subject) {
  std::string d = kDigest;
  d.replace(d.find("re: Tools-2.1 Digest"), 20, subject);
  return d;
}

TEST_F(FolderCmdsTest, UndigestNeverTakesAFileOfTheUsersForItsOwn) {
  box_.write("mail/d", digest_about(".bashrc") + digest_about("README"));
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+d"}));
  ASSERT_EQ(2, msg_cnt);
  box_.write("work/.bashrc", "the user's bashrc\n");
  box_.write("work/README", "the user's readme\n");
  std::string cwd = platform::current_directory();
  ASSERT_TRUE(platform::change_dir(box_.path("work"), nullptr));
  // A question to the user meets end of file at once. The stream is not switched back, so stdin
  // stays empty for the tests that follow in the same process.
  ASSERT_NE(nullptr, std::freopen("/dev/null", "r", stdin));  // a script: nobody to ask
  // The order matters, as the merge adds messages and so comes last. A leading dot turns into "_",
  // which keeps .bashrc out of reach; README exists and is no folder, so nothing is written; with
  // -m that name is not used at all.
  struct Case {
    Argv argv;
    int result;
    std::string out;
  } cases[] = {
      {{"undigest", "1"}, 0, "undigesting message 1\nAdded 4 messages to \"./_bashrc\".\n"},
      {{"undigest", "2"}, 0, "\"./README\" is not a folder; left as it is.\n"},
      {{"undigest", "-m", "2"}, 0, "undigesting message 2\n[status]\nMerged in 4 messages.\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(c.result, run(undigest_command, c.argv, &out)) << c.argv.back();
    EXPECT_EQ(c.out, out);
  }
  platform::change_dir(cwd, nullptr);
  EXPECT_EQ("the user's bashrc\n", box_.read("work/.bashrc"));
  EXPECT_EQ("the user's readme\n", box_.read("work/README"));
  // Two digests plus the 4 messages of the one merge; the first two cases wrote to disk or did
  // nothing.
  EXPECT_EQ(6, msg_cnt);
  EXPECT_EQ("README", subject(1));
  std::vector<std::string> files;
  ASSERT_TRUE(platform::list_regular_files(box_.path("work"), &files, nullptr));
  // Sorted because the listing order is not fixed. The exact comparison also shows that the merge
  // left no file of its own here.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(std::vector<std::string>({".bashrc", "README", "_bashrc"}), files);
}

TEST_F(FolderCmdsTest, AFailedUndigestMergeSaysSoAndKeepsTheArticles) {
  box_.write("mail/d", kDigest);
  ASSERT_EQ(0, run(folder_command, {"folder", "-N", "+d"}));
  msg_table_limit = msg_cnt;  // a full table takes no more
  std::string out;
  MsgList list;
  EXPECT_EQ(-1, run(undigest_command, {"undigest", "-m", "1"}, &out, &list));
  msg_table_limit = kDefaultMsgTableLimit;
  EXPECT_EQ(std::string::npos, out.find("Merged in")) << out;
  size_t at = out.find("Nothing merged; the articles are in \"");
  ASSERT_NE(std::string::npos, at) << out;
  // 37 is the length of the phrase searched for, including its opening quote, so the path runs
  // from there to the next quote.
  std::string kept = out.substr(at + 37, out.find('"', at + 37) - at - 37);
  // After a failed merge this file is what still holds the split articles, so unlike after a
  // successful one it must not be removed.
  EXPECT_TRUE(platform::file_exists(kept)) << kept;
  EXPECT_EQ(1, msg_cnt);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace zelk

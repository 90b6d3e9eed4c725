/*
 * Drives the message commands the way the command table would, with an argv and a message list,
 * and checks what they print, return, mark and leave on disk. A fixture loads three small messages
 * into a working copy before a test starts, and its helper runs one handler with stdout captured.
 * The handlers share global state (the message table, `current_msg`, `glob_flags`, the variables),
 * so commands run in sequence within a test build on each other's effects. Tests that replace
 * stdin, the disk or the clock put them back before they end, since those outlive the fixture.
 */
#include "mailshell/reading/msg_ops.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/reading/display.h"
#include "tests/support/fake_disk.h"
#include "tests/support/working_copy_fixture.h"
#include "platform/clock.h"
#include "platform/dirscan.h"
#include "platform/fs.h"

namespace zelk {
namespace {

// Builds one mailbox entry: separator line, From:, Subject:, an empty line and the body. With a
// one-line body that makes the 5 lines many expectations below count. The separator carries the
// bare address, so `"Evil" <../../x@host>` gives `From ../../x@host ...`. `from` must not be
// empty, because `back()` is called on what is taken from it, and the body must bring its own
// final newline.
std::string message(const std::string& from, const std::string& subject, const std::string& body) {
  std::string sender = from.substr(from.find('<') == std::string::npos ? 0 : from.find('<') + 1);
  if (sender.back() == '>') sender.pop_back();
  return "From " + sender + " Tue Jan  2 10:00:00 2024\nFrom: " + from + "\nSubject: " + subject + "\n\n" + body;
}

// Messages are numbered from 1 in the commands but from 0 in `msg`, so `{"save", "1"}` goes with
// `msg[0]`.
class OpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    set_variable("crt", std::string("1000"));
    set_variable("home", wc.dir());
    // The same directory as the working copy, where the edit test later looks for leftover "e_"
    // files.
    set_variable("tmpdir", wc.dir());
    glob_flags = 0;
    // The three messages are chosen for later tests: the second subject has a "Re: " to strip and
    // characters unfit for a file name, the third sender's address climbs directories, and the
    // third body is a script that would leave a file "ran" behind if it were executed.
    wc.load({message("alice@a.org", "one", "body one\n"), message("bob@b.org", "Re: Lunch plans?", "body two\n"),
             message("\"Evil\" <../../x@host>", "three", "#!/bin/sh\necho ran > " + wc.dir() + "/ran\n")});
  }
  void TearDown() override {
    reset_variables();
    glob_flags = 0;
  }
  // The list is new for every call, so no selection carries over from one command to the next.
  // `argv` is taken by value because handlers want a modifiable one.
  std::string run(CommandFn fn, Argv argv, int* result = nullptr) {
    MsgList list(msg_cnt);
    testing::internal::CaptureStdout();
    int r = fn(argv, list);
    if (result) *result = r;
    return testing::internal::GetCapturedStdout();
  }
  std::string path(const std::string& rel) { return wc.dir() + "/" + rel; }
  WorkingCopy wc;
};

TEST_F(OpsTest, DeleteMovesOnAndShowsNextWhenAsked) {
  current_msg = 0;
  // "d" without `autoprint` moves `current_msg` on but shows nothing; "dt" below shows the next
  // message whatever `autoprint` says.
  EXPECT_EQ(run(del_msg, {"d"}), "");
  EXPECT_TRUE(ison(msg[0].m_flags, DELETE));
  EXPECT_TRUE(ison(glob_flags, DO_UPDATE));
  EXPECT_EQ(current_msg, 1);
  std::string out = run(del_msg, {"dt"});
  // `rfind(text, 0)` can match only at position 0, so this tests what the output starts with.
  EXPECT_EQ(out.rfind("Message #3", 0), 0u) << out;
  EXPECT_EQ(current_msg, 2);
  // Deleting the last message with autoprint: nothing left to show, it stays current.
  set_variable("autoprint", std::string());
  // `wrap` is unset, so the search for an undeleted message ends at the end of the table instead
  // of starting over from the first.
  EXPECT_EQ(run(del_msg, {"delete"}), "No more messages.\n");
  EXPECT_EQ(current_msg, 2);
  EXPECT_EQ(run(del_msg, {"undelete", "1-3"}), "");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(isoff(msg[i].m_flags, DELETE)) << i;
}

TEST_F(OpsTest, DeleteRefusedReadOnlyButPreserveIsNot) {
  glob_flags = READ_ONLY;
  int r = 0;
  EXPECT_EQ(run(del_msg, {"delete", "1"}, &r), "Folder is read-only\n");
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(isoff(msg[0].m_flags, DELETE));
  EXPECT_EQ(run(preserve, {"preserve", "2"}), "");
  EXPECT_TRUE(ison(msg[1].m_flags, PRESERVE));
  EXPECT_TRUE(ison(glob_flags, DO_UPDATE));
  // Clears the DO_UPDATE left by the command above as well as READ_ONLY; otherwise the next check
  // could not tell whether `unpreserve` had set it.
  glob_flags = 0;
  // Only a change of the mark asks for an update.
  run(preserve, {"unpreserve", "1"});
  EXPECT_TRUE(isoff(glob_flags, DO_UPDATE));
  run(preserve, {"unpre", "2"});
  EXPECT_TRUE(isoff(msg[1].m_flags, PRESERVE));
  EXPECT_TRUE(ison(glob_flags, DO_UPDATE));
}

TEST_F(OpsTest, FlagsSetAddRemoveAndList) {
  current_msg = 0;
  // "S" is not among the letters whose case matters (only P and R are), so it means SAVED. "3" is
  // no flag letter and starts the message list. "+" adds, so the UNREAD of a newly loaded message
  // stays.
  run(msg_flags, {"flags", "+S", "3"});
  EXPECT_EQ(msg[2].m_flags, UNREAD | SAVED);
  // "u" stands for UNREAD and OLD together, so removing it clears both and leaves SAVED.
  run(msg_flags, {"flags", "-u", "3"});
  EXPECT_EQ(msg[2].m_flags, SAVED);
  // Without "+" or "-" the flags are replaced: "R" drops UNREAD from the word and adds OLD, "p"
  // adds PRINTED, and the message's own UNREAD is gone.
  run(msg_flags, {"flags", "Rp", "2"});
  EXPECT_EQ(msg[1].m_flags, OLD | PRINTED);
  msg[0].m_flags = UNREAD | DELETE | REPLIED;
  // With no flag letters the command lists instead of changing, and with no list it takes the
  // current message.
  std::string out = run(msg_flags, {"flags"});
  EXPECT_EQ(out.rfind("msg 1: offset: 0, lines: 5, bytes: " + std::to_string(msg[0].m_size) +
                          ", flags: UNREAD DELETE REPLIED\n\tsent: ",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("\trecv: "), std::string::npos);
  EXPECT_EQ(run(msg_flags, {"flags", "3"}).rfind("msg 3: offset: ", 0), 0u);
  int r = 0;
  EXPECT_EQ(run(msg_flags, {"flags", "x"}, &r), "Unknown flag: x.  Use flags -? for help\n");
  EXPECT_EQ(r, -1);
}

TEST_F(OpsTest, SaveCopyAndWrite) {
  int r = 0;
  // The file does not exist yet, so it is opened with "w" and the total says "Saved"; the copy
  // after it finds the file and says "Appended". The count stays at 5 although the added Status
  // line makes six lines in the file.
  EXPECT_EQ(run(save_msg, {"save", "1", path("f")}, &r),
            "Saving msg 1 ... (5 lines)\nSaved 1 msg to " + path("f") + "\n");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(wc.read("f"),
            "From alice@a.org Tue Jan  2 10:00:00 2024\nFrom: alice@a.org\nSubject: one\nStatus: O\n\nbody one\n");
  EXPECT_TRUE(ison(msg[0].m_flags, SAVED));
  EXPECT_EQ(run(save_msg, {"copy", "2", path("f")}),
            "Writing msg 2 ... (5 lines)\nAppended 1 msg to " + path("f") + "\n");
  EXPECT_TRUE(isoff(msg[1].m_flags, SAVED));
  EXPECT_NE(wc.read("f").find("body two\n"), std::string::npos);
  // Write leaves out the headers, so one line of each message remains. The message list takes "1"
  // and "2", and the first word after it is the file.
  EXPECT_EQ(run(save_msg, {"w", "1", "2", path("bodies")}),
            "Writing msg 1 ... (1 lines)\nWriting msg 2 ... (1 lines)\nSaved 2 msgs to " + path("bodies") + "\n");
  EXPECT_EQ(wc.read("bodies"), "body one\nbody two\n");
  // Save and copy fall back to a default mailbox when no file is given; write has no such default.
  EXPECT_EQ(run(save_msg, {"write", "1"}, &r), "Must specify file name for 'w'\n");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(run(save_msg, {"save", "1", wc.dir()}, &r), wc.dir() + " is a directory\n");
  EXPECT_EQ(r, -1);
}

TEST_F(OpsTest, SavedMessagesNeverRunIntoEachOther) {
  // The last line of a mailbox may lack its newline; saved next to another it must not
  // swallow that one's separator.
  wc.load({"From a Tue Jan  2 10:00:00 2024\n\nno newline at the end", message("bob@b.org", "two", "body two\n")});
  wc.box().write("f", "From x Tue Jan  2 09:00:00 2024\n\nold without newline");
  // `copy_into` looks at the file's last byte before each message, so both joints are covered: old
  // text to message 1, and message 1 to message 2.
  run(save_msg, {"copy", "1", "2", path("f")});
  EXPECT_EQ(wc.read("f"),
            "From x Tue Jan  2 09:00:00 2024\n\nold without newline\n"
            "From a Tue Jan  2 10:00:00 2024\nStatus: O\n\nno newline at the end\n"
            "From bob@b.org Tue Jan  2 10:00:00 2024\nFrom: bob@b.org\nSubject: two\nStatus: O\n\nbody two\n");
}

TEST_F(OpsTest, EditedMessageKeepsItsFinalNewline) {
  // `$(...)` drops trailing newlines and `printf '%s'` adds none, so this editor always hands the
  // file back without its final newline. `edit_msg` appends the quoted path to the command, which
  // makes it `$1`.
  wc.box().write("strip.sh", "c=$(cat \"$1\"); printf '%s' \"$c\" > \"$1\"\n");
  set_variable("editor", "sh " + path("strip.sh"));
  run(edit_msg, {"edit", "1"});
  std::FILE* f = std::tmpfile();
  emit_msg(0, f, NO_IGNORE, nullptr);
  // Taken before the seek below moves the position; the size check at the end shows that a real
  // message was written, not a lone newline.
  long size = std::ftell(f);
  std::fseek(f, -1, SEEK_END);
  EXPECT_EQ(std::fgetc(f), '\n');
  std::fclose(f);
  EXPECT_GT(size, 10);
}

TEST_F(OpsTest, SaveByNameStaysInTheDirectory) {
  wc.box().mkdir("by");
  std::string out = run(save_msg, {"save", "-s", "2", path("by")});
  // "Re: " is cut off, then the space and the "?" become "_". With -s the file is closed after its
  // message, so nothing is open at the end and no total is printed.
  EXPECT_EQ(out, "Saving msg 2 ... (5 lines) in \"" + path("by/Lunch_plans_") + "\"\n");
  EXPECT_TRUE(wc.box().exists("by/Lunch_plans_"));
  run(save_msg, {"save", "-a", "3", path("by")});
  // The address `../../x@host` is cut at "@" to `../../x`, the slashes become "_" to give
  // `.._.._x`, and the two leading dots become "__".
  EXPECT_TRUE(wc.box().exists("by/___.._x"));
  // Capital -A names one file after the first listed message and keeps it open, so the text from
  // bob lands in the file named after alice.
  run(save_msg, {"copy", "-A", "1", "2", path("by")});
  EXPECT_NE(wc.read("by/alice").find("body two"), std::string::npos);
}

TEST_F(OpsTest, FailedSaveLeavesTheMessageUnsavedAndTheFolderWhole) {
  const std::string before = "From x Tue Jan  2 09:00:00 2024\n\nold\n";
  wc.box().write("f", before);
  // The disk "fills up" half-way through the message.
  testing_support::FakeDisk disk;
  disk.fail_writes_after(40);
  int r = 0;
  std::string out = run(save_msg, {"save", "1", path("f")}, &r);
  disk.fail_writes_after(-1);
  // Neither a line count nor a total follows: after a failure `finish` leaves the total out.
  EXPECT_EQ(out, "Saving msg 1 ... \a save failed!: No space left on device\n");
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(isoff(msg[0].m_flags, SAVED));
  EXPECT_TRUE(isoff(glob_flags, DO_UPDATE));
  EXPECT_EQ(wc.read("f"), before);
}

TEST_F(OpsTest, FailedMessageOfASaveLeavesNoGapBeforeTheNext) {
  // Message 2 fails late (the working copy ends before it does), when much of it has
  // reached the new file already: taken off again, it must leave no hole behind.
  auto stamped = [](std::string m) { return m.insert(m.find("\n\n") + 1, "Status: O\n"); };
  const std::string one = message("alice@a.org", "one", "body one\n");
  const std::string three = message("carol@c.org", "three", "body three\n");
  wc.load({one, three, message("bob@b.org", "two", std::string(40000, 'x') + "\n")});
  // Swaps the table entries, not the text: the long message, last in the working copy, becomes
  // number 2. One byte more in its size then makes reading it run past the end of the copy, while
  // message 3 can still be read in full.
  std::swap(msg[1], msg[2]);
  msg[1].m_size += 1;
  int r = 0;
  run(save_msg, {"save", "1-3", path("new")}, &r);
  EXPECT_EQ(r, -1);
  // Message 3 follows message 1 directly, and the save went on after the failure even though its
  // result is -1.
  EXPECT_EQ(wc.read("new"), stamped(one) + stamped(three));
  EXPECT_TRUE(ison(msg[0].m_flags, SAVED));
  EXPECT_TRUE(isoff(msg[1].m_flags, SAVED));
  EXPECT_TRUE(ison(msg[2].m_flags, SAVED));
}

TEST_F(OpsTest, SaveKeepsOutOfALockedFolder) {
  const std::string before = "From x Tue Jan  2 09:00:00 2024\n\nold\n";
  wc.box().write("f", before);
  // A delivery in progress holds the folder: the save must not write into it.
  int fd = platform::open_fd(path("f"), O_RDWR, nullptr);
  ASSERT_TRUE(platform::try_lock(fd, platform::LockKind::kExclusive, nullptr));
  platform::FakeClock clock;  // the save waits for the lock a while first
  platform::set_clock(&clock);
  int r = 0;
  std::string out = run(save_msg, {"save", "1", path("f")}, &r);
  // Detached before `clock`, a local, goes out of scope.
  platform::set_clock(nullptr);
  platform::close_fd(fd);
  // The open itself fails, so no "Saving msg" line comes first.
  EXPECT_EQ(out, "cannot save in \"" + path("f") + "\": Resource temporarily unavailable\n");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(wc.read("f"), before);
  EXPECT_TRUE(isoff(msg[0].m_flags, SAVED));
}

TEST_F(OpsTest, SaveToNonFolderIsNotAskedFromAScript) {
  wc.box().write("notes", "just text\n");
  wc.box().mkdir("by");
  wc.box().write("by/one", "the user's own one\n");
  // The next line of a script is the answer nobody gave.
  wc.box().write("answer", "y\n");
  ASSERT_NE(std::freopen(path("answer").c_str(), "r", stdin), nullptr);
  // The two ways to reach the folder question: save asks for any existing file, write only when
  // the name came from the message. Message 1 has the subject "one", hence "by/one".
  struct Case {
    Argv argv;
    std::string file;
  } cases[] = {{{"save", "1", path("notes")}, "notes"}, {{"write", "-s", "1", path("by")}, "by/one"}};
  for (const Case& c : cases) {
    int r = 1;
    std::string out = run(save_msg, c.argv, &r);
    EXPECT_EQ(out, "\"" + path(c.file) + "\" is not a folder; left as it is.\n") << c.argv[0];
    // A declined target is not a failure, so the result is 0; `r` starts at 1 to show that it was
    // really set.
    EXPECT_EQ(r, 0);
  }
  EXPECT_EQ(wc.read("notes"), "just text\n");
  EXPECT_EQ(wc.read("by/one"), "the user's own one\n");
  EXPECT_TRUE(isoff(msg[0].m_flags, SAVED));
  // The "y" is still unread, so no question consumed it.
  EXPECT_EQ(std::getchar(), 'y');
  std::freopen("/dev/null", "r", stdin);
}

TEST_F(OpsTest, NamesFromAMessageAreNeitherHiddenNorPaths) {
  wc.load({message("alice@a.org", ".bash_profile", "x\n"), message("bob@b.org", "Re: ..", "x\n"),
           message("bob@b.org", "../../etc/passwd", "x\n"), message(".forward@evil.example", "s", "x\n"),
           message("\"Evil\" <../x@host>", "s", "x\n"), message("host!.profile@relay", "s", "x\n"),
           "From a Tue Jan  2 10:00:00 2024\nSubject: ...\n\nx\n"});
  // Expected names by message index. Only the leading run of dots is replaced: `../../etc/passwd`
  // becomes `.._.._etc_passwd` and then `___.._etc_passwd`. An author's name starts after the last
  // "!" and ends at "@", so `host!.profile@relay` gives `.profile` and then `_profile`.
  struct Case {
    int n;
    bool by_subject;
    const char* name;
  } cases[] = {{0, true, "_bash_profile"}, {1, true, "__"},      {2, true, "___.._etc_passwd"},
               {3, false, "_forward"},     {4, false, "___x"},   {5, false, "_profile"},
               {6, true, "___"},           {6, false, "a"}};
  for (const Case& c : cases) EXPECT_EQ(save_file_name(c.n, c.by_subject), c.name) << c.n;
}

TEST_F(OpsTest, LprSeparatesWithFormFeedsAndActsOnTheStatus) {
  set_variable("print_cmd", "cat > '" + path("printed") + "'");
  std::string out = run(lpr, {"lpr", "-n", "1-3"});
  EXPECT_EQ(out,
            "printing message 1...(1 lines)\nprinting message 2...(1 lines)\nprinting message 3...(2 lines)\n"
            "3 messages printed through \"cat > '" +
                path("printed") + "'\".\n");
  std::string text = wc.read("printed");
  // A form feed goes before every message but the first, so three messages have two.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);
  EXPECT_TRUE(ison(msg[0].m_flags, PRINTED));
  // Reads all its input before failing, so the failure shows up only in the exit status when the
  // pipe is closed. The PRINTED marks wait for that status, which is why message 1 must stay
  // unmarked.
  set_variable("print_cmd", std::string("cat >/dev/null; exit 1"));
  msg[0].m_flags = 0;
  int r = 0;
  EXPECT_EQ(run(lpr, {"lpr", "1"}, &r),
            "printing message 1...(5 lines)\n\"cat >/dev/null; exit 1\" failed (exit status 1)\n");
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(isoff(msg[0].m_flags, PRINTED));
  // The printer name must be joined to -P; the "1" in the next word is not taken for it.
  EXPECT_EQ(run(lpr, {"lpr", "-P", "1"}, &r), "specify printer!\n");
}

TEST_F(OpsTest, PipeSendsMessagesAndRunsNoScriptWithoutAsking) {
  run(pipe_msg, {"pipe", "1", "cat", ">", path("whole")});
  // Unlike a save, a pipe adds no Status line, so the text is the same byte for byte.
  EXPECT_EQ(wc.read("whole"), message("alice@a.org", "one", "body one\n"));
  EXPECT_TRUE(isoff(msg[0].m_flags, UNREAD));
  run(pipe_msg, {"Pipe", "2", "cat", ">", path("body")});
  EXPECT_EQ(wc.read("body"), "body two\n");
  // A body is run as a script only when asked at a terminal; here input is a file.
  ASSERT_NE(std::freopen(path("whole").c_str(), "r", stdin), nullptr);
  int refused = 0;
  EXPECT_EQ(run(pipe_msg, {"pipe", "3"}, &refused),
            "No command given; messages run as shell scripts only when asked at a terminal.\n");
  std::freopen("/dev/null", "r", stdin);
  EXPECT_EQ(refused, -1);
  EXPECT_FALSE(platform::file_exists(path("ran")));
  // The refusal comes before any message is sent, and it is sending that clears UNREAD.
  EXPECT_TRUE(ison(msg[2].m_flags, UNREAD));
  EXPECT_EQ(run(pipe_msg, {"pipe", "-p", "nomatch", "1", "cat >/dev/null"}), "No lines sent to cat >/dev/null!\n");
  msg[1].m_flags |= DELETE;
  // The command is started all the same, with nothing to read; only the message is skipped.
  EXPECT_EQ(run(pipe_msg, {"pipe", "2", "cat >/dev/null"}), "Message 2 deleted; skipping it.\n");
  int r = 0;
  // Any exit status other than 0 becomes -1.
  run(pipe_msg, {"pipe", "1", "exit 4"}, &r);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(run(pipe_msg, {"pipe", "-p"}, &r), "Specify a pattern with -p\n");
}

TEST_F(OpsTest, EditReloadsTheMessage) {
  set_variable("editor", std::string("sed -i s/body/edited/"));
  std::string out = run(edit_msg, {"edit", "1"});
  EXPECT_NE(out.find("editing message 1 ...(5 lines)\nStarting \"sed -i s/body/edited/\"...\n"), std::string::npos)
      << out;
  EXPECT_TRUE(isoff(msg[0].m_flags, UNREAD));
  EXPECT_TRUE(ison(glob_flags, DO_UPDATE));
  std::FILE* f = std::tmpfile();
  emit_msg(0, f, NO_HEADER, nullptr);
  std::rewind(f);
  char buf[128] = {0};
  std::fgets(buf, sizeof buf, f);
  std::fclose(f);
  EXPECT_STREQ(buf, "edited one\n");
  // The edit file is gone after a good reload.
  std::vector<std::string> names;
  platform::list_regular_files(wc.dir(), &names, nullptr);
  for (const auto& name : names) EXPECT_NE(name.rfind("e_", 0), 0u) << name;
}

TEST_F(OpsTest, EditAsksBeforeEachFurtherMessage) {
  set_variable("editor", std::string("sed -i s/body/edited/"));
  // Two answers suffice for three messages: the first is edited without a question, and asking
  // starts after a successful reload. "n" skips message 2 and "q" stops at message 3.
  wc.box().write("answers", "n\nq\n");
  ASSERT_NE(std::freopen(path("answers").c_str(), "r", stdin), nullptr);
  std::string out = run(edit_msg, {"edit", "1-3"});
  std::freopen("/dev/null", "r", stdin);
  EXPECT_NE(out.find("Edit message 2 [y/n/q]? "), std::string::npos) << out;
  EXPECT_NE(out.find("Edit message 3 [y/n/q]? "), std::string::npos) << out;
  // The question says "Edit message 2", so the lower-case "editing message 2" can come only from
  // an edit that began.
  EXPECT_EQ(out.find("editing message 2"), std::string::npos) << out;
  EXPECT_EQ(out.find("editing message 3"), std::string::npos) << out;
  EXPECT_TRUE(isoff(msg[0].m_flags, UNREAD));
  EXPECT_TRUE(ison(msg[1].m_flags, UNREAD));
}

TEST_F(OpsTest, EditThatBreaksTheFormatKeepsMessageAndFile) {
  std::string before = wc.contents().substr(0, static_cast<size_t>(msg[0].m_size));
  set_variable("editor", std::string("sed -i 1s/^From/To/"));
  std::string out = run(edit_msg, {"edit", "1"});
  EXPECT_NE(out.find("File not left in correct message format.\n"), std::string::npos) << out;
  size_t at = out.find("Edited text kept in ");
  ASSERT_NE(at, std::string::npos) << out;
  // 20 is the length of "Edited text kept in "; the path runs from there to the end of that line.
  std::string kept = out.substr(at + 20, out.find('\n', at) - at - 20);
  std::string text;
  ASSERT_TRUE(platform::read_file(kept, &text, nullptr)) << kept;
  EXPECT_EQ(text.rfind("To alice@a.org", 0), 0u) << text;
  platform::remove_file(kept, nullptr);
  std::FILE* f = std::tmpfile();
  emit_msg(0, f, NO_IGNORE, nullptr);
  std::rewind(f);
  std::string now(static_cast<size_t>(msg[0].m_size), '\0');
  // Shrinks to what was actually read, so a message that came out shorter fails the comparison.
  now.resize(std::fread(now.data(), 1, now.size(), f));
  std::fclose(f);
  EXPECT_EQ(now, before);
}

// ~: runs commands while a letter is being written; a message may be edited then too.
TEST_F(OpsTest, EditWhileALetterIsWritten) {
  glob_flags = IS_GETTING;
  set_variable("editor", std::string("sed -i s/body/edited/"));
  int r = -1;
  std::string out = run(edit_msg, {"edit", "1"}, &r);
  EXPECT_EQ(r, 0);
  EXPECT_NE(out.find("editing message 1 ...(5 lines)\n"), std::string::npos) << out;
  // The editor runs with IS_GETTING set for its duration; a flag that was on beforehand must still
  // be on afterwards.
  EXPECT_TRUE(ison(glob_flags, IS_GETTING));
  EXPECT_TRUE(isoff(msg[0].m_flags, UNREAD));
}

TEST_F(OpsTest, EditRefusals) {
  int r = 0;
  glob_flags = READ_ONLY;
  cur_folder = "/x/folder";
  EXPECT_EQ(run(edit_msg, {"e", "1"}, &r), "\"/x/folder\" is read-only.\n");
  EXPECT_EQ(r, -1);
}

}  // namespace
}  // namespace zelk

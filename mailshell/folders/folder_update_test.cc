#include "mailshell/folders/new_mail.h"
#include "mailshell/folders/folder_update.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "mailshell/base/command.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/base/msg_table.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/terminal.h"
#include "platform/process.h"
#include "tests/support/fake_disk.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

std::string letter(int i, const std::string& extra_headers = "") {
  return "From alice@example.com Tue Jan  2 10:00:00 2024\n"
         "From: alice@example.com\n"
         "Subject: letter " + std::to_string(i) + "\n" + extra_headers +
         "\n"
         "body of letter " + std::to_string(i) + "\n"
         ">From the start\n"
         "\n";
}

std::string letters(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += letter(i);
  return s;
}

// The message texts of a folder, split at its separator lines.
std::vector<std::string> split_folder(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = text.find("\nFrom alice@example.com ", pos);
    size_t end = next == std::string::npos ? text.size() : next + 1;
    out.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// A message as written back, without the Status line the update adds.
std::string without_status(const std::string& m) {
  std::string out;
  size_t pos = 0;
  bool in_header = true;
  while (pos < m.size()) {
    size_t nl = m.find('\n', pos);
    size_t end = nl == std::string::npos ? m.size() : nl + 1;
    std::string line = m.substr(pos, end - pos);
    if (line == "\n") in_header = false;
    if (!(in_header && line.rfind("Status:", 0) == 0)) out += line;
    pos = end;
  }
  return out;
}

std::vector<int> numbers_in(const std::string& folder) {
  std::vector<int> out;
  for (const std::string& m : split_folder(folder)) {
    size_t p = m.find("Subject: letter ");
    out.push_back(p == std::string::npos ? -1 : std::atoi(m.c_str() + p + 16));
  }
  return out;
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glob_flags = 0;
    debug = 0;
    for (const char* v : {"hold", "keepsave", "autodelete", "save_empty", "mbox", "quiet"})
      unset_variable(v);
    reset_signal_state();
    clear_needs_rewrite();
    box.mkdir("spool");
    box.mkdir("tmp");
    spool_path = box.path("spool/user");
    tempfile = box.path("tmp/working");
    set_variable("mbox", box.path("mbox"));
    first_update = true;
    spool_size = 0;
  }
  void TearDown() override {
    if (tempfp) std::fclose(tempfp);
    tempfp = nullptr;
    clear_msg_table();
  }

  // Opens a folder the way the folder command does: empty table and copy, then a load.
  void open_folder(const std::string& path, const std::string& text) {
    box.write(path.substr(box.root().size() + 1), text);
    cur_folder = path;
    clear_msg_table();
    if (tempfp) std::fclose(tempfp);
    tempfp = nullptr;
    platform::write_file(tempfile, "", nullptr);
    ASSERT_EQ(load_folder(path, MODE_LOAD, static_cast<MsgList*>(nullptr)), 1);
    folder_size_seen = platform::stat_or_missing(path).size;
    newest_msg = msg_cnt;
    current_msg = 0;
    folder_changed();
    recorded_spool_size = spool_size;
    turnoff(glob_flags, DO_UPDATE);
  }

  void append(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }

  int update(const char* question, std::string* out) {
    CaptureStdout();
    int r = update_folder(question);
    *out = GetCapturedStdout();
    return r;
  }

  testing_support::Sandbox box;
  testing_support::FakeDisk disk;
};

TEST_F(UpdateTest, EachMessageGoesWhereItsFlagsAndTheVariablesSay) {
  enum Where { kFolder, kMbox, kGone };
  struct Case {
    const char* name;
    bool spool;
    uint32_t flags;
    const char* var;  // set before the update, or nullptr
    Where where;
  };
  const Case cases[] = {
      {"deleted", true, DELETE, nullptr, kGone},
      {"deleted, preserved", true, DELETE | PRESERVE, nullptr, kGone},
      {"unread stays", true, UNREAD, nullptr, kFolder},
      {"read goes to mbox", true, 0, nullptr, kMbox},
      {"read, hold", true, 0, "hold", kFolder},
      {"preserved", true, PRESERVE, nullptr, kFolder},
      {"saved", true, SAVED, nullptr, kGone},
      {"saved, keepsave", true, SAVED, "keepsave", kMbox},
      {"saved, unread, keepsave", true, SAVED | UNREAD, "keepsave", kFolder},
      {"saved, preserved", true, SAVED | PRESERVE, nullptr, kFolder},
      {"read, autodelete", true, 0, "autodelete", kGone},
      {"unread, autodelete", true, UNREAD, "autodelete", kFolder},
      {"other folder: read stays", false, 0, nullptr, kFolder},
      {"other folder: saved stays", false, SAVED, nullptr, kFolder},
      {"other folder: hold means nothing", false, 0, "autodelete", kFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.spool ? spool_path : box.path("folder");
    platform::remove_file(box.path("mbox"), nullptr);
    open_folder(path, letter(1) + letter(2));
    if (c.var) set_variable(c.var, std::nullopt);
    msg[0].m_flags = c.flags;
    turnon(glob_flags, DO_UPDATE);
    std::string out;
    EXPECT_EQ(update(nullptr, &out), 1) << out;
    if (c.var) unset_variable(c.var);

    std::vector<int> in_folder = numbers_in(box.read(path));
    std::vector<int> in_mbox = numbers_in(box.read("mbox"));
    EXPECT_EQ(in_folder.back(), 2);  // unread: always kept
    bool folder_has = in_folder.front() == 1;
    bool mbox_has = !in_mbox.empty() && in_mbox.front() == 1;
    EXPECT_EQ(folder_has, c.where == kFolder);
    EXPECT_EQ(mbox_has, c.where == kMbox);
    EXPECT_NE(out.find("Updating \"" + path + "\": saved"), std::string::npos) << out;
    if (c.where == kMbox) {
      EXPECT_NE(out.find("saved 1 message in " + box.path("mbox") + "\n"), std::string::npos) << out;
    }
  }
}

TEST_F(UpdateTest, WrittenMessagesKeepTheirBytesAndGetOneStatusLine) {
  open_folder(spool_path, letter(1, "Status: O\nStatus: R\n") + letter(2));
  msg[0].m_flags = OLD | REPLIED;
  set_variable("hold", std::nullopt);
  turnon(glob_flags, DO_UPDATE);
  std::string out;
  ASSERT_EQ(update(nullptr, &out), 1) << out;
  std::vector<std::string> got = split_folder(box.read(spool_path));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(without_status(got[0]), letter(1));
  EXPECT_EQ(without_status(got[1]), letter(2));
  size_t first = got[0].find("Status:");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(got[0].find("Status:", first + 1), std::string::npos) << got[0];
}

TEST_F(UpdateTest, NothingChangedLeavesTheFileByteForByte) {
  std::string text = letter(1, "Status: RO\n") + "From nobody\n" + letter(2);
  open_folder(spool_path, text);
  msg[0].m_flags |= DELETE;  // marked, but the update is not asked for
  std::string out;
  EXPECT_EQ(update("Really Quit? ", &out), 1);
  EXPECT_EQ(box.read(spool_path), text);
  EXPECT_EQ(out, "");
}

TEST_F(UpdateTest, AnEmptiedFolderIsRemovedUnlessSaveEmptyOrTheSystemMailbox) {
  struct Case {
    bool spool;
    bool save_empty;
    int result;
    const char* said;
    bool exists;
  };
  const Case cases[] = {
      {false, false, -1, ": removed\n", false},
      {false, true, 1, ": empty\n", true},
      {true, false, 1, ": empty\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::string path = c.spool ? spool_path : box.path("folder");
    open_folder(path, letters(1, 3));
    if (c.save_empty) set_variable("save_empty", std::nullopt);
    for (int i = 0; i < msg_cnt; ++i) msg[i].m_flags |= DELETE;
    turnon(glob_flags, DO_UPDATE);
    std::string out;
    EXPECT_EQ(update(nullptr, &out), c.result);
    EXPECT_EQ(out, "Updating \"" + path + "\"" + c.said);
    EXPECT_EQ(platform::file_exists(path), c.exists);
    if (c.exists) {
      EXPECT_EQ(box.read(path), "");
    }
    unset_variable("save_empty");
  }
}

TEST_F(UpdateTest, RefusedUpdatesLeaveTheFolderUntouched) {
  std::string text = letters(1, 2);
  open_folder(box.path("folder"), text);
  msg[0].m_flags |= DELETE;
  turnon(glob_flags, DO_UPDATE);

  turnon(glob_flags, READ_ONLY);
  std::string out;
  EXPECT_EQ(update(nullptr, &out), 0);
  EXPECT_EQ(out, "Unable to update " + box.path("folder") + ": read only\n");
  turnoff(glob_flags, READ_ONLY);

  // Someone else holds the folder's lock for longer than the update waits for it.
  int fd = ::open(box.path("folder").c_str(), O_RDWR);
  ASSERT_TRUE(platform::try_lock(fd, platform::LockKind::kExclusive, nullptr));
  platform::FakeClock clock;
  platform::set_clock(&clock);
  EXPECT_EQ(update(nullptr, &out), 0);
  platform::set_clock(nullptr);
  EXPECT_GT(clock.slept_ms(), 0);
  EXPECT_EQ(out, "WARNING: unable to lock " + box.path("folder") +
                     " -- update aborted: Resource temporarily unavailable\n");
  ::close(fd);
  EXPECT_EQ(box.read("folder"), text);
  EXPECT_EQ(update(nullptr, &out), 1);
  EXPECT_EQ(numbers_in(box.read("folder")), std::vector<int>{2});
}

TEST_F(UpdateTest, WithDebuggingEachDecisionIsListed) {
  open_folder(spool_path, letters(1, 5));
  msg[0].m_flags |= DELETE;
  msg[3].m_flags = OLD;
  msg[4].m_flags = OLD;
  turnon(glob_flags, DO_UPDATE);
  debug = 1;
  std::string out;
  EXPECT_EQ(update(nullptr, &out), 1);
  debug = 0;
  EXPECT_EQ(out, "Updating \"" + spool_path + "\"\ndeleting message: 1\nsaving in spool: 2 3"
                 "\nsaving in mbox: 4 5\n" + spool_path + ": saved 2 messages\nsaved 2 messages in " +
                 box.path("mbox") + "\n");
}

TEST_F(UpdateTest, CurrentMessageFollowsItsMessageIntoTheRewrittenFolder) {
  struct Case {
    std::vector<int> deleted;
    int current;
    int expect;
  };
  const Case cases[] = {
      {{0}, 2, 1},        // two kept before it... one of them gone
      {{2}, 2, 2},        // the current one is gone: the next kept one
      {{3}, 3, 2},        // the last one is gone: back to the new last
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    open_folder(box.path("folder"), letters(1, 4));
    for (int d : c.deleted) msg[d].m_flags |= DELETE;
    current_msg = c.current;
    turnon(glob_flags, DO_UPDATE);
    std::string out;
    ASSERT_EQ(update(nullptr, &out), 1);
    EXPECT_EQ(current_msg, c.expect) << "current " << c.current;
  }
}

TEST_F(UpdateTest, ReadMailMovesToTheMbox) {
  // All read: the mailbox is emptied but stays; the mbox gets them after what it held.
  box.write("mbox", letter(9));
  open_folder(spool_path, letters(1, 3));
  for (int i = 0; i < 3; ++i) msg[i].m_flags = OLD;
  turnon(glob_flags, DO_UPDATE);
  std::string out;
  EXPECT_EQ(update(nullptr, &out), 1);
  EXPECT_EQ(out, "Updating \"" + spool_path + "\": empty\nsaved 3 messages in " + box.path("mbox") + "\n");
  EXPECT_EQ(box.read(spool_path), "");
  EXPECT_EQ((numbers_in(box.read("mbox"))), (std::vector<int>{9, 1, 2, 3}));
}

TEST_F(UpdateTest, WhenTheMboxCannotBeUsedReadMailStaysInTheMailbox) {
  box.mkdir("mboxdir");
  struct Case {
    const char* name;
    std::string mbox;
    std::string said;
  };
  const Case cases[] = {
      {"a directory", box.path("mboxdir"), box.path("mboxdir") + " is a directory.\n"},
      {"cannot be opened", box.path("no/such/dir/mbox"),
       "Unable to write to " + box.path("no/such/dir/mbox") + ": No such file or directory\n"},
      {"cannot be expanded", "~nobody/mbox", "Unable to open ~nobody/mbox: no such user: nobody\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_variable("mbox", c.mbox);
    open_folder(spool_path, letters(1, 2));
    msg[0].m_flags = OLD;
    turnon(glob_flags, DO_UPDATE);
    std::string out;
    EXPECT_EQ(update(nullptr, &out), 1);
    EXPECT_EQ(out, c.said + "Updating \"" + spool_path + "\": saved 2 messages\n");
    EXPECT_EQ((numbers_in(box.read(spool_path))), (std::vector<int>{1, 2}));
  }
}

// Sorting puts a last message that lacks its final newline in front of others, and an
// mbox written by another program may end the same way.
TEST_F(UpdateTest, AMessageWithoutItsLastNewlineNeverSwallowsTheNextSeparator) {
  const std::string unfinished =
      "From alice@example.com Tue Jan  2 10:00:00 2024\nSubject: letter 3\n\nno newline";
  open_folder(box.path("folder"), letters(1, 2) + unfinished);
  std::swap(msg[0], msg[2]);
  turnon(glob_flags, DO_UPDATE);
  std::string out;
  ASSERT_EQ(update(nullptr, &out), 1);
  EXPECT_EQ((numbers_in(box.read("folder"))), (std::vector<int>{3, 2, 1}));

  box.write("mbox", unfinished);
  open_folder(spool_path, letters(1, 2));
  msg[0].m_flags = msg[1].m_flags = OLD;
  turnon(glob_flags, DO_UPDATE);
  ASSERT_EQ(update(nullptr, &out), 1);
  EXPECT_EQ((numbers_in(box.read("mbox"))), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(box.read("mbox").substr(0, unfinished.size() + 1), unfinished + "\n");
}

TEST_F(UpdateTest, SystemMailboxIsStampedAsReadAfterAnUpdate) {
  platform::FakeClock fake(2000000000);
  platform::set_clock(&fake);
  open_folder(spool_path, letters(1, 2));
  msg[0].m_flags |= DELETE;
  turnon(glob_flags, DO_UPDATE);
  std::string out;
  EXPECT_EQ(update(nullptr, &out), 1);
  platform::set_clock(nullptr);
  platform::FileInfo fi = platform::stat_or_missing(spool_path);
  EXPECT_EQ(fi.atime, 2000000000);
  EXPECT_EQ(fi.mtime, 2000000000 - 2);
}

// A missing system mailbox holds no mail: its size is 0, not unknown, so that the letter
// that creates it is news like any other.
TEST_F(UpdateTest, AMissingSystemMailboxCountsAsEmpty) {
  open_folder(box.path("folder"), letters(1, 2));
  ASSERT_FALSE(platform::file_exists(spool_path));
  EXPECT_EQ(spool_size, 0);
  box.write("spool/user", letter(3));
  CaptureStdout();
  EXPECT_EQ(check_new_mail(), -1);
  EXPECT_EQ(GetCapturedStdout(), "You have new mail in your system mailbox.\n");

  // The system mailbox itself, gone: nothing changed, nothing to load.
  open_folder(spool_path, letters(1, 2));
  platform::remove_file(spool_path, nullptr);
  EXPECT_EQ(folder_changed(), 0);
  EXPECT_EQ(spool_size, 0);
}

TEST_F(UpdateTest, MailArrivingBeforeOrDuringTheUpdateIsLoadedAndKept) {
  // first: the first update skips its early check, so only the check under the lock
  // can find the letter. seen: the size watch already saw the new size (a load that
  // failed), so only a comparison with what was loaded finds it.
  struct Case {
    const char* name;
    bool first;
    bool seen;
  };
  const Case cases[] = {{"later update", false, false},
                        {"first update", true, false},
                        {"size already seen", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_folder(spool_path, letters(1, 2));
    first_update = c.first;
    msg[0].m_flags |= DELETE;
    turnon(glob_flags, DO_UPDATE);
    turnon(glob_flags, REDIRECT);
    append(spool_path, letter(3));
    if (c.seen) folder_changed();
    std::string out;
    EXPECT_EQ(update("Really Quit? ", &out), 1) << out;
    EXPECT_EQ((numbers_in(box.read(spool_path))), (std::vector<int>{2, 3})) << out;
    EXPECT_EQ(msg_cnt, 3);
  }
}

// Another program's folder is never overwritten from the table of what was read before:
// the update reads the folder again (the deletion made here is forgotten) and keeps what
// the file holds now. Text past the last letter is the rest of that letter.
TEST_F(UpdateTest, AFolderChangedUnderUsIsReadAgainNotOverwritten) {
  std::string same_size = letters(1, 3);
  same_size.replace(same_size.find("letter 1\n"), 8, "letter 7");
  struct Case {
    const char* name;
    std::string on_disk;  // what another program left in the folder
    std::vector<int> kept;
    bool read_again;
  };
  const Case cases[] = {
      {"rewritten, same size", same_size, {7, 2, 3}, true},
      {"shrank", letters(1, 2), {1, 2}, true},
      {"rewritten, larger", letters(5, 9), {5, 6, 7, 8, 9}, true},
      {"grew by text that is no letter", letters(1, 3) + "no letter here\n", {2, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_folder(box.path("folder"), letters(1, 3));
    first_update = false;
    msg[0].m_flags |= DELETE;
    turnon(glob_flags, DO_UPDATE);
    box.write("folder", c.on_disk);
    std::string out;
    EXPECT_EQ(update(nullptr, &out), 1) << out;
    std::string after = box.read("folder");
    EXPECT_EQ(numbers_in(after), c.kept) << out;
    EXPECT_EQ(out.find("Someone changed") != std::string::npos, c.read_again) << out;
    if (!c.read_again) EXPECT_NE(after.find("body of letter 3\n>From the start\n\nno letter here\n"), std::string::npos) << after;
    EXPECT_FALSE(working_copy_only_copy());
  }
}

// Text after a letter whose text the table no longer holds as read (it was edited) has
// nothing to join: the update keeps the file as it is and names the working copy.
TEST_F(UpdateTest, TextThatCannotBeReadIsNeverDropped) {
  open_folder(box.path("folder"), letters(1, 2));
  box.write("edited", letter(2) + "edited\n");
  ASSERT_EQ(load_folder(box.path("edited"), MODE_RELOAD, 1), 1);
  append(box.path("folder"), "rest of letter 2\n");
  const std::string on_disk = box.read("folder");
  first_update = false;
  msg[0].m_flags |= DELETE;
  std::string out;
  EXPECT_EQ(update("Really Quit? ", &out), 0) << out;
  EXPECT_EQ(box.read("folder"), on_disk);
  EXPECT_NE(out.find("update aborted\nMail as it was read is left in " + tempfile + "\n"), std::string::npos) << out;
  EXPECT_TRUE(working_copy_only_copy());
}

// A sender writes "Status: S" or "Status: R" into a letter as easily as anything else:
// in the system mailbox only a save or a read of this session lets the update drop it.
TEST_F(UpdateTest, StatusLettersFromTheFileNeverDropAMessage) {
  struct Case {
    const char* name;
    const char* status;
    const char* var;   // set before the update, or nullptr
    uint32_t set, cleared;  // by the session
    bool kept;
  };
  const Case cases[] = {
      {"saved as the file says", "Status: S\n", nullptr, 0, 0, true},
      {"saved and read as the file says", "Status: ORrSp\n", "hold", 0, 0, true},
      {"read as the file says, autodelete", "Status: RO\n", "autodelete", 0, 0, true},
      {"saved here", "Status: O\n", nullptr, SAVED, 0, false},
      {"read here, autodelete", "", "autodelete", 0, UNREAD, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_folder(spool_path, letter(1, c.status) + letter(2));
    if (c.var) set_variable(c.var, std::nullopt);
    msg[0].m_flags = (msg[0].m_flags | c.set) & ~c.cleared;
    turnon(glob_flags, DO_UPDATE);
    std::string out;
    EXPECT_EQ(update(nullptr, &out), 1) << out;
    if (c.var) unset_variable(c.var);
    EXPECT_EQ(numbers_in(box.read(spool_path)).front() == 1, c.kept) << out;
  }
}

// The letter that comes while the user answers the question, after the first check and
// before the lock, is found by the check under the lock and asked about again.
TEST_F(UpdateTest, MailArrivingBetweenTheTwoChecksIsKept) {
  open_folder(spool_path, letters(1, 2));
  first_update = false;
  msg[0].m_flags |= DELETE;
  turnon(glob_flags, DO_UPDATE);
  append(spool_path, letter(3));
  static int answers;
  static std::string* spool;
  answers = 0;
  spool = &spool_path;
  // Each answer is "y" and a newline; the letter comes while the first one is typed.
  static int typed;
  typed = 0;
  platform::set_byte_source([](int) {
    if (typed++ % 2 == 1) return static_cast<int>('\n');
    if (answers++ == 0) {
      int fd = ::open(spool->c_str(), O_WRONLY | O_APPEND);
      std::string l = letter(4);
      EXPECT_EQ(::write(fd, l.data(), l.size()), static_cast<ssize_t>(l.size()));
      ::close(fd);
    }
    return static_cast<int>('y');
  });
  std::string out;
  int r = update("Really Quit? ", &out);
  platform::set_byte_source(nullptr);
  EXPECT_EQ(r, 1) << out;
  EXPECT_EQ(answers, 2) << out;
  EXPECT_NE(out.find("New mail (#4) "), std::string::npos) << out;
  EXPECT_EQ((numbers_in(box.read(spool_path))), (std::vector<int>{2, 3, 4}));
}

TEST_F(UpdateTest, NewMailAsksBeforeQuitting) {
  open_folder(spool_path, letters(1, 2));
  first_update = false;
  turnon(glob_flags, DO_UPDATE);
  msg[0].m_flags |= DELETE;
  append(spool_path, letter(3));
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  int saved = ::dup(0);
  ::dup2(in[0], 0);
  ASSERT_EQ(::write(in[1], "n\n", 2), 2);
  std::string out;
  int r = update("Really Quit? ", &out);
  ::dup2(saved, 0);
  ::close(saved);
  ::close(in[0]);
  ::close(in[1]);
  EXPECT_EQ(r, 0);
  EXPECT_NE(out.find("New mail (#3) "), std::string::npos) << out;
  EXPECT_NE(out.find("Really Quit?  [n] "), std::string::npos) << out;
  EXPECT_EQ(msg_cnt, 3);
  EXPECT_EQ(box.read(spool_path), letters(1, 3));
}

// The update takes the same fcntl lock as the delivery helper, which appends each letter
// in small pieces: without the lock, letters would be cut or lost during a rewrite.
TEST_F(UpdateTest, UpdatesAndDeliveriesNeverInterleave) {
  open_folder(spool_path, letters(1, 20));
  set_variable("hold", std::nullopt);
  const int kDelivered = 60;
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char*> argv;
    std::string tool = std::string(BUILD_DIR) + "/locked_append";
    std::string count = std::to_string(kDelivered);
    std::vector<std::string> words = {tool, spool_path, count, "1000"};
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  int updates = 0;
  int status = 0;
  std::string log;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    std::string out;
    CaptureStdout();
    check_new_mail();
    for (int i = 0; i < msg_cnt; ++i) msg[i].m_flags |= OLD;  // a change to write back
    turnon(glob_flags, DO_UPDATE | REDIRECT);
    if (update_folder(nullptr) == 1) ++updates;
    log += GetCapturedStdout();
    if (done == pid) break;
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> got = split_folder(box.read(spool_path));
  std::string missing;
  {
    std::vector<int> nums = numbers_in(box.read(spool_path));
    for (int i = 0; i < kDelivered; ++i)
      if (std::find(nums.begin(), nums.end(), 1000 + i) == nums.end()) missing += " " + std::to_string(1000 + i);
  }
  ASSERT_EQ(got.size(), 20u + kDelivered) << "missing" << missing << "\n" << log;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(without_status(got[i]), letter(i + 1));
  for (int i = 0; i < kDelivered; ++i) {
    std::string want = letter(1000 + i);
    EXPECT_EQ(without_status(got[20 + i]), want) << "delivery " << i;
  }
  EXPECT_GT(updates, 1);
}

// Every prefix of the rewrite is a state a crash can leave: whatever the folder holds
// then, the working copy must still hold every message whole.
TEST_F(UpdateTest, KilledAnywhereInAnUpdateNoMessageIsLost) {
  const int kMessages = 3000;
  std::string text = letters(1, kMessages);
  std::mt19937 rng(42);
  for (int run = 0; run < 40; ++run) {
    open_folder(spool_path, text);
    set_variable("hold", std::nullopt);
    for (int i = 0; i < msg_cnt; i += 3) msg[i].m_flags |= DELETE;
    turnon(glob_flags, DO_UPDATE);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      Argv argv = {"quit"};
      MsgList list;
      quit_command(argv, list);
      _exit(3);
    }
    ::usleep(std::uniform_int_distribution<int>(0, 40000)(rng));
    ::kill(pid, SIGKILL);
    int status;
    ::waitpid(pid, &status, 0);

    std::set<std::string> whole;
    for (const std::string& m : split_folder(box.read(spool_path))) whole.insert(without_status(m));
    if (platform::file_exists(tempfile))
      for (const std::string& m : split_folder(box.read(tempfile))) whole.insert(m);
    for (int i = 1; i <= kMessages; ++i) {
      if ((i - 1) % 3 == 0) continue;  // deleted
      ASSERT_TRUE(whole.count(letter(i))) << "run " << run << ": letter " << i << " lost";
    }
  }
}

struct FaultCase {
  const char* name;
  int64_t fault_at;  // bytes of the rewrite that still go through
  bool delete_fifth;
};

TEST_F(UpdateTest, AFailedWriteBackKeepsTheWorkingCopyAsTheTruth) {
  // With Status lines added the rewrite grows past the old size, so a failure late in it
  // leaves a larger file, one early in it a smaller one: neither is news.
  const std::string text = letters(1, 10);
  const FaultCase cases[] = {{"early", 100, true},
                             {"late", static_cast<int64_t>(text.size()) + 20, false}};
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    open_folder(spool_path, text);
    set_variable("hold", std::nullopt);
    first_update = false;
    for (int i = 0; i < msg_cnt; ++i) msg[i].m_flags = OLD;
    if (c.delete_fifth) msg[4].m_flags |= DELETE;
    turnon(glob_flags, DO_UPDATE);
    disk.fail_writes_after(c.fault_at);
    std::string out;
    EXPECT_EQ(update(nullptr, &out), 0);
    disk.fail_writes_after(-1);
    EXPECT_NE(out.find("WARNING: unable to write back to spool: No space left on device\n"
                       "ALL mail left in " + tempfile + "\n"
                       "Spool mailbox may be corrupted.\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(folder_needs_rewrite());
    std::string copy = box.read(tempfile);
    for (int i = 1; i <= 10; ++i) EXPECT_NE(copy.find(letter(i)), std::string::npos);
    int64_t half = platform::stat_or_missing(spool_path).size;
    EXPECT_EQ(half > static_cast<int64_t>(text.size()), c.fault_at > static_cast<int64_t>(text.size()));

    // Not news: no reload, no "Someone changed", no new messages.
    CaptureStdout();
    EXPECT_EQ(check_new_mail(), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(msg_cnt, 10);

    // Mail delivered after it is still found, and the next update writes everything.
    append(spool_path, letter(11));
    CaptureStdout();
    EXPECT_EQ(check_new_mail(), 1);
    GetCapturedStdout();
    ASSERT_EQ(msg_cnt, 11);
    EXPECT_EQ(update(nullptr, &out), 1) << out;
    EXPECT_FALSE(folder_needs_rewrite());
    std::vector<int> want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    if (c.delete_fifth) want.erase(want.begin() + 4);
    EXPECT_EQ(numbers_in(box.read(spool_path)), want);
  }
}

// Bodies big enough that the rewrite crosses several of the steps in which the folder is
// sent to disk while the rest is still written: what reaches the file is whole, and a
// write that fails past the first step is still a failed write-back.
TEST_F(UpdateTest, ALargeFolderIsWrittenBackWholeAcrossItsDiskSteps) {
  std::string body;
  while (body.size() < (1u << 20)) body += std::string(79, 'x') + "\n";
  std::string text;
  for (int i = 1; i <= 20; ++i) text += letter(i) + body + "\n";
  const FaultCase cases[] = {{"whole", -1, true}, {"fails past a step", 12 << 20, false}};
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    open_folder(spool_path, text);
    set_variable("hold", std::string());
    for (int i = 0; i < msg_cnt; ++i) msg[i].m_flags = OLD;
    if (c.delete_fifth) msg[4].m_flags |= DELETE;
    turnon(glob_flags, DO_UPDATE);
    disk.fail_writes_after(c.fault_at);
    std::string out;
    int r = update(nullptr, &out);
    disk.fail_writes_after(-1);
    if (c.fault_at < 0) {
      EXPECT_EQ(r, 1) << out;
      std::vector<std::string> kept = split_folder(box.read(spool_path));
      std::vector<std::string> want = split_folder(text);
      want.erase(want.begin() + 4);
      ASSERT_EQ(kept.size(), want.size());
      for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(without_status(kept[i]), want[i]) << i;
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_NE(out.find("WARNING: unable to write back to spool: No space left on device\n"),
                std::string::npos)
          << out;
      EXPECT_TRUE(folder_needs_rewrite());
      EXPECT_EQ(box.read(tempfile), text);
      clear_needs_rewrite();
    }
    unset_variable("hold");
  }
}

TEST_F(UpdateTest, AFailedMboxWriteLeavesTheReadMailUnresolved) {
  open_folder(spool_path, letters(1, 3));
  for (int i = 0; i < 3; ++i) msg[i].m_flags = OLD;
  turnon(glob_flags, DO_UPDATE);
  disk.fail_writes_after(10);
  std::string out;
  EXPECT_EQ(update(nullptr, &out), 0);
  disk.fail_writes_after(-1);
  EXPECT_NE(out.find("WARNING: unable to write to mbox: No space left on device\n"
                     "Unresolved mail left in " + tempfile + "\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(folder_needs_rewrite());
  EXPECT_EQ(split_folder(box.read(tempfile)).size(), 3u);
}

TEST_F(UpdateTest, QuitAndExitTakeNoArguments) {
  MsgList list;
  for (const char* name : {"quit", "exit", "q", "x", "xit"}) {
    Argv argv = {name, "now"};
    CaptureStdout();
    int r = std::string(name)[0] == 'q' ? quit_command(argv, list) : exit_command(argv, list);
    EXPECT_EQ(GetCapturedStdout(), std::string(name) + ": too many arguments\n");
    EXPECT_EQ(r, -1);
  }
}

TEST_F(UpdateTest, QuitStaysWhenTheUpdateFailsAndExitKeepsTheOnlyWholeCopy) {
  open_folder(spool_path, letters(1, 3));
  set_variable("hold", std::nullopt);
  msg[0].m_flags |= DELETE;
  turnon(glob_flags, DO_UPDATE);
  disk.fail_writes_after(50);
  MsgList list;
  Argv argv = {"quit"};
  CaptureStdout();
  EXPECT_EQ(quit_command(argv, list), -1);
  GetCapturedStdout();
  disk.fail_writes_after(-1);
  Argv exit_argv = {"exit"};
  EXPECT_EXIT(exit_command(exit_argv, list), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(platform::file_exists(tempfile));
}

// A disk that fills up under the first update, as the user meets it at the command line:
// the warnings name the working copy, nothing claims the mail was saved, quit stays, and
// whatever ends the session next keeps every message somewhere.
TEST_F(UpdateTest, AFailingDiskKeepsTheSessionAndTheWorkingCopy) {
  const std::string mailbox =
      letter(1) + "From bob@example.com Wed Jan  3 11:00:00 2024\nSubject: second\nStatus: O\n\n"
      "Line with CR\r\n\n" + letter(3) +
      "From dave@example.com Fri Jan  5 13:00:00 2024\nSubject: fourth\n\nLast line without newline";
  struct Case {
    const char* name;
    const char* then;  // the line typed after the failed quit
    bool copy_left;
  };
  const Case cases[] = {
      {"exit after the failure", "exit", true},
      {"quit again", "q", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_folder(spool_path, mailbox);
    first_update = true;
    CaptureStdout();
    cmd_line("d 1", nullptr);
    disk.fail_writes_after(60);
    EXPECT_EQ(cmd_line("q", nullptr), -1);  // and the session goes on
    std::string out = GetCapturedStdout();
    disk.fail_writes_after(-1);
    size_t warn = out.find("WARNING: unable to write back to spool: No space left on device\n"
                           "ALL mail left in " + tempfile + "\n");
    ASSERT_NE(warn, std::string::npos) << out;
    size_t corrupted = out.find("Spool mailbox may be corrupted.\n", warn);
    ASSERT_NE(corrupted, std::string::npos) << out;
    // Nothing after the warnings claims that this update saved anything.
    EXPECT_EQ(out.find("saved", corrupted), std::string::npos) << out;
    EXPECT_EQ(out.find(": empty", corrupted), std::string::npos) << out;

    EXPECT_EXIT(cmd_line(c.then, nullptr), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(platform::file_exists(tempfile), c.copy_left);
    if (c.copy_left) {
      EXPECT_EQ(box.read(tempfile), mailbox);
    } else {
      std::string folder = box.read(spool_path);
      EXPECT_EQ(folder.find("Subject: letter 1"), std::string::npos) << folder;
      for (const char* s : {"Subject: second", "Line with CR\r\n", "Subject: letter 3",
                            "Subject: fourth", "Last line without newline"})
        EXPECT_NE(folder.find(s), std::string::npos) << s;
    }
    clear_needs_rewrite();
  }
}

// The working copy must be on the disk before the folder is emptied, and the rewritten
// folder before the update counts as done: a sync that fails stops the one and fails
// the other.
TEST_F(UpdateTest, ASyncThatFailsIsAFailedUpdate) {
  const std::string text = letters(1, 3);
  struct Case {
    const char* name;
    int syncs_ok;
    std::string said;
    bool folder_as_loaded;
  };
  const Case cases[] = {
      {"the working copy", 0, tempfile + ": Input/output error\n", true},
      {"the rewritten folder", 1,
       "Updating \"" + spool_path + "\"WARNING: unable to write back to spool: Input/output error\n"
       "ALL mail left in " + tempfile + "\nSpool mailbox may be corrupted.\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_folder(spool_path, text);
    set_variable("hold", std::nullopt);
    msg[0].m_flags |= DELETE;
    turnon(glob_flags, DO_UPDATE);
    disk.fail_syncs_after(c.syncs_ok);
    std::string out;
    EXPECT_EQ(update(nullptr, &out), 0);
    disk.fail_syncs_after(-1);
    EXPECT_EQ(out, c.said);
    EXPECT_EQ(folder_needs_rewrite(), !c.folder_as_loaded);
    if (c.folder_as_loaded) {
      EXPECT_EQ(box.read(spool_path), text);
    }
    EXPECT_EQ(box.read(tempfile), text);
    clear_needs_rewrite();
    unset_variable("hold");
  }
}

// Read mail that moves to the mbox has left the folder: the mbox is synced too, and a
// sync that fails there is reported.
TEST_F(UpdateTest, TheMboxReachesTheDiskBeforeTheUpdateIsDone) {
  set_variable("mbox", box.path("mbox"));
  open_folder(spool_path, letters(1, 2));
  msg[0].m_flags = OLD;
  turnon(glob_flags, DO_UPDATE);
  disk.fail_syncs_after(2);  // the working copy and the folder, not the mbox
  std::string out;
  update(nullptr, &out);
  disk.fail_syncs_after(-1);
  EXPECT_NE(out.find("WARNING: unable to close mbox"), std::string::npos) << out;
  unset_variable("mbox");
}

TEST_F(UpdateTest, QuitLeavesAndRemovesTheWorkingCopy) {
  open_folder(spool_path, letters(1, 3));
  msg[0].m_flags |= DELETE;
  turnon(glob_flags, DO_UPDATE);
  MsgList list;
  Argv argv = {"quit"};
  EXPECT_EXIT(quit_command(argv, list), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(platform::file_exists(tempfile));
  EXPECT_EQ((numbers_in(box.read(spool_path))), (std::vector<int>{2, 3}));
}

}  // namespace
}  // namespace zelk

#include "mailshell/folders/new_mail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/folders/msg_access.h"
#include "mailshell/folders/folder_update.h"
#include "platform/fs.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

std::string letter(int i) {
  return "From alice@example.com Tue Jan  2 10:00:00 2024\nSubject: letter " + std::to_string(i) +
         "\n\nbody " + std::to_string(i) + "\n\n";
}

std::string letters(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += letter(i);
  return s;
}

// The new-mail check on a real folder, loaded as the folder command loads it.
class NewMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glob_flags = 0;
    reset_interrupt();
    clear_needs_rewrite();
    recorded_spool_size = -1;
    unset_variable("quiet");
    box.mkdir("spool");
    spool_path = box.path("spool/user");
    tempfile = box.path("working");
    new_mail_hooks.summary_line = [](int n) { return "123456789summary " + std::to_string(n + 1); };
  }
  void TearDown() override {
    if (tempfp) std::fclose(tempfp);
    tempfp = nullptr;
    clear_msg_table();
    new_mail_hooks = NewMailHooks();
  }

  void open_folder(const std::string& path, const std::string& text) {
    box.write(path.substr(box.root().size() + 1), text);
    cur_folder = path;
    clear_msg_table();
    platform::write_file(tempfile, "", nullptr);
    ASSERT_EQ(load_folder(path, MODE_LOAD, static_cast<MsgList*>(nullptr)), 1);
    folder_size_seen = platform::stat_or_missing(path).size;
    newest_msg = msg_cnt;
    current_msg = 0;
    CaptureStdout();
    check_new_mail();
    GetCapturedStdout();
  }
  void append(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  std::string check(int* result) {
    CaptureStdout();
    *result = check_new_mail();
    return GetCapturedStdout();
  }

  testing_support::Sandbox box;
};

TEST_F(NewMailTest, ArrivingMailIsLoadedAndAnnounced) {
  struct Case {
    const char* quiet;
    int first, last;
    std::string notice;
  };
  const Case cases[] = {
      {nullptr, 6, 6, "New mail (#6)  summary 6\n"},
      {nullptr, 6, 8, "New mail (#6 thru #8)\n summary 6\n summary 7\n summary 8\n"},
      {"Newmail", 6, 8, ""},
      {"fkeys,newmail", 6, 6, ""},
      {"newmails", 6, 6, "New mail (#6)  summary 6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    unset_variable("quiet");
    if (c.quiet) set_variable("quiet", std::string(c.quiet));
    open_folder(spool_path, letters(1, 5));
    append(spool_path, letters(c.first, c.last));
    int r;
    EXPECT_EQ(check(&r), c.notice);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(msg_cnt, c.last);
    EXPECT_EQ(newest_msg, c.last);
    EXPECT_TRUE(ison(glob_flags, NEW_MAIL));
    EXPECT_EQ(check(&r), "");
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(isoff(glob_flags, NEW_MAIL));
  }
}

TEST_F(NewMailTest, ALongNoticeIsCutBeforeItGrowsTooLong) {
  new_mail_hooks.summary_line = [](int n) {
    return "123456789" + std::string(40, 'x') + std::to_string(n + 1);
  };
  open_folder(spool_path, letters(1, 2));
  append(spool_path, letters(3, 40));
  int r;
  std::string out = check(&r);
  EXPECT_EQ(out.rfind("New mail (#3 thru #40)\n", 0), 0u) << out;
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out.substr(out.size() - 4), "...\n");
  EXPECT_LT(out.size() - 4, 507u);
  EXPECT_EQ(msg_cnt, 40);
}

TEST_F(NewMailTest, MailForTheSystemMailboxIsToldOnceWhileAnotherFolderIsOpen) {
  box.write("spool/user", letters(1, 2));
  open_folder(box.path("folder"), letters(1, 3));
  append(spool_path, letter(3));
  int r;
  EXPECT_EQ(check(&r), "You have new mail in your system mailbox.\n");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(check(&r), "");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(msg_cnt, 3);
}

TEST_F(NewMailTest, ASystemMailboxThatShrankIsReadAgain) {
  new_mail_hooks.print_folder_status = [] { std::fputs("[status line]\n", stdout); };
  open_folder(spool_path, letters(1, 5));
  msg[0].m_flags |= DELETE;
  box.write("spool/user", letters(7, 8));
  int r;
  // Fewer messages than were announced: the folder's status line instead of a notice.
  EXPECT_EQ(check(&r), "Someone changed \"" + spool_path + "\"!  Reinitializing...\n[status line]\n");
  EXPECT_EQ(newest_msg, 2);
  ASSERT_EQ(msg_cnt, 2);
  EXPECT_TRUE(isoff(msg[0].m_flags, DELETE));
  EXPECT_EQ(box.read("working"), letters(7, 8));
  EXPECT_STREQ(find_header(1, "subject"), "letter 8");
}

// A writer that takes no lock appends a letter in pieces, and the check may come between
// them: the rest joins the letter it belongs to, wherever the working copy has it, and a
// letter after it loads as new mail. Nothing of it waits for a rewrite.
TEST_F(NewMailTest, TheRestOfALetterJoinsIt) {
  const std::string whole = letter(2) + "second paragraph\n\n";
  const size_t cut = whole.find("dy 2");  // in the middle of a line
  struct Case {
    const char* name;
    bool merged;     // another folder's letter was merged in after the first half
    bool more;       // a letter follows the rest
  };
  const Case cases[] = {{"rest only", false, false}, {"rest and a letter", false, true},
                        {"rest after a merge", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_folder(spool_path, letter(1) + whole.substr(0, cut));
    turnoff(glob_flags, DO_UPDATE);
    if (c.merged) {
      box.write("other", letter(9));
      const int64_t resume = resume_offset();  // carried over, as the merge command does
      ASSERT_EQ(load_folder(box.path("other"), MODE_MERGE, static_cast<MsgList*>(nullptr)), 1);
      set_resume_offset(resume);
      turnoff(glob_flags, DO_UPDATE);
      newest_msg = msg_cnt;
    }
    append(spool_path, whole.substr(cut) + (c.more ? letter(3) : ""));
    int r;
    std::string out = check(&r);
    EXPECT_EQ(out.find("Can't load"), std::string::npos) << out;
    EXPECT_EQ(msg_cnt, 2 + (c.merged ? 1 : 0) + (c.more ? 1 : 0));
    EXPECT_EQ(out.find("New mail") != std::string::npos, c.more) << out;
    EXPECT_TRUE(isoff(glob_flags, DO_UPDATE));
    std::string copy = box.read("working");
    EXPECT_EQ(copy.substr(static_cast<size_t>(msg[1].m_offset), static_cast<size_t>(msg[1].m_size)), whole);
    EXPECT_EQ(msg[1].m_lines, 7);  // as many as the whole letter has
  }
}

// Text that cannot join the letter before it (that letter was edited) stays in the file
// for the update to see, without a rewrite being asked for.
TEST_F(NewMailTest, TextThatJoinsNothingIsReportedAndNotWrittenOver) {
  open_folder(spool_path, letters(1, 2));
  box.write("edited", letter(2));
  ASSERT_EQ(load_folder(box.path("edited"), MODE_RELOAD, 1), 1);
  turnoff(glob_flags, DO_UPDATE);
  append(spool_path, "this is no letter\n");
  int r;
  EXPECT_EQ(check(&r), "Can't load new mail: \"" + spool_path + "\" may be corrupted!\n");
  EXPECT_EQ(msg_cnt, 2);
  EXPECT_TRUE(isoff(glob_flags, DO_UPDATE));
}

// A system mailbox that another session rewrote to the same or a larger size is read
// again, not continued from where this session stopped reading.
TEST_F(NewMailTest, AMailboxRewrittenByAnotherSessionIsReadAgain) {
  open_folder(spool_path, letters(1, 3));
  msg[2].m_flags |= DELETE;
  box.write("spool/user", letters(2, 3) + letters(4, 5));
  int r;
  std::string out = check(&r);
  EXPECT_NE(out.find("Someone changed \"" + spool_path + "\"!  Reinitializing...\n"), std::string::npos) << out;
  ASSERT_EQ(msg_cnt, 4);
  EXPECT_STREQ(find_header(0, "subject"), "letter 2");
  EXPECT_STREQ(find_header(3, "subject"), "letter 5");
  EXPECT_TRUE(isoff(msg[2].m_flags, DELETE));
}

// The warning of a full table is the loader's, once: not again at every later check, and
// no "corrupted" folder either.
TEST_F(NewMailTest, AFullTableIsToldOnce) {
  msg_table_limit = 4;  // a folder load holds 3
  open_folder(spool_path, letters(1, 5));  // says what it left out, and checks once
  ASSERT_EQ(msg_cnt, 3);
  int r;
  EXPECT_EQ(check(&r), "");
  append(spool_path, letter(6));
  EXPECT_EQ(check(&r), "WARNING: exceeded 3 messages.\nNot all messages have been loaded.\nLeft out 1 message.\n");
  EXPECT_EQ(check(&r), "");
  EXPECT_EQ(msg_cnt, 3);
  EXPECT_TRUE(isoff(glob_flags, DO_UPDATE));
  msg_table_limit = kDefaultMsgTableLimit;
}

// A FIFO that took the mailbox's place holds no mail, and its size is no shrunken mailbox.
TEST_F(NewMailTest, AFifoInPlaceOfTheMailboxKeepsTheTable) {
  open_folder(spool_path, letters(1, 3));
  ASSERT_TRUE(platform::remove_file(spool_path, nullptr));
  ASSERT_EQ(::mkfifo(spool_path.c_str(), 0600), 0);
  int r;
  EXPECT_EQ(check(&r), "\"" + spool_path + "\" is not a regular file; no new mail loaded.\n");
  EXPECT_EQ(check(&r), "");
  EXPECT_EQ(msg_cnt, 3);
  EXPECT_EQ(box.read("working"), letters(1, 3));
}

}  // namespace
}  // namespace zelk

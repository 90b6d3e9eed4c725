/*
 * Tests name expansion, display names, permission checks and opening of output files against real
 * files in a sandbox directory. The fixture points home and the mailbox globals into the sandbox
 * before each test, so "~", "+" and "%" names lead to files the test made itself. Several tests
 * run a table of cases and print the input with a failure, so that the row can be found.
 */
#include "mailshell/folders/file_names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "mailshell/base/pipes.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/folder_lock.h"
#include "platform/fs.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

class FileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Variables are shared by the whole process, so they are reset both before and after a test;
    // otherwise a folder or cwd set by one test would change the results of the next.
    reset_variables();
    home_ = box_.path("home");
    box_.mkdir("home");
    box_.mkdir("spool");
    set_variable("home", home_);
    set_variable("folder", std::nullopt);
    // With folder unset, "+" names use the built-in "~/mail", on which the expected paths in
    // ExpandForms and DisplayPath rest.
    unset_variable("folder");
    // These are globals and not variables; expand_prefix reads the first for "%" and the second
    // for "%jim".
    spool_path = box_.path("spool/me");
    mail_dir = box_.path("spool");
  }
  void TearDown() override { reset_variables(); }

  struct Expansion {
    std::string path;
    int flag;
  };
  // Wraps the in-and-out flag of expand_path, so that a test can compare the path and the final
  // flag from one call.
  static Expansion expand(const std::string& name, int in_flag) {
    int f = in_flag;
    std::string p = expand_path(name, &f);
    return {p, f};
  }

  testing_support::Sandbox box_;
  std::string home_;
};

TEST_F(FileNamesTest, ExpandForms) {
  box_.write("home/mail/in", "x");
  box_.write("home/x", "x");
  box_.write("spool/me", "");
  box_.write("spool/jim", "");
  box_.write("home/+odd", "");
  // Where flag is -1, path holds the expected reason instead of a path. A missing file appears
  // with both input flags: "~/missing" fails with 0 but gives its path with 1.
  struct Case {
    std::string name;
    int in_flag;
    std::string path;
    int flag;
  } cases[] = {
      {"", 0, home_, 1},
      {"~", 0, home_, 1},
      {"~/x", 0, home_ + "/x", 0},
      {"~\\x", 0, home_ + "/x", 0},
      {"+in", 0, home_ + "/mail/in", 0},
      {"+", 0, home_ + "/mail", 1},
      {"+new", 1, home_ + "/mail/new", 0},
      {"%", 0, box_.path("spool/me"), 0},
      {"% ", 0, box_.path("spool/me"), 0},
      {"%jim", 0, box_.path("spool/jim"), 0},
      {home_ + "/x", 0, home_ + "/x", 0},
      {"~jim", 0, "no such user: jim", -1},
      {"~jim/x", 0, "no such user: jim", -1},
      {"~jim\\x", 0, "no such user: jim", -1},
      {"~/missing", 0, "No such file or directory", -1},
      {"~/missing", 1, home_ + "/missing", 0},
      {"+missing", 0, "No such file or directory", -1},
  };
  for (const Case& c : cases) {
    Expansion e = expand(c.name, c.in_flag);
    EXPECT_EQ(c.path, e.path) << "'" << c.name << "'";
    EXPECT_EQ(c.flag, e.flag) << "'" << c.name << "'";
  }
}

TEST_F(FileNamesTest, LeadingBackslashKeepsTheNameLiteral) {
  // A relative name is looked up from the working directory, which the test cannot
  // choose; an absolute one shows the backslash's effect just as well.
  box_.write("home/+odd", "");
  // Removing the backslash leaves a name that begins with "/", which no convention applies to, and
  // the "+" in the last component is ordinary text.
  Expansion e = expand("\\" + home_ + "/+odd", 0);
  EXPECT_EQ(home_ + "/+odd", e.path);
  EXPECT_EQ(0, e.flag);
}

TEST_F(FileNamesTest, FolderDirectorySetting) {
  box_.mkdir("mail");
  box_.write("mail/in", "");
  box_.mkdir("home/mbox.d");
  box_.write("home/mbox.d/in", "");
  set_variable("folder", box_.path("mail"));
  EXPECT_EQ(box_.path("mail/in"), expand("+in", 0).path);
  EXPECT_EQ(box_.path("mail"), expand("+", 0).path);
  // The folder directory exists, so a plain "+" reports a directory even though a missing file was
  // not allowed for.
  EXPECT_EQ(1, expand("+", 0).flag);
  // A relative folder directory lies in the home directory.
  set_variable("folder", "mbox.d");
  // The setting "mbox.d" gives "mbox.d/in", which is then looked up as "~/mbox.d/in"; the setting
  // "~/mbox.d" below reaches the same file without the added "~/".
  EXPECT_EQ(home_ + "/mbox.d/in", expand("+in", 0).path);
  set_variable("folder", "~/mbox.d");
  EXPECT_EQ(home_ + "/mbox.d/in", expand("+in", 0).path);
  // An unset home falls back to /tmp (the environment's HOME may stand in for it).
  unset_variable("home");
  if (!get_variable("home")) {
    EXPECT_EQ("/tmp", expand("~", 0).path);
  }
}

TEST_F(FileNamesTest, DisplayPath) {
  set_variable("cwd", "/work");
  // display_path works on the text alone, so these paths need not exist. "mailx" shows that the
  // folder directory matches whole components only, and "/work" that the working directory itself
  // is not shortened.
  struct Case {
    std::string path, shown;
  } cases[] = {
      {home_ + "/mail/in", "+in"},
      {home_ + "/mail", "+"},
      {home_ + "/mailx", "~/mailx"},
      {home_ + "/mbox", "~/mbox"},
      {home_, "~"},
      {"/work/notes", "notes"},
      {"/work", "/work"},
      {"/elsewhere/f", "/elsewhere/f"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, display_path(c.path)) << c.path;

  set_variable("folder", "/f");
  EXPECT_EQ("+x", display_path("/f/x"));
  // Once folder points elsewhere, the mail directory under home is an ordinary one and takes the
  // "~" form.
  EXPECT_EQ("~/mail/in", display_path(home_ + "/mail/in"));
  // A folder directory that is the home directory itself never gives "+" forms.
  set_variable("folder", home_);
  EXPECT_EQ("~/in", display_path(home_ + "/in"));
}

TEST_F(FileNamesTest, CheckAccessReadsPermissionBits) {
  std::string ro = box_.write("ro", "x");
  std::string rw = box_.write("rw", "x");
  ::chmod(ro.c_str(), 0444);
  ::chmod(rw.c_str(), 0600);
  EXPECT_EQ(0, check_access(ro, 4));
  EXPECT_EQ(-1, check_access(ro, 2));  // even for the superuser
  EXPECT_EQ(0, check_access(rw, 2));
  // Mode 0 asks just whether the file exists, so no permission bit matters.
  EXPECT_EQ(0, check_access(rw, 0));
  EXPECT_EQ(-1, check_access(box_.path("none"), 0));
}

TEST_F(FileNamesTest, OpenPrivateCreatesOwnerOnly) {
  std::FILE* f = open_private(box_.path("p"), "w");
  ASSERT_TRUE(f);
  std::fclose(f);
  struct stat st;
  ASSERT_EQ(0, ::stat(box_.path("p").c_str(), &st));
  // The mask removes the file type bits from st_mode and leaves the permissions to compare.
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(FileNamesTest, OpenFile) {
  std::string ro = box_.write("home/ro", "old\n");
  ::chmod(ro.c_str(), 0444);
  box_.write("home/log", "one\n");
  box_.mkdir("home/dir");
  // The failing cases check the exact message as well, since open_file prints it itself and
  // returns nothing but nullptr. The reason for "~nobody/x" comes from expand_path, with the typed
  // name put in front.
  struct Case {
    std::string name;
    bool opens;
    std::string out;
  } cases[] = {
      {"~/ro", false, ro + ": Permission denied\n"},
      {"~/dir", false, home_ + "/dir is a directory.\n"},
      {"~nobody/x", false, "~nobody/x: no such user: nobody\n"},
      {"~/log", true, ""},
      {"~/new", true, ""},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    std::FILE* f = open_file(c.name, false, false);
    // Ends the capture begun above; a second capture cannot start while one is still active, so
    // this must happen on every pass.
    EXPECT_EQ(c.out, ::testing::internal::GetCapturedStdout()) << c.name;
    EXPECT_EQ(c.opens, f != nullptr) << c.name;
    if (f) {
      std::fputs("two\n", f);
      std::fclose(f);
    }
  }
  // The refused file is unchanged, the existing one was appended to and the missing one was
  // created.
  EXPECT_EQ("old\n", box_.read("home/ro"));
  EXPECT_EQ("one\ntwo\n", box_.read("home/log"));
  EXPECT_EQ("two\n", box_.read("home/new"));
  struct stat st;
  ASSERT_EQ(0, ::stat(box_.path("home/new").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(FileNamesTest, OpenFileWithTheLock) {
  std::string path = box_.write("home/box", "");
  std::FILE* f = open_file("~/box", false, true);
  ASSERT_TRUE(f);
  // Anyone else (here: another open of the file) finds the folder lock taken.
  std::string err;
  int other = platform::open_fd(path, O_RDWR, &err);
  ASSERT_GE(other, 0) << err;
  // A shared lock is refused only while an exclusive one is held, so this shows which kind
  // open_file took.
  EXPECT_FALSE(platform::try_lock(other, platform::LockKind::kShared, &err));
  std::fputs("x\n", f);
  close_locked(path, f);
  // Succeeds only if close_locked gave the lock up. The descriptor now holds an exclusive lock
  // itself and is closed before the file is tried again below.
  EXPECT_TRUE(platform::try_lock(other, platform::LockKind::kExclusive, &err)) << err;
  platform::close_fd(other);
  EXPECT_EQ("x\n", box_.read("home/box"));

  // Without the lock switch nothing is locked.
  std::FILE* g = open_file("~/box", false, false);
  ASSERT_TRUE(g);
  other = platform::open_fd(path, O_RDWR, &err);
  EXPECT_TRUE(platform::try_lock(other, platform::LockKind::kExclusive, &err)) << err;
  platform::close_fd(other);
  std::fclose(g);
}

TEST_F(FileNamesTest, OpenFileForACommand) {
  set_variable("tmpdir", box_.path("home"));
  std::string out = box_.path("home/cmd.out");
  // The single quotes keep the shell from splitting the sandbox path if it holds blanks.
  std::FILE* f = open_file("cat > '" + out + "'", true, false);
  ASSERT_TRUE(f);
  std::fputs("letter\n", f);
  // The command's output is read after pipe_close, because the command need not have finished, or
  // even started, before that.
  EXPECT_EQ(0, pipe_close(f));
  EXPECT_EQ("letter\n", box_.read("home/cmd.out"));
}

}  // namespace
}  // namespace zelk

/*
 * Runs the pipe functions against real shell commands and checks statuses, output and leftover
 * files. A write pipe keeps its text in a temporary file until the close, which runs the command
 * and returns its exit status; a discard drops the text instead. Each test works in its own
 * sandbox, and most count the files in its tmp directory, so a pipe that leaves its file behind is
 * noticed.
 */
#include "mailshell/base/pipes.h"

#include <gtest/gtest.h>

#include "mailshell/base/variables.h"
#include "platform/dirscan.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/support/fake_disk.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

class PipesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_variable("tmpdir", box.path("tmp"));
    box.mkdir("tmp");
  }
  void TearDown() override { unset_variable("tmpdir"); }
  // Zero after a close or discard shows that the pipe removed its temporary file.
  int files_in_tmp() {
    std::vector<std::string> names;
    platform::list_regular_files(box.path("tmp"), &names, nullptr);
    return static_cast<int>(names.size());
  }
  testing_support::Sandbox box;
};

TEST_F(PipesTest, WritePipeFeedsCommandAtCloseAndReturnsItsStatus) {
  struct Case {
    const char* command;
    // Shells report 127 for a command not found and 128 plus the signal number for a killed one;
    // SIGTERM is 15, so 143.
    int status;
    const char* out;
  } cases[] = {
      {"cat > OUT", 0, "hello\nworld\n"},
      {"(cat; exit 3) > OUT", 3, "hello\nworld\n"},
      {"no-such-command-zz 2>/dev/null", 127, nullptr},
      {"kill -TERM $$", 128 + 15, nullptr},
  };
  for (const auto& c : cases) {
    std::string cmd = c.command;
    size_t at = cmd.find("OUT");
    if (at != std::string::npos) cmd.replace(at, 3, platform::shell_quote(box.path("out")));
    std::FILE* f = pipe_open(cmd, "w");
    ASSERT_NE(f, nullptr) << c.command;
    std::fputs("hello\nworld\n", f);
    // Nothing runs before the close.
    if (c.out) {
      EXPECT_FALSE(box.exists("out")) << c.command;
    }
    EXPECT_EQ(pipe_close(f), c.status) << c.command;
    if (c.out) {
      EXPECT_EQ(box.read("out"), c.out) << c.command;
    }
    // The next case expects no output file before its close, so this one must go first.
    platform::remove_file(box.path("out"), nullptr);
    EXPECT_EQ(files_in_tmp(), 0) << c.command;
  }
}

TEST_F(PipesTest, WritePipeThatCannotKeepItsTextRunsNothing) {
  std::FILE* f = pipe_open("cat > " + platform::shell_quote(box.path("out")), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("a letter that must not go out cut short\n", f);
  testing_support::FakeDisk disk;
  disk.fail_writes_after(5);
  // The write failure has to surface here as -1, and the absence of "out" below shows that the
  // command was not run on partial text.
  EXPECT_EQ(pipe_close(f), -1);
  disk.fail_writes_after(-1);
  EXPECT_FALSE(box.exists("out"));
  EXPECT_EQ(files_in_tmp(), 0);
}

TEST_F(PipesTest, WritePipeArgumentsAreWordsNotShellText) {
  // Were this word parsed by the shell, the part after ";" would create "x", which is checked for
  // below.
  std::string touch = "a;touch " + box.path("x");
  std::vector<std::string> args = {touch, "$(id)", "two words", "it's \"q\"", "*"};
  // Quoted "$@" expands to one word per argument and printf repeats its format for each, so five
  // arguments must give five lines.
  std::FILE* f = wripipe("printf '%s\\n' \"$@\" > " + platform::shell_quote(box.path("out")), args);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pipe_close(f), 0);
  EXPECT_EQ(box.read("out"), touch + "\n$(id)\ntwo words\nit's \"q\"\n*\n");
  EXPECT_FALSE(box.exists("x"));

  // A discarded pipe never runs its command.
  f = wripipe("cat > " + platform::shell_quote(box.path("never")), args);
  ASSERT_NE(f, nullptr);
  std::fputs("half a letter\n", f);
  pipe_discard(f);
  EXPECT_FALSE(box.exists("never"));
  EXPECT_EQ(files_in_tmp(), 0);
  // The discard already ended this pipe, so closing the same pointer is refused.
  EXPECT_EQ(pipe_close(f), -1);
}

TEST_F(PipesTest, ReadPipeRunsAtOpenAndReadsOutput) {
  // The shell receives \n as two characters and its printf makes the newline; "exit 2" supplies
  // the status checked at the close.
  std::FILE* f = pipe_open("printf 'a\\nb\\n'; exit 2", "r");
  ASSERT_NE(f, nullptr);
  char buf[64];
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "a\n");
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "b\n");
  EXPECT_EQ(std::fgets(buf, sizeof buf, f), nullptr);
  EXPECT_EQ(pipe_close(f), 2);
  EXPECT_EQ(files_in_tmp(), 0);
}

TEST_F(PipesTest, OpenPipesEachHaveTheirOwnFile) {
  std::FILE* a = pipe_open("cat > " + platform::shell_quote(box.path("a")), "w");
  std::FILE* b = pipe_open("cat > " + platform::shell_quote(box.path("b")), "w");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(files_in_tmp(), 2);
  std::fputs("to a\n", a);
  std::fputs("to b\n", b);
  // Closing in the opposite order to opening shows that each stream is tied to its own command and
  // text.
  EXPECT_EQ(pipe_close(b), 0);
  EXPECT_EQ(pipe_close(a), 0);
  EXPECT_EQ(box.read("a"), "to a\n");
  EXPECT_EQ(box.read("b"), "to b\n");
}

TEST_F(PipesTest, RefusesWhatIsNotAnOpenPipe) {
  EXPECT_EQ(pipe_close(nullptr), -1);
  // A stream that is not a pipe must be refused without being closed, which the later write to it
  // proves.
  std::FILE* plain = std::tmpfile();
  EXPECT_EQ(pipe_close(plain), -1);
  EXPECT_NE(std::fputs("still open\n", plain), EOF);
  std::fclose(plain);
  EXPECT_EQ(pipe_open("cat", "rw"), nullptr);
  EXPECT_EQ(pipe_open("cat", "a"), nullptr);
  // A pipe is closed once.
  std::FILE* f = pipe_open("cat >/dev/null", "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pipe_close(f), 0);
  EXPECT_EQ(pipe_close(f), -1);
}

TEST_F(PipesTest, TableHoldsTwentyOpenPipes) {
  std::vector<std::FILE*> open;
  for (int i = 0; i < 20; ++i) {
    std::FILE* f = pipe_open("cat >/dev/null", "w");
    ASSERT_NE(f, nullptr) << i;
    open.push_back(f);
  }
  // With twenty pipes open the next open is refused; the closes below free the places, so a new
  // open works again.
  EXPECT_EQ(pipe_open("cat >/dev/null", "w"), nullptr);
  for (std::FILE* f : open) EXPECT_EQ(pipe_close(f), 0);
  std::FILE* again = pipe_open("cat >/dev/null", "w");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(pipe_close(again), 0);
}

TEST_F(PipesTest, TemporaryDirectoryFallsBack) {
  unset_variable("tmpdir");
  set_variable("home", box.path("tmp"));
  EXPECT_EQ(temp_directory(), box.path("tmp"));
  std::string path, err;
  // A directory that cannot take the file falls back to /tmp.
  set_variable("tmpdir", box.path("missing"));
  std::FILE* f = create_temp("e_", &path, &err);
  ASSERT_NE(f, nullptr) << err;
  // A search limited to position 0 is a prefix test.
  EXPECT_EQ(path.rfind("/tmp/e_", 0), 0u) << path;
  std::fclose(f);
  // This file lies outside the sandbox, and TearDown unsets only tmpdir, so the test clears both
  // file and home itself.
  platform::remove_file(path, nullptr);
  unset_variable("home");
}

}  // namespace
}  // namespace zelk

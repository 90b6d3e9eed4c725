/*
 * Checks letter_file_copy and empty_letter against real files in a sandbox. Each test starts with
 * a two-line letter open for writing and reading, and the checks compare result codes, printed
 * text and what the files hold afterwards. The letter, the variables and the flags are globals, so
 * the fixture resets them before and after each test.
 */
#include "mailshell/compose/letter_files.h"

#include <gtest/gtest.h>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/letter.h"
#include "mailshell/folders/file_names.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

class LetterFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    reset_letter();
    glob_flags = 0;
    // Lets "~/in" and the other paths in the cases expand to files inside the sandbox.
    set_variable("home", box.root());
    letter.letter_path = box.path("letter");
    letter.letter_fp = open_private(letter.letter_path, "w+");
    std::fputs("line one\nline two\n", letter.letter_fp);
  }
  void TearDown() override {
    // Closed before reset_letter, which would overwrite the pointer to the open stream.
    if (letter.letter_fp) std::fclose(letter.letter_fp);
    reset_letter();
    reset_variables();
    glob_flags = 0;
  }
  std::string letter_text() {
    // Text still in the stream's buffer would be missing from the file read next.
    std::fflush(letter.letter_fp);
    return box.read("letter");
  }
  std::string copy(const std::string& path, const char* mode, int* result) {
    testing::internal::CaptureStdout();
    *result = letter_file_copy(path, letter.letter_fp, mode);
    return testing::internal::GetCapturedStdout();
  }
  testing_support::Sandbox box;
};

TEST_F(LetterFilesTest, CopiesBetweenLetterAndFileAndCountsLines) {
  box.write("in", "alpha\nbeta\ngamma");  // the last line has no newline and still counts
  box.write("old", "kept\n");
  struct Case {
    const char* path;
    const char* mode;
    const char* said;
    const char* file;    // what the file holds after
    const char* letter;  // what the letter holds after
  } cases[] = {
      {"~/in", "r", ": 3 lines\n", "alpha\nbeta\ngamma", "line one\nline two\nalpha\nbeta\ngamma"},
      {"~/new", "w", ": 5 lines\n", "line one\nline two\nalpha\nbeta\ngamma", nullptr},
      {"~/old", "a", ": added 5 lines\n", "kept\nline one\nline two\nalpha\nbeta\ngamma", nullptr},
  };
  // The order of the rows matters: the first adds three lines to the two-line letter, so the next
  // two each report five.
  for (const auto& c : cases) {
    int r = 0;
    std::string out = copy(c.path, c.mode, &r);
    EXPECT_EQ(r, 0) << c.path;
    // Drops the leading "~/", leaving the name inside the sandbox.
    std::string name = std::string(c.path).substr(2);
    EXPECT_EQ(out, box.path(name) + c.said) << c.path;
    EXPECT_EQ(box.read(name), c.file) << c.path;
    if (c.letter) {
      EXPECT_EQ(letter_text(), c.letter) << c.path;
    }
  }
  // The letter goes on at its end after being written out.
  std::fputs("\nmore\n", letter.letter_fp);
  EXPECT_EQ(letter_text(), "line one\nline two\nalpha\nbeta\ngamma\nmore\n");
}

// A missing file to read fails in expand_path and is reported under the name as typed; a missing
// directory on writing shows up only when the file is opened, after the expanded path has been
// printed.
TEST_F(LetterFilesTest, RefusesWhatCannotBeCopied) {
  box.mkdir("dir");
  struct Case {
    const char* path;
    const char* mode;
    std::string said;
  } cases[] = {
      {"", "r", "specify filename"},
      {"~/dir", "w", box.path("dir") + ": is a directory.\n"},
      {"~/missing", "r", "~/missing: No such file or directory\n"},
      {"~/nodir/x", "w", box.path("nodir/x") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    int r = 0;
    EXPECT_EQ(copy(c.path, c.mode, &r), c.said) << c.path;
    EXPECT_EQ(r, -1) << c.path;
  }
  EXPECT_EQ(letter_text(), "line one\nline two\n");
}

TEST_F(LetterFilesTest, DashIsStandardOutputWhenOnlySending) {
  glob_flags = IS_SENDING;
  int r = 0;
  // No path is printed before the count here, and the letter's own text comes first because both
  // go to standard output.
  EXPECT_EQ(copy("-", "w", &r), "line one\nline two\n2 lines\n");
  EXPECT_EQ(r, 0);
  // While a letter is being written "-" is a file name like any other.
  glob_flags = IS_SENDING | IS_GETTING;
  set_variable("cwd", box.root());
  EXPECT_EQ(copy(box.path("-"), "w", &r), box.path("-") + ": 2 lines\n");
  EXPECT_EQ(box.read("-"), "line one\nline two\n");
}

TEST_F(LetterFilesTest, EmptyLetterKeepsTheTextWhenTheFileCannotBeOpenedAgain) {
  EXPECT_EQ(empty_letter(), 0);
  EXPECT_EQ(letter_text(), "");
  std::fputs("new text\n", letter.letter_fp);
  EXPECT_EQ(letter_text(), "new text\n");

  std::FILE* before = letter.letter_fp;
  letter.letter_path = box.path("gone/letter");
  // The directory "gone" does not exist, so the file cannot be created and the old stream must
  // survive.
  EXPECT_EQ(empty_letter(), -1);
  EXPECT_EQ(letter.letter_fp, before);
  std::rewind(letter.letter_fp);
  char buf[32] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, letter.letter_fp), nullptr);
  EXPECT_STREQ(buf, "new text\n");
}

}  // namespace
}  // namespace zelk

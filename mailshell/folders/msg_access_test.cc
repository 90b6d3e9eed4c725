/*
 * Exercises header lookup, positioning and the folder test on real files. Tests that need messages
 * call use(), which loads them and then marks find_header's kept text as stale, since that text
 * outlives a test. The flags are process-wide too, and a failed seek sets one, so the fixture
 * clears them before and after.
 */
#include "mailshell/folders/msg_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/session.h"
#include "platform/fs.h"
#include "tests/support/working_copy_fixture.h"

namespace zelk {
namespace {

const char kSep1[] = "From alice Tue Jan  1 10:00:00 1991\n";

class MsgAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glob_flags = 0;
    cur_folder = copy_.box().path("folder");
  }
  void TearDown() override { glob_flags = 0; }
  /// A working copy of these messages; what find_header kept of the last test's is stale.
  void use(const std::vector<std::string>& texts) {
    copy_.load(texts);
    note_table_changed();
  }

  WorkingCopy copy_;
};

TEST_F(MsgAccessTest, FindHeader) {
  use({std::string(kSep1) +
       "To: a@x\n"
       "Subject: first part\n"
       "\tsecond part  \r\n"
       "Tone: no\n"
       "To : not this one\n"
       "TO: b@y,\n"
       "  c@z\n"
       "X-Empty:\n"
       "\n"
       "To: in the body\n"});
  // For "to", the second To line adds a comma, a blank and "b@y,", whose own comma stays; the
  // indented line then adds " c@z". "To :" is passed over because the colon must follow the name
  // at once.
  struct Case {
    const char* name;
    const char* value;  // nullptr: none
  } cases[] = {
      {"to", "a@x, b@y, c@z"},
      {"subject", "first part second part"},
      {"tone", "no"},
      {"x-empty", nullptr},
      {"cc", nullptr},
      {"from", nullptr},  // the separator line is no header
  };
  for (const Case& c : cases) {
    const char* v = find_header(0, c.name);
    if (!c.value) {
      EXPECT_EQ(nullptr, v) << c.name;
    } else {
      ASSERT_NE(nullptr, v) << c.name;
      EXPECT_STREQ(c.value, v) << c.name;
    }
  }
}

TEST_F(MsgAccessTest, FindHeaderKeepsWithinItsBuffer) {
  std::string hdrs;
  for (int i = 0; i < 40; ++i) hdrs += "To: " + std::string(30, static_cast<char>('a' + i % 26)) + "\n";
  hdrs += "Subject: " + std::string(2000, 's') + "\n";
  use({std::string(kSep1) + hdrs + "\n"});
  // The first value takes 30 bytes and each later one 32 with its comma and blank, so sixteen fill
  // 30 + 15 * 32 = 510. At that length no further comma is written.
  const char* to = find_header(0, "to");
  ASSERT_NE(nullptr, to);
  EXPECT_LE(std::strlen(to), 510u);
  EXPECT_NE(',', to[std::strlen(to) - 1]);
  // Just the first 511-byte piece of the line is kept: 9 bytes up to the value, then 502 letters.
  const char* subject = find_header(0, "subject");
  ASSERT_NE(nullptr, subject);
  EXPECT_LE(std::strlen(subject), 510u);
}

// Only the start of a line is a header: the rest of a long line is neither a header of
// its own nor the end of the block, wherever the line's pieces happen to break.
TEST_F(MsgAccessTest, FindHeaderReadsLongLinesAsOne) {
  // X-Pad fills 7 + 504 = 511 bytes, so "Subject: forged" starts a new piece. X-Exact fills 9 +
  // 502 = 511, so its newline stands alone and could pass for the end of the block.
  use({std::string(kSep1) + "X-Pad: " + std::string(511 - 7, 'p') + "Subject: forged\n" +
       "X-Exact: " + std::string(511 - 9, 'e') + "\n" + "Subject: real\n\nbody\n"});
  const char* subject = find_header(0, "subject");
  ASSERT_NE(nullptr, subject);
  EXPECT_STREQ("real", subject);
}

TEST_F(MsgAccessTest, SeekMsg) {
  use({std::string(kSep1) + "Subject: 1\n\nbody\n", std::string(kSep1) + "Subject: 2\n\nbody\n"});
  char buf[16];
  ASSERT_NE(nullptr, seek_msg(1, buf, sizeof buf));
  EXPECT_STREQ(std::string(kSep1).substr(0, 15).c_str(), buf);
  EXPECT_EQ(buf, seek_msg(0, buf, 0));
  EXPECT_EQ(msg[0].m_offset, ftello(tempfp));
  std::fclose(tempfp);
  // The null pointer sends seek_msg into its error branch before it touches the closed stream.
  tempfp = nullptr;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, seek_msg(0, buf, sizeof buf));
  EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with("fseek in " + tempfile + " (msg 1, folder=" + cur_folder + ")"));
  EXPECT_TRUE(ison(glob_flags, READ_ONLY));
}

TEST_F(MsgAccessTest, LooksLikeFolder) {
  struct Case {
    const char* text;  // nullptr: no such file
    int result;
  } cases[] = {
      {"", 1},
      {kSep1, 1},
      {"From alice\n", 0},
      {"\nFrom alice Tue Jan  1 10:00:00 1991\n", 0},
      {"plain text\n", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    std::string p = copy_.box().path("probe");
    // The last row needs the file gone, not left over from the row before.
    platform::remove_file(p, nullptr);
    if (c.text) copy_.box().write("probe", c.text);
    EXPECT_EQ(c.result, looks_like_folder(p, nullptr)) << (c.text ? c.text : "(missing)");
  }
  // Not opened at all, so neither waited for nor asked about.
  const std::string fifo = copy_.box().path("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  ::testing::internal::CaptureStdout();
  // A question is passed, yet nothing may be printed: a file opened and found to be no folder
  // would cause output here.
  EXPECT_EQ(0, looks_like_folder(fifo, "Save anyway?"));
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
}

}  // namespace
}  // namespace zelk

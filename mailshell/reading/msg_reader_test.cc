/*
 * Checks how a message is cut into lines and pieces by running `next` over temporary files. One
 * helper writes the text, reads back a given number of bytes and returns the pieces, and the tests
 * then compare their sizes and their joined text with the input.
 */
#include "mailshell/reading/msg_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zelk {
namespace {

// The pieces `next` gives for the first `size` bytes of `text`.
std::vector<std::string> pieces(const std::string& text, int64_t size, bool* short_read = nullptr) {
  std::FILE* in = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), in);
  std::rewind(in);
  std::vector<std::string> got;
  {
    MsgReader reader(in, size);
    std::string_view piece;
    while (reader.next(&piece)) got.emplace_back(piece);
    if (short_read) *short_read = reader.short_read();
  }
  std::fclose(in);
  return got;
}

std::string joined(const std::vector<std::string>& v) {
  std::string all;
  for (const std::string& s : v) all += s;
  return all;
}

TEST(MsgReaderTest, ShortLinesComeWholeEvenAcrossBuffers) {
  // Lines of 7 bytes do not divide the buffer: some start in one read and end in the next.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::string(1, static_cast<char>('a' + i % 26)) + "\n";
  // These bytes lie in the file beyond the size given to the reader, so the joined result shows
  // that none of them is returned.
  std::string next = "From the next message\n";
  std::vector<std::string> got = pieces(text + next, static_cast<int64_t>(text.size()));
  ASSERT_EQ(got.size(), 20000u);
  for (const std::string& line : got) ASSERT_EQ(line.size(), 7u) << line;
  EXPECT_EQ(joined(got), text);
}

TEST(MsgReaderTest, LongLinesComeInBoundedPiecesThatStartWithEnough) {
  // Generous: a carried start below 8192 bytes plus one full buffer of 32768 stays under 40960.
  const size_t kBound = 2 * 32768;
  // Offset 32760 leaves 8 bytes of the first buffer, just "X-Long: ", so the piece must be joined
  // from two reads.
  for (size_t offset : {0u, 10u, 32760u}) {
    SCOPED_TRACE(offset);
    std::string before(offset ? offset - 1 : 0, 'x');
    if (offset) before += '\n';
    std::string text = before + "X-Long: " + std::string(1 << 20, 'A') + "\nend";
    // Starts as the wrong answer, so the check below passes only if the helper stores the reader's
    // flag.
    bool short_read = true;
    std::vector<std::string> got = pieces(text, static_cast<int64_t>(text.size()), &short_read);
    EXPECT_FALSE(short_read);
    EXPECT_EQ(joined(got), text);
    size_t i = offset ? 1 : 0;
    ASSERT_GT(got.size(), i + 2);
    EXPECT_GE(got[i].size(), MsgReader::kLinePiece);
    EXPECT_EQ(got[i].rfind("X-Long: ", 0), 0u);
    for (; i + 1 < got.size(); ++i) {
      EXPECT_LE(got[i].size(), kBound);
      EXPECT_EQ(got[i].find('\n'), got[i].back() == '\n' ? got[i].size() - 1 : std::string::npos);
    }
    EXPECT_EQ(got.back(), "end");
  }
}

TEST(MsgReaderTest, WorkingCopyShorterThanTheMessage) {
  bool short_read = false;
  EXPECT_EQ(joined(pieces("a\nb", 10, &short_read)), "a\nb");
  EXPECT_TRUE(short_read);
}

}  // namespace
}  // namespace zelk

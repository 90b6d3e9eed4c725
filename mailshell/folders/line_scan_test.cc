/*
 * Checks how mailbox text is cut into lines. Two table tests feed single lines to the separator
 * and header-end checks; the others drive a LineReader over a sandbox file. There open() writes
 * the text and builds the reader, next() hands out pieces, and body_run() takes whole lines from
 * what next() has brought in. Both move one shared position, so a run goes on where the last piece
 * ended.
 */
#include "mailshell/folders/line_scan.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/unique.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

TEST(SeparatorTest, WhichLinesOpenAMessage) {
  struct Case {
    // Two rows hold NUL bytes, so they are built with explicit lengths (34 and 16); a bare literal
    // would end at its first NUL.
    std::string line;
    bool sep;
  } cases[] = {
      {"From alice Tue Jan  1 10:00:00 1991\n", true},
      {"From   alice\tTue Jan  1 10:00:00 1991\n", true},  // blanks before the sender
      {"From alice@host Wed, 2 Jan 1991 11:00:00 -0500\n", true},
      {"From alice Tue Jan  1 10:00:00 1991\r\n", true},
      {"From alice\n", false},            // one word only
      {"From alice \n", false},           // nothing after the blank is a date
      {"From alice is on holiday\n", false},
      {"From \n", false},
      {"From", false},
      {"from alice Tue Jan  1 10:00:00 1991\n", false},  // case matters
      {">From alice Tue Jan  1 10:00:00 1991\n", false},
      {" From alice Tue Jan  1 10:00:00 1991\n", false},
      {"Fromalice Tue Jan  1 10:00:00 1991\n", false},
      {std::string("From a\0b Tue Jan  1 10:00:00 1991\n", 34), true},
      {std::string("From alice \0\0\0\0\n", 16), false},
      {"From Bob 5 dollars 2020 10:30 was the price\n", false},  // no month, though "d" reads as one
  };
  for (const Case& c : cases) {
    std::string date;
    EXPECT_EQ(c.sep, is_msg_separator(c.line.data(), c.line.size(), &date)) << c.line;
    if (c.sep) {
      EXPECT_FALSE(date.empty()) << c.line;
    }
  }
}

TEST(SeparatorTest, HeaderEndLines) {
  struct Case {
    const char* line;
    bool end;
  } cases[] = {
      {"\n", true}, {"\r\n", true}, {" \t \n", true}, {"\t\r", true},
      {"", false},   {"   ", false},  {"x\n", false},    {" x\n", false},
  };
  // Blanks alone end no header: a tab with a carriage return counts, three spaces do not.
  for (const Case& c : cases) EXPECT_EQ(c.end, is_header_end(c.line, std::strlen(c.line))) << c.line;
}

/// A reader over a file of the sandbox.
class LineReaderTest : public ::testing::Test {
 protected:
  LineReader& open(const std::string& text) {
    fd_.reset(platform::open_fd(box_.write("f", text), O_RDONLY, nullptr));
    reader_.emplace(fd_.get());
    return *reader_;
  }
  /// Every piece to the end, read one by one.
  static std::vector<std::string> pieces(LineReader& r, size_t max) {
    std::vector<std::string> out;
    const char* p;
    size_t n;
    while (r.next(max, &p, &n)) out.emplace_back(p, n);
    return out;
  }

  testing_support::Sandbox box_;
  // Declared before reader_, which holds the bare descriptor, so that it is destroyed after the
  // reader.
  platform::UniqueFd fd_;
  std::optional<LineReader> reader_;
};

TEST_F(LineReaderTest, PiecesEndAtANewlineOrTheirLength) {
  const std::string long_line(1200, 'x');
  // 1200 letters come as 511 + 511 + 178, and the newline goes with the last 178.
  EXPECT_EQ((std::vector<std::string>{"a\n", "\n", long_line.substr(0, 511), long_line.substr(511, 511),
                                      long_line.substr(1022) + "\n", "no end"}),
            pieces(open("a\n\n" + long_line + "\nno end"), kLinePiece));
  EXPECT_EQ((std::vector<std::string>{"abc", "d\n"}), pieces(open("abcd\n"), 3));
  EXPECT_TRUE(pieces(open(""), kLinePiece).empty());
}

TEST_F(LineReaderTest, GoesBackToWhereItWas) {
  LineReader& r = open("one\ntwo\nthree\n");
  const char* p;
  size_t n;
  ASSERT_TRUE(r.next(kLinePiece, &p, &n));
  const int64_t back = r.tell();
  ASSERT_TRUE(r.next(kLinePiece, &p, &n));
  ASSERT_TRUE(r.next(kLinePiece, &p, &n));
  EXPECT_EQ(14, r.tell());
  ASSERT_TRUE(r.seek(back));
  EXPECT_EQ((std::vector<std::string>{"two\n", "three\n"}), pieces(r, kLinePiece));
  // The reader has met the end of the file by now; a seek must make it readable again.
  ASSERT_TRUE(r.seek(0));
  EXPECT_EQ(3u, pieces(r, kLinePiece).size());
}

TEST_F(LineReaderTest, KnowsWhichPiecesBeginALine) {
  LineReader& r = open("abcdef\nxy\n");
  const char* p;
  size_t n;
  std::vector<bool> began;
  while (r.next(3, &p, &n)) began.push_back(r.began_line());
  EXPECT_EQ((std::vector<bool>{true, false, false, true}), began);  // "abc" "def" "\n" "xy\n"
  // The newline is at offset 6 and "xy" starts at 7, so a seek to 6 lands on the tail of the first
  // line. The answer depends on the new position, not on the piece read last.
  const struct {
    int64_t pos;
    bool began;
  } seeks[] = {{1, false}, {7, true}, {0, true}, {6, false}};
  for (const auto& c : seeks) {
    ASSERT_TRUE(r.seek(c.pos));
    ASSERT_TRUE(r.next(3, &p, &n));
    EXPECT_EQ(c.began, r.began_line()) << c.pos;
  }
}

TEST_F(LineReaderTest, BodyRunsStopWhereALineNeedsALook) {
  // A run stops before a line starting with "From ", whether or not a date follows. It also leaves
  // a line longer than one piece (511 letters and a newline make 512) and one without a newline.
  struct Case {
    const char* name;
    std::string text;
    std::string run;  // what the first body run takes
    int lines;
  } cases[] = {
      {"a separator", "a\nb\nFrom x Tue Jan  1 10:00:00 1991\n", "a\nb\n", 2},
      {"any From line", "a\nFrom here on\nb\n", "a\n", 1},
      {"begins with From", "From x\nb\n", "", 0},
      {"a From in mid-line", "a From b\nFrom\n", "a From b\nFrom\n", 2},
      {"a long line", "a\n" + std::string(511, 'y') + "\n", "a\n", 1},
      {"no final newline", "a\nb", "a\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A run is taken from what the block holds, so a line is read first.
    LineReader& r = open("head\n" + c.text);
    const char* p;
    size_t n;
    ASSERT_TRUE(r.next(kLinePiece, &p, &n));
    const char* run;
    size_t len;
    int lines;
    r.body_run(&run, &len, &lines);
    EXPECT_EQ(c.run, std::string(run, len));
    EXPECT_EQ(c.lines, lines);
    // 5 is the length of "head\n". In the first row the run has 4 bytes, so tell() gives 9, where
    // the separator starts.
    EXPECT_EQ(static_cast<int64_t>(5 + len), r.tell());
  }
}

// The wide scans take sixty-four and sixteen bytes at a time: whatever the text, runs
// and single pieces must add up to the same lines as pieces alone, across refills of
// the reader's block.
TEST_F(LineReaderTest, RunsAndPiecesReadTheSameLines) {
  std::mt19937 rng(7);
  const char* kinds[] = {"From x Tue Jan  1 10:00:00 1991\n", "From the desk\n", "F\n", "\n", ">From y\n"};
  std::string text;
  while (text.size() < (3u << 20)) {
    unsigned k = rng() % 40;
    if (k < 5) text += kinds[k];
    else if (k == 5) text += std::string(400 + rng() % 700, 'L') + "\n";
    else text += std::string(rng() % 90, static_cast<char>('a' + k % 26)) + "\n";
  }
  // With no newline this cannot go into a run, so next() must deliver it.
  text += "tail";
  std::vector<std::string> one_by_one = pieces(open(text), kLinePiece);
  LineReader& r = open(text);
  std::string seen;
  size_t count = 0;
  const char* p;
  size_t n;
  // Each turn reads a piece first, so the loop gets past a line that body_run() refuses even when
  // the run is empty.
  while (r.next(kLinePiece, &p, &n)) {
    ASSERT_EQ(seen.empty() || seen.back() == '\n', r.began_line()) << seen.size();
    seen.append(p, n);
    ++count;
    const char* run;
    size_t len;
    int lines;
    r.body_run(&run, &len, &lines);
    std::string taken(run, len);
    seen += taken;
    // A line in a run would have been one piece, as longer ones are left out, so lines and pieces
    // add up.
    count += static_cast<size_t>(lines);
    // The newline put in front lets the search also catch a From line at the very start of the
    // run.
    EXPECT_EQ(std::string::npos, ("\n" + taken).find("\nFrom ")) << "a run took a From line";
  }
  EXPECT_EQ(text, seen);
  EXPECT_EQ(one_by_one.size(), count);
}

}  // namespace
}  // namespace zelk

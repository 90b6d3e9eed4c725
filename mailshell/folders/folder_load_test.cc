/*
 * Drives load_folder against real files in a sandbox directory and checks the global message
 * table, the working copy, the resume offset and the printed text it leaves behind. Most tests
 * write a folder text, load it, and then compare each record with the bytes that its offset and
 * size select in the copy. The table, glob_flags, tempfile, tempfp and cur_folder are globals
 * shared by the loader and the lookups, so the fixture resets them around every test and some
 * loops reset them between cases. Faults come from a fake disk, a forced open error and a fake
 * clock.
 */
#include "mailshell/folders/folder_load.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mailshell/base/dates.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/folders/msg_access.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "tests/support/fake_disk.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

// The date starts at index 11, after "From alice ", and the whole line is 36 bytes long. Several
// expectations below rest on both numbers. The two separators use different date styles, so tests
// that mix them cover both.
const char kSep1[] = "From alice Tue Jan  1 10:00:00 1991\n";
const char kSep2[] = "From bob@example.org Wed, 2 Jan 1991 11:00:00 -0500\n";

// Holds the loader's global state at known values for each test. GoogleTest builds a new fixture
// per test, so sandbox files do not carry over, but globals would.
class FolderLoadTest : public ::testing::Test {
 protected:
  // Also called in the middle of tests to start a fresh case. It empties the copy and the table
  // but leaves other sandbox files as they are, so a file such as "other" can be used again
  // afterwards.
  void SetUp() override {
    glob_flags = 0;
    debug = 0;
    msg_table_limit = kDefaultMsgTableLimit;
    // A stream left from an earlier load still refers to the old copy, so it is closed before the
    // copy is emptied.
    if (tempfp) std::fclose(tempfp);
    tempfp = nullptr;
    tempfile = box_.path("copy");
    box_.write("copy", "");
    cur_folder = box_.path("folder");
    clear_msg_table();
  }
  // Puts back the globals that tests change, so that a lowered table limit or a READ_ONLY flag
  // cannot reach the next test.
  void TearDown() override {
    if (tempfp) std::fclose(tempfp);
    tempfp = nullptr;
    clear_msg_table();
    glob_flags = 0;
    msg_table_limit = kDefaultMsgTableLimit;
  }

  /// Loads `text` as the folder; `out` receives what was printed.
  int load(const std::string& text, std::string* out = nullptr, int mode = MODE_LOAD,
           MsgList* list = nullptr) {
    // The text replaces the whole folder file, while the table and the resume offset stay. A
    // second call without a reset therefore continues at the old offset in the new text.
    box_.write("folder", text);
    return load_path(cur_folder, out, mode, list);
  }
  // Captures standard output around the load, because the loader prints its problems instead of
  // returning them. `out` is overwritten, not extended, so one string can serve several calls.
  int load_path(const std::string& path, std::string* out, int mode = MODE_LOAD,
                MsgList* list = nullptr) {
    ::testing::internal::CaptureStdout();
    int r = load_folder(path, mode, list);
    std::string printed = ::testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    return r;
  }
  std::string copy() const { return box_.read("copy"); }
  /// The text of message i in the working copy, as its record places it.
  std::string text_of(int i) const {
    // Valid just for records that point into the working copy. After a read-only load the offsets
    // refer to the folder file, and those tests cut the folder text themselves.
    return copy().substr(static_cast<size_t>(msg[i].m_offset), static_cast<size_t>(msg[i].m_size));
  }

  // Member functions of the tests reach the files through this directory; tempfile and cur_folder
  // are paths inside it.
  testing_support::Sandbox box_;
  testing_support::FakeDisk disk_;
};

// An empty file succeeds silently with no messages, unlike a file that has content but no
// separator, which the next test expects to return 0 with a message.
TEST_F(FolderLoadTest, EmptyFileIsAnEmptyFolder) {
  std::string out;
  EXPECT_EQ(1, load("", &out));
  EXPECT_EQ(0, msg_cnt);
  EXPECT_EQ("", out);
  EXPECT_EQ(0, resume_offset());
}

// The first line that is not empty must be a separator with a date. A valid separator after
// "hello" does not rescue the file, "From alice is here" has no date, and a line holding a single
// blank already counts as text.
TEST_F(FolderLoadTest, TextThatIsNoFolder) {
  const char* texts[] = {"\n\n\n", "hello\nFrom alice Tue Jan  1 10:00:00 1991\n",
                         "From alice is here\n", "\n \n"};
  for (const char* t : texts) {
    std::string out;
    EXPECT_EQ(0, load(t, &out)) << t;
    EXPECT_EQ(0, msg_cnt);
    EXPECT_EQ("\"" + cur_folder + "\" does not seem to be a folder\n", out) << t;
    EXPECT_EQ("", copy());
  }
}

TEST_F(FolderLoadTest, MessagesCopiedByteForByte) {
  // The NUL line is built with an explicit length of 11, since a plain C string would end at the
  // NUL. The folder also mixes line endings and ends without a newline, so any normalising of the
  // text would show in the copy.
  const std::string folder = std::string("\n\n") + kSep1 +
                             "Subject: one\n"
                             "\n"
                             "body line\n"
                             "From here on it is body\n"  // not a date: stays in the body
                             ">From alice Tue Jan  1 10:00:00 1991\n" +
                             kSep2 +
                             "Subject: two\r\n"
                             "Date: Wed, 2 Jan 1991 11:00:00 -0500\r\n"
                             "\r\n"
                             "crlf body\r\n" +
                             std::string("nul \0 byte\n", 11) +
                             std::string(1500, 'x') + "\n" +
                             "last line without newline";
  std::string with_nul = folder;
  EXPECT_EQ(1, load(with_nul));
  ASSERT_EQ(2, msg_cnt);
  EXPECT_EQ(with_nul.substr(2), copy());  // the leading empty lines are not copied
  // The offset counts bytes of the folder file, including the two leading empty lines, so it is
  // two more than the size of the copy.
  EXPECT_EQ(static_cast<int64_t>(with_nul.size()), resume_offset());

  EXPECT_EQ(0, msg[0].m_offset);
  EXPECT_EQ(std::string(kSep1) + "Subject: one\n\nbody line\nFrom here on it is body\n"
                                 ">From alice Tue Jan  1 10:00:00 1991\n",
            text_of(0));
  // Separator, Subject, empty line and three body lines. The ">From" line counts here because it
  // stands in the body; directly after a separator it would be taken as a relay line.
  EXPECT_EQ(6, msg[0].m_lines);
  EXPECT_TRUE(text_of(1).starts_with(kSep2));
  // The line sum below is four header lines (separator, Subject, Date, empty), the CRLF line, the
  // NUL line, the long line and the unfinished last line. With its newline the long line has 1501
  // bytes, which gives 511 + 511 + 479, so three pieces.
  EXPECT_EQ(msg[1].m_offset + msg[1].m_size, static_cast<int64_t>(copy().size()));
  // 1500 bytes without a newline within 511 count as three pieces of 511 and one of 468.
  EXPECT_EQ(4 + 1 + 1 + 3 + 1, msg[1].m_lines);
  EXPECT_EQ(box_.read("folder"), with_nul);  // reading never changes the folder
}

TEST_F(FolderLoadTest, LongAndShortRunsMakeTheSameCopy) {
  // A relay line breaks the folder into runs; long ones are copied file to file.
  std::string big(9 << 20, 'b');
  // A newline at every hundredth byte keeps these lines far below 511 bytes, so each counts once
  // and the newline count equals the line count.
  for (size_t i = 100; i < big.size(); i += 100) big[i] = '\n';
  big.back() = '\n';
  std::string relayed = std::string(kSep1) + ">From x Tue Jan  1 09:00:00 1991 remote from gw\n\nshort\n";
  std::string folder = std::string(kSep1) + "\n" + big + relayed + kSep2 + "\n" + big;
  ASSERT_EQ(1, load(folder));
  ASSERT_EQ(3, msg_cnt);
  // The middle message is taken from the copy itself, because its separator is rewritten and no
  // longer matches the folder. The check is about the long runs on both sides of it.
  std::string expect = std::string(kSep1) + "\n" + big + text_of(1) + kSep2 + "\n" + big;
  EXPECT_EQ(expect, copy());
  // Lines are counted across every refill of the read buffer.
  int big_lines = static_cast<int>(std::count(big.begin(), big.end(), '\n'));
  // The added 2 stands for the separator and the empty line before the body.
  EXPECT_EQ(2 + big_lines, msg[0].m_lines);
  EXPECT_EQ(2 + big_lines, msg[2].m_lines);
  EXPECT_TRUE(text_of(1).starts_with("From gw!x "));

  // The three limits stop writing at the first byte, inside the first long body, and inside the
  // last one: the third message starts 79 bytes past 9 MiB, and its separator and empty line take
  // 53 more, so 200 is in its body.
  for (int64_t fault : {int64_t{0}, int64_t{5 << 20}, int64_t{(9 << 20) + 200}}) {
    SetUp();
    disk_.fail_writes_after(fault);
    std::string out;
    EXPECT_EQ(0, load(folder, &out)) << fault;
    disk_.fail_writes_after(-1);
    int64_t copy_size = static_cast<int64_t>(copy().size());
    // Even after a failed load no record may reach past the end of the copy, or a later read of
    // that message would run off the file.
    for (int i = 0; i < msg_cnt; ++i) EXPECT_LE(msg[i].m_offset + msg[i].m_size, copy_size) << fault;
    // Only the first 1000 bytes are compared. They lie in the first message, ahead of the
    // rewritten separator that makes copy and folder differ.
    EXPECT_EQ(folder.substr(0, static_cast<size_t>(copy_size)).substr(0, 1000), copy().substr(0, 1000));
  }
}

TEST_F(FolderLoadTest, LongLinesCountAsPiecesOf511) {
  struct Case {
    size_t length;  // of the body line, its newline included
    int pieces;
  } cases[] = {{1, 1}, {17, 1}, {510, 1}, {511, 1}, {512, 2}, {1022, 2}, {1023, 3}, {4000, 8}};
  // The piece count is the length divided by 511, rounded up: 511 gives 1, 512 gives 2, and 4000
  // gives 8 because seven pieces cover just 3577 bytes. The optional short line shifts where the
  // long line starts, so the count must not depend on its position in the buffer.
  for (const Case& c : cases) {
    for (const char* before : {"", "short line\n"}) {
      SetUp();
      std::string body = before + std::string(c.length - 1, 'y') + "\n" + "after\n";
      ASSERT_EQ(1, load(std::string(kSep1) + "\n" + body + kSep2 + "\n")) << c.length;
      ASSERT_EQ(2, msg_cnt) << c.length;
      // Separator and empty line make 2, then the optional short line, the pieces, and the "after"
      // line.
      EXPECT_EQ(2 + (before[0] ? 1 : 0) + c.pieces + 1, msg[0].m_lines) << c.length;
    }
  }
}

// Lines are read in pieces, but only the start of a line can open a message or be a
// header line: what the rest of a long line says is text of the line.
TEST_F(FolderLoadTest, OnlyTheStartOfALineOpensAMessageOrEndsAHeader) {
  // Text that would open a message, with a Status line that would mark it read, if it were taken
  // for the start of a line.
  const std::string forged = std::string(kSep2) + "From: The Boss <boss@corp.example>\nStatus: RO\n";
  struct Case {
    const char* name;
    std::string text;  // follows kSep1 and "Subject: s\n"
    uint32_t flags;    // of the only message
  } cases[] = {
      {"a separator after a body line of one piece", "\n" + std::string(511, 'A') + forged + "\nbody\n", UNREAD},
      {"a separator after a body line of two pieces", "\n" + std::string(1022, 'A') + forged + "\nbody\n", UNREAD},
      {"a separator at the end of a long header line", "X-Pad: " + std::string(504, 'p') + forged + "\nbody\n",
       OLD},
      {"a header line of exactly one piece", "X-Pad: " + std::string(503, 'p') + "\nStatus: RO\n\nbody\n", OLD},
      {"a Status in the middle of a header line", "X-Pad: " + std::string(504, 'p') + "Status: RO\n\nbody\n",
       UNREAD},
  };
  // The lengths put the tested text exactly on a piece boundary: "X-Pad: " is 7 bytes, and 7 + 504
  // = 511. With 503 letters the newline completes the piece, so the Status line after it is a real
  // header line and the flags become OLD. In the third case Status also counts, because it follows
  // the newline that ends the padded line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string folder = std::string(kSep1) + "Subject: s\n" + c.text;
    ASSERT_EQ(1, load(folder));
    ASSERT_EQ(1, msg_cnt);
    EXPECT_EQ(c.flags, msg[0].m_flags);
    EXPECT_EQ(folder, text_of(0));
    // With no Date: header the sent date comes from the separator, so it would differ if the
    // embedded separator had been accepted.
    EXPECT_EQ(std::string(parse_date(kSep1 + 11)), msg[0].m_date_sent);
  }
  // A relay line longer than the look-ahead's piece goes as a whole.
  SetUp();
  // The relay line is well over 300 bytes. The check on the end of the text shows that no
  // remainder of it stays between the new separator and the Subject line.
  ASSERT_EQ(1, load(std::string(kSep1) + ">From carol " + std::string(300, 'c') + " remote from gw\n" +
                    "Subject: s\n\nbody\n"));
  ASSERT_EQ(1, msg_cnt);
  EXPECT_TRUE(text_of(0).ends_with(" 1991\nSubject: s\n\nbody\n")) << text_of(0);
}

TEST_F(FolderLoadTest, RandomBodiesAcrossBufferRefills) {
  // Lines of every length, some beginning "From " without a date, over several read
  // buffers: counts and copy must come out as line-by-line reading gives them.
  std::mt19937 rng(7);
  // The generator above has a fixed seed, so a failure can be repeated with the same folder.
  std::string folder;
  std::vector<int> expect_lines;
  while (folder.size() < (3u << 20)) {
    folder += kSep1;
    folder += "Subject: random\n\n";
    // Starts at 3 for the separator, the Subject line and the empty line.
    int lines = 3;
    int body = static_cast<int>(rng() % 300);
    for (int l = 0; l < body; ++l) {
      size_t len = rng() % 4 == 0 ? rng() % 1500 : rng() % 90;
      // Lines that begin like a separator but are none make the scan look closer.
      const char* starts[] = {"From the sea", "F", "Fred", "From", "FFrom "};
      // The filler has just lower-case letters and blanks, so a line beginning "From " cannot
      // contain a date and must stay in the body.
      std::string line = rng() % 20 == 0 ? starts[rng() % 5] : "";
      while (line.size() < len) line += static_cast<char>(rng() % 8 == 0 ? ' ' : 'a' + rng() % 26);
      if (rng() % 50 == 0 && !line.empty()) line[line.size() / 2] = '\0';
      line += '\n';
      folder += line;
      // Rounds up to whole pieces of 511 with the newline already included: a line of 511 bytes
      // gives 1, one of 512 gives 2.
      lines += static_cast<int>((line.size() + 510) / 511);
    }
    expect_lines.push_back(lines);
  }
  ASSERT_EQ(1, load(folder));
  ASSERT_EQ(static_cast<int>(expect_lines.size()), msg_cnt);
  for (int i = 0; i < msg_cnt; ++i) EXPECT_EQ(expect_lines[static_cast<size_t>(i)], msg[i].m_lines) << i;
  EXPECT_EQ(folder, copy());
}

// Neither message has an empty line after its header. The next separator ends the first header and
// the end of the file ends the second, whose last line counts even without a newline.
TEST_F(FolderLoadTest, LastHeaderLineAtEndOfFile) {
  const std::string folder = std::string(kSep1) + "Subject: a\n" + kSep2 + "Subject: b";
  EXPECT_EQ(1, load(folder));
  ASSERT_EQ(2, msg_cnt);
  EXPECT_EQ(2, msg[0].m_lines);
  EXPECT_EQ(2, msg[1].m_lines);
  EXPECT_EQ(folder, copy());
}

TEST_F(FolderLoadTest, StatusLetters) {
  struct Case {
    const char* header;  // "" for no Status line
    uint32_t set;
    uint32_t clear;
    const char* warned;
  } cases[] = {
      {"", UNREAD, OLD, ""},
      {"Status: RO\n", OLD, UNREAD, ""},
      {"Status: O\n", OLD | UNREAD, 0, ""},
      {"Status: N\n", UNREAD, OLD, ""},
      {"Status: R\nStatus: N\n", OLD, UNREAD, ""},  // only the first Status line counts
      {"Status:\tR S r p f\r\n", OLD | SAVED | REPLIED | PRINTED | FORWARD, UNREAD, ""},
      {"Status: RP\n", OLD | UNREAD, 0, ""},
      {"Status: Ox\n", OLD | UNREAD, SAVED, "unknown msg status flag: x\n"},
      {"status: R\n", UNREAD, OLD, ""},  // the header name is case-sensitive
  };
  // Each case runs with and without WARNING: the flags must come out the same, and just the
  // message about an unknown letter depends on it. Letters are case-sensitive and act together:
  // "R" alone clears UNREAD, while "RP" leaves it set.
  for (const Case& c : cases) {
    for (bool warning : {false, true}) {
      SetUp();
      glob_flags = warning ? WARNING : 0;
      std::string out;
      ASSERT_EQ(1, load(std::string(kSep1) + c.header + "\nbody\n", &out)) << c.header;
      ASSERT_EQ(1, msg_cnt);
      // `set` lists bits that must all be on and `clear` bits that must all be off; bits in
      // neither mask are not checked.
      EXPECT_EQ(c.set, msg[0].m_flags & c.set) << c.header;
      EXPECT_EQ(0u, msg[0].m_flags & c.clear) << c.header;
      EXPECT_EQ(warning ? c.warned : "", out) << c.header;
      EXPECT_EQ(warning, ison(glob_flags, WARNING));  // the separator test puts it back
    }
  }
}

TEST_F(FolderLoadTest, DatesOfAMessage) {
  ASSERT_EQ(1, load(std::string(kSep1) + "Date: Wed, 2 Jan 1991 11:00:00 -0500\n"
                                         "Date: Thu, 3 Jan 1991 12:00:00 +0000\n\n" +
                    kSep2 + "Subject: no date header\n\n" + kSep1 + "Date: garbage\n\n"));
  ASSERT_EQ(3, msg_cnt);
  // The last Date: line wins when there are several, whereas for Status the first one counts.
  EXPECT_EQ(std::string(parse_date("Thu, 3 Jan 1991 12:00:00 +0000")), msg[0].m_date_sent);
  EXPECT_EQ(std::string(parse_date("Tue Jan  1 10:00:00 1991\n")), msg[0].m_date_recv);
  EXPECT_EQ(msg[1].m_date_recv, msg[1].m_date_sent);
  EXPECT_EQ(msg[2].m_date_recv, msg[2].m_date_sent);  // an unreadable Date: counts as none
}

TEST_F(FolderLoadTest, RelayLinesRewriteTheSeparator) {
  const std::string folder = std::string(kSep1) +
                             ">From alice@hub Tue Jan  1 09:00:00 1991 remote from gateway\n"
                             ">From carol Tue Jan  1 08:00:00 1991\n"
                             "Subject: relayed\n\nbody\n" +
                             kSep2 + ">From dave Tue Jan  1 08:00:00 1991\nSubject: x\n\n";
  ASSERT_EQ(1, load(folder));
  ASSERT_EQ(2, msg_cnt);
  std::string first = text_of(0);
  std::string sep = first.substr(0, first.find('\n') + 1);
  // The relay's host goes in front, and alice@hub is turned into hub!alice, giving
  // gateway!hub!alice. The date is the received date printed anew, not the text of the old
  // separator.
  EXPECT_EQ("From gateway!hub!alice " + std::string(ctime_of(msg[0].m_date_recv)), sep);
  EXPECT_EQ(sep + "Subject: relayed\n\nbody\n", first);
  // Separator, Subject, empty line and body. The two relay lines are folded into the separator and
  // not counted.
  EXPECT_EQ(4, msg[0].m_lines);
  // Relay lines without a host are dropped and leave the separator as it was.
  EXPECT_EQ(std::string(kSep2) + "Subject: x\n\n", text_of(1));
}

TEST_F(FolderLoadTest, RelayChainsGiveOneBangPath) {
  struct Case {
    const char* relays;
    const char* route;  // "" when the separator stays as it was
  };
  const Case cases[] = {
      {">From gina Sun Jan 14 11:59:00 1990 remote from hopone\n"
       ">From uucp Sun Jan 14 11:59:30 1990 remote from hoptwo\n",
       "hopone!gina!hoptwo!uucp"},
      {">From a@x Tue Jan  1 09:00:00 1991 remote from h1\n"
       ">From b Tue Jan  1 09:00:00 1991\n"
       ">From c Tue Jan  1 09:00:00 1991 remote from h3\n",
       "h1!x!a!h3!c"},
      {">From b Tue Jan  1 09:00:00 1991\n"
       ">From c Tue Jan  1 09:00:00 1991 remote from \th3\n",
       "h3!c"},
      {">From b Tue Jan  1 09:00:00 1991\n", ""},
  };
  // Each relay line that names a host adds host!user in file order, and a user written a@x adds
  // x!a. So the second case gives h1!x!a, skips the line without a host, and goes on with h3!c.
  // White space before the host name is skipped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relays);
    clear_msg_table();
    box_.write("copy", "");
    ASSERT_EQ(1, load(std::string(kSep1) + c.relays + "Subject: s\n\nbody\n"));
    ASSERT_EQ(1, msg_cnt);
    std::string text = text_of(0);
    std::string want_sep = *c.route ? "From " + std::string(c.route) + " " + ctime_of(msg[0].m_date_recv)
                                    : std::string(kSep1);
    EXPECT_EQ(want_sep + "Subject: s\n\nbody\n", text);
  }
}

// Header lookups read as many bytes as the loader found before each header end line.
TEST_F(FolderLoadTest, HeaderBlockLengths) {
  const std::string relay = ">From x Tue Jan  1 09:00:00 1991 remote from y\n";
  struct Case {
    std::string folder;
    bool read_only;
    std::vector<size_t> heads;
  };
  // Expected values are the separator's length plus the header lines up to, but not including, the
  // line that ends the header. "Subject: a" with its newline is 11 bytes. A line of just white
  // space ends the header too, and so does the next separator or the end of the file.
  const size_t s1 = std::strlen(kSep1), s2 = std::strlen(kSep2);
  const Case cases[] = {
      {std::string(kSep1) + "Subject: a\n\nbody\n" + kSep2 + "To: b\n \t\r\n", false, {s1 + 11, s2 + 6}},
      {std::string(kSep1) + "Subject: a\n" + kSep2 + "To: b", false, {s1 + 11, s2 + 5}},
      {std::string("\n") + kSep1 + relay + "\nb\n", true, {s1 + relay.size()}},
      {std::string(kSep1) + relay + "\nb\n", false, {0}},  // the rewritten separator's length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    clear_msg_table();
    box_.write("copy", "");
    glob_flags = c.read_only ? READ_ONLY : 0;
    if (tempfp) std::fclose(tempfp);  // a table in the copy would stay there
    tempfp = nullptr;
    ASSERT_EQ(1, load(c.folder));
    ASSERT_EQ(static_cast<int>(c.heads.size()), msg_cnt);
    for (size_t i = 0; i < c.heads.size(); ++i) {
      // A 0 in the table means that the length is taken from the rewritten separator in the copy.
      // In the read-only case nothing is rewritten, so the relay line keeps its full length in the
      // header block.
      const size_t want = c.heads[i] ? c.heads[i] : text_of(0).find('\n') + 1;
      EXPECT_EQ(want, msg[i].m_head) << i;
    }
  }
}

TEST_F(FolderLoadTest, ReadOnlyLoadPointsIntoTheFolder) {
  const std::string folder = std::string("\n") + kSep1 + ">From x Tue Jan  1 09:00:00 1991 remote from y\n\nb\n" +
                             kSep2 + "\n";
  glob_flags = READ_ONLY;
  ASSERT_EQ(1, load(folder));
  ASSERT_EQ(2, msg_cnt);
  EXPECT_EQ("", copy());
  // The offset is 1 because the leading newline of the folder is skipped, not removed. The relay
  // line stays part of the message, since the records describe the file as it is.
  EXPECT_EQ(1, msg[0].m_offset);
  EXPECT_EQ(folder.substr(1, msg[0].m_size), folder.substr(1, folder.find(kSep2) - 1));
  EXPECT_EQ(static_cast<int64_t>(folder.size()), msg[1].m_offset + msg[1].m_size);
  EXPECT_EQ(-1, load_path(cur_folder, nullptr, MODE_MERGE));  // a merge needs a copy
}

TEST_F(FolderLoadTest, NewMailContinuesAtTheResumeOffset) {
  std::string folder = std::string(kSep1) + "\none\n";
  ASSERT_EQ(1, load(folder));
  ASSERT_EQ(1, msg_cnt);
  int64_t first_size = msg[0].m_size;

  std::string more = std::string(kSep2) + "\ntwo\n";
  box_.write("folder", folder + more);
  std::string out;
  ASSERT_EQ(1, load_path(cur_folder, &out));
  ASSERT_EQ(2, msg_cnt);
  // New mail must get its own record; growing the last message instead would still give the right
  // copy, so the size is checked separately.
  EXPECT_EQ(first_size, msg[0].m_size);  // the earlier message is not reopened
  EXPECT_EQ(folder + more, copy());
  EXPECT_EQ(more, text_of(1));
  EXPECT_EQ(static_cast<int64_t>((folder + more).size()), resume_offset());
  EXPECT_EQ(0u, glob_flags & DO_UPDATE);

  // Something that is not a message: nothing changes and it is not skipped later.
  int64_t resume = resume_offset();
  // The text after the resume offset does not begin with a separator, so the whole addition is
  // refused, including the valid message behind the garbage. Keeping the offset lets a later load
  // meet the same bytes again.
  box_.write("folder", folder + more + "garbage\n" + kSep1 + "\n");
  ASSERT_EQ(0, load_path(cur_folder, &out));
  EXPECT_EQ("", out);  // the caller reports it
  EXPECT_EQ(2, msg_cnt);
  EXPECT_EQ(resume, resume_offset());
  EXPECT_EQ(folder + more, copy());
}

TEST_F(FolderLoadTest, MergeMarksAddedMessages) {
  ASSERT_EQ(1, load(std::string(kSep1) + "\na\n"));
  int64_t resume = resume_offset();
  box_.write("other", std::string(kSep2) + "\nb\n" + kSep1 + "\nc\n");
  MsgList list;
  ASSERT_EQ(1, load_path(box_.path("other"), nullptr, MODE_MERGE, &list));
  ASSERT_EQ(3, msg_cnt);
  // The list marks what this call added, not what the table already held.
  EXPECT_FALSE(list.test(0));
  EXPECT_TRUE(list.test(1));
  EXPECT_TRUE(list.test(2));
  // A merge sets DO_UPDATE, while loading new mail from the folder itself leaves it off.
  EXPECT_TRUE(ison(glob_flags, DO_UPDATE));
  EXPECT_EQ(std::string(kSep1) + "\nc\n", text_of(2));
  EXPECT_NE(resume, resume_offset());  // the caller carries the folder's offset over
}

TEST_F(FolderLoadTest, ReloadOfAnEditedMessage) {
  ASSERT_EQ(1, load(std::string(kSep1) + "Status: RO\n\na\n" + kSep2 + "\nb\n"));
  ASSERT_EQ(2, msg_cnt);
  Msg before = msg[0];

  // The edited text contains a second separator. The record must stay one message, so that line
  // gets a ">" in front and the message count stays at 2.
  box_.write("edited", std::string(kSep1) + "Subject: edited\n\nnew\n" + kSep2 + "more\n");
  ASSERT_EQ(1, load_folder(box_.path("edited"), MODE_RELOAD, 0));
  EXPECT_EQ(2, msg_cnt);
  EXPECT_EQ(std::string(kSep1) + "Subject: edited\n\nnew\n>" + kSep2 + "more\n", text_of(0));
  EXPECT_EQ(6, msg[0].m_lines);
  EXPECT_TRUE(ison(glob_flags, DO_UPDATE));
  EXPECT_EQ(std::string(kSep2) + "\nb\n", text_of(1));

  // Snapshot of the record after the good reload. The failing reload below must leave offset,
  // size, flags and date as they are here.
  before = msg[0];
  box_.write("edited", "the separator is gone\n");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, load_folder(box_.path("edited"), MODE_RELOAD, 0));
  EXPECT_EQ("File not left in correct message format.\n", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(before.m_offset, msg[0].m_offset);
  EXPECT_EQ(before.m_size, msg[0].m_size);
  EXPECT_EQ(before.m_flags, msg[0].m_flags);
  EXPECT_EQ(before.m_date_recv, msg[0].m_date_recv);
}

// Builds n messages of four lines and, for one-digit numbers, 53 bytes each. Subjects count from
// 1, so "Subject: 6" is found in the sixth message.
std::string messages(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string(kSep1) + "Subject: " + std::to_string(i + 1) + "\n\nbody\n";
  return s;
}

// A folder at the limit loads what fits, says once how much it left out and stays
// read-only; the rest is neither loaded later nor taken for new mail.
TEST_F(FolderLoadTest, TableLimit) {
  msg_table_limit = 6;  // a folder load holds 5, the sixth separator stops it
  EXPECT_EQ(1, load(messages(5)));
  EXPECT_EQ(5, msg_cnt);
  EXPECT_EQ(0u, glob_flags & READ_ONLY);

  // Runs both ways because the records point into different files, and because the line about
  // switching to read-only mode is printed just when that mode was not already on.
  for (const uint32_t flags : {0u, READ_ONLY}) {
    SCOPED_TRACE(flags ? "read-only" : "working copy");
    SetUp();
    msg_table_limit = 6;
    glob_flags = flags;
    std::string out;
    std::string folder = messages(8);
    EXPECT_EQ(1, load(folder, &out));
    EXPECT_EQ(std::string("WARNING: exceeded 5 messages.\nNot all messages have been loaded.\nLeft out 3 messages.\n") +
                  (flags ? "" : "Using read-only mode.\n"),
              out);
    ASSERT_EQ(5, msg_cnt);
    EXPECT_TRUE(ison(glob_flags, READ_ONLY));
    // Start of the first message left out. The last record must end exactly there, while the
    // resume offset goes to the end of the file so that the three messages are not counted again.
    const size_t sixth = folder.find("Subject: 6") - std::string(kSep1).size();
    EXPECT_EQ(static_cast<int64_t>(folder.size()), resume_offset());
    EXPECT_EQ(msg[4].m_offset + msg[4].m_size, static_cast<int64_t>(sixth));
    EXPECT_EQ(4, msg[4].m_lines);
    if (!flags) {
      EXPECT_EQ(folder.substr(0, sixth), copy());
      EXPECT_EQ(std::string(kSep1) + "Subject: 5\n\nbody\n", text_of(4));
    }

    // Mail that arrives later is counted in the same way, once.
    box_.write("folder", folder + messages(1));
    EXPECT_EQ(1, load_path(cur_folder, &out));
    EXPECT_EQ("WARNING: exceeded 5 messages.\nNot all messages have been loaded.\nLeft out 1 message.\n", out);
    EXPECT_EQ(5, msg_cnt);
    // The previous call moved the resume offset past the late message, so this one finds nothing,
    // returns 0 and does not repeat the warning.
    EXPECT_EQ(0, load_path(cur_folder, &out));  // nothing more to load
    EXPECT_EQ("", out);
  }
}

TEST_F(FolderLoadTest, TableLimitOnMerge) {
  msg_table_limit = 6;  // a merge stops at the separator that would fill index 4
  ASSERT_EQ(1, load(messages(2)));
  box_.write("other", messages(5));
  MsgList list;
  std::string out;
  // The table holds 2 and may grow to 4, so two of the five messages fit and three are left out.
  // Unlike a folder load at its limit, this returns 0 and does not switch to read-only mode,
  // though the two that fit stay and are marked.
  EXPECT_EQ(0, load_path(box_.path("other"), &out, MODE_MERGE, &list));
  EXPECT_EQ("WARNING: exceeded 4 messages.\nNot all messages have been loaded.\nLeft out 3 messages.\n", out);
  EXPECT_EQ(4, msg_cnt);
  EXPECT_EQ(2, list.count());
  EXPECT_EQ(0u, glob_flags & READ_ONLY);

  // Already that full: nothing more comes in.
  SetUp();
  msg_table_limit = 6;
  ASSERT_EQ(1, load(messages(4)));
  EXPECT_EQ(0, load_path(box_.path("other"), &out, MODE_MERGE));
  EXPECT_EQ(4, msg_cnt);
}

TEST_F(FolderLoadTest, FailingCopyWriteKeepsTableAndCopyInStep) {
  std::string folder = messages(3) + std::string(kSep2) + std::string(3 << 20, 'z') + "\n" + messages(2);
  // Each of the first messages takes 53 bytes, so a limit of 100 falls inside the second one.
  disk_.fail_writes_after(100);
  std::string out;
  EXPECT_EQ(0, load(folder, &out));
  disk_.fail_writes_after(-1);
  EXPECT_NE(std::string::npos, out.find(tempfile + ": " + platform::errno_text(ENOSPC)));
  EXPECT_TRUE(ison(glob_flags, READ_ONLY));  // no update may write from a short copy
  int64_t copy_size = static_cast<int64_t>(copy().size());
  // Whatever the failed load keeps in the table must be fully present in the copy.
  for (int i = 0; i < msg_cnt; ++i) EXPECT_LE(msg[i].m_offset + msg[i].m_size, copy_size) << i;
  EXPECT_EQ(box_.read("folder"), folder);
}

TEST_F(FolderLoadTest, UnopenableFiles) {
  std::string out;
  EXPECT_EQ(-1, load_path(box_.path("missing"), &out));
  EXPECT_EQ("Unable to open " + box_.path("missing") + ": " + platform::errno_text(ENOENT) + "\n", out);

  const std::string fifo = box_.path("fifo");
  // A FIFO exists and has permissions, so the refusal has to come from its file type. An ordinary
  // blocking open for reading would wait for a writer.
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  EXPECT_EQ(-1, load_path(fifo, &out));
  EXPECT_EQ("Unable to open " + fifo + ": not a regular file\n", out);

  box_.write("folder", messages(1));
  // Here the folder is readable but the copy has no directory to be created in. The load must fail
  // before any record is added.
  tempfile = box_.path("no/such/dir/copy");
  EXPECT_EQ(-1, load_path(cur_folder, &out));
  EXPECT_EQ("Unable to open " + tempfile + " for appending: " + platform::errno_text(ENOENT) + "\n", out);
  EXPECT_EQ(0, msg_cnt);
}

// The copy was written but cannot be opened again for reading: that is said once, and
// the messages are read from the folder file itself from then on.
TEST_F(FolderLoadTest, AnUnreadableCopyLeavesTheFolderReadable) {
  // The relay line makes offsets in the copy and the folder differ. In the folder the second
  // message starts at 36 + 52 + 19 = 107, in the copy earlier, because two lines became one. The
  // lookups below succeed just if the records were made anew for the folder file.
  const std::string folder = std::string(kSep1) + ">From carol Tue Jan  1 09:00:00 1991 remote from gw\n" +
                             "Subject: one\n\nbody\n" + messages(1);
  box_.write("folder", folder);
  platform::fail_next_read_open(tempfile, EMFILE);
  std::string out;
  EXPECT_EQ(1, load_path(cur_folder, &out));
  platform::fail_next_read_open("", 0);
  EXPECT_EQ("Unable to open " + tempfile + " for reading: " + platform::errno_text(EMFILE) + "\n", out);
  EXPECT_TRUE(ison(glob_flags, READ_ONLY));
  ASSERT_EQ(2, msg_cnt);
  ::testing::internal::CaptureStdout();
  EXPECT_STREQ("one", find_header(0, "subject"));
  EXPECT_STREQ("1", find_header(1, "subject"));
  char buf[64];
  ASSERT_NE(nullptr, seek_msg(1, buf, sizeof buf));
  EXPECT_EQ(kSep1, std::string(buf));
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(static_cast<int64_t>(folder.size()), resume_offset());
}

// Someone else's lock on the folder (a delivery appending) that is let go of after a
// number of the loader's waits, or never.
class LockHolderClock : public platform::FakeClock {
 public:
  LockHolderClock(int fd, int64_t release_after_ms) : fd_(fd), release_after_ms_(release_after_ms) {}
  // The loader's own waiting moves the fake time forward and triggers the release, so the test
  // needs neither a second thread nor real delays.
  void sleep_ms(int64_t ms) override {
    FakeClock::sleep_ms(ms);
    if (release_after_ms_ >= 0 && slept_ms() >= release_after_ms_) platform::unlock(fd_);
  }

 private:
  int fd_;
  // In fake milliseconds slept in total; a negative value keeps the lock held.
  int64_t release_after_ms_;
};

TEST_F(FolderLoadTest, ABusyFolderIsWaitedFor) {
  struct Case {
    const char* name;
    int64_t release_after_ms;  // -1: never
    int want;
  };
  const Case cases[] = {
      {"let go of after a moment", 2000, 1},
      {"held for good", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_msg_table();
    box_.write("folder", messages(2));
    // A separate descriptor plays the other process. It stays open until the load has returned,
    // since closing it would give up the lock.
    int other = platform::open_fd(cur_folder, O_RDWR, nullptr);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(platform::try_lock(other, platform::LockKind::kExclusive, nullptr));
    LockHolderClock clock(other, c.release_after_ms);
    platform::set_clock(&clock);
    std::string out;
    int r = load_path(cur_folder, &out);
    // The clock is a local object, so it is taken out again before it goes out of scope.
    platform::set_clock(nullptr);
    platform::close_fd(other);
    EXPECT_EQ(c.want, r) << out;
    EXPECT_GT(clock.slept_ms(), 0);
    if (c.want == 1) {
      EXPECT_EQ(2, msg_cnt);
      // The lock is released at 2000 ms, so the bound of 3000 shows that the loader notices within
      // a second of fake time.
      EXPECT_LT(clock.slept_ms(), 3000);
    } else {
      EXPECT_EQ("Unable to open " + cur_folder + ": " + platform::errno_text(EAGAIN) + "\n", out);
      EXPECT_EQ(0, msg_cnt);
    }
  }
}

TEST_F(FolderLoadTest, OffsetsBeyondFourGigabytes) {
  // A sparse folder: mail that arrived after 5 GiB of earlier text, read from there on.
  const int64_t far = int64_t{5} << 30;
  std::string p = box_.path("folder");
  int fd = platform::open_fd(p, O_WRONLY | O_CREAT | O_TRUNC, nullptr);
  ASSERT_GE(fd, 0);
  std::string text = std::string(kSep2) + "Subject: far away\n\nbody\n";
  // Seeking to one byte before `far` and writing a newline leaves a hole in front, and the message
  // then starts exactly at `far` without gigabytes being written.
  ASSERT_EQ(far - 1, platform::seek_fd(fd, far - 1, SEEK_SET));
  ASSERT_TRUE(platform::write_all(fd, "\n", 1, nullptr));  // the earlier text's last line ends
  ASSERT_TRUE(platform::write_all(fd, text.data(), text.size(), nullptr));
  platform::close_fd(fd);

  glob_flags = READ_ONLY;
  // Makes the load start at the message instead of reading through the hole, as it would after
  // earlier mail had been loaded.
  set_resume_offset(far);
  ASSERT_EQ(1, load_path(p, nullptr));
  ASSERT_EQ(1, msg_cnt);
  EXPECT_EQ(far, msg[0].m_offset);
  EXPECT_EQ(static_cast<int64_t>(text.size()), msg[0].m_size);
  EXPECT_EQ(far + static_cast<int64_t>(text.size()), resume_offset());
  // The records point into the folder file, so the lookups need a stream on that file. TearDown
  // closes it.
  tempfp = open_message_stream(p);
  ASSERT_NE(nullptr, tempfp);
  EXPECT_STREQ("far away", find_header(0, "subject"));
  char buf[64];
  ASSERT_NE(nullptr, seek_msg(0, buf, sizeof buf));
  EXPECT_EQ(kSep2, std::string(buf));
}

// Both messages are record 0 at offset 0 of the copy. A lookup that recognised its previous result
// by index or offset alone would return the first folder's subject here.
TEST_F(FolderLoadTest, FindHeaderSeesTheNextFolderAtTheSameOffset) {
  ASSERT_EQ(1, load(std::string(kSep1) + "Subject: first folder\n\n"));
  EXPECT_STREQ("first folder", find_header(0, "subject"));
  std::fclose(tempfp);
  tempfp = nullptr;
  clear_msg_table();
  box_.write("copy", "");
  ASSERT_EQ(1, load(std::string(kSep1) + "Subject: second folder\n\n"));
  EXPECT_STREQ("second folder", find_header(0, "subject"));
}

}  // namespace
}  // namespace zelk

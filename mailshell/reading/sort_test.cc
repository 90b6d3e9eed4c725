#include "mailshell/reading/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/variables.h"
#include "tests/support/working_copy_fixture.h"

namespace zelk {
namespace {

struct Letter {
  const char* from;
  const char* subject;  // nullptr: no Subject header
  int64_t sent;
  uint32_t flags;
  size_t body;
};

// a..d; the 2040 date is past what 32 bits of seconds hold.
const Letter kLetters[] = {
    {"carol@c.org", "Re: apple", 2208988800, OLD, 10},
    {"alice@a.org", "banana", 946684800, DELETE | OLD, 100},
    {"Bob@b.org", "Apple", 631152000, UNREAD, 40000},
    {"dave@d.org", "RE:   cherry", 1577836800, UNREAD | PRESERVE, 1000},
};

class SortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    glob_flags = 0;
    offsets.clear();
    std::vector<std::string> texts;
    for (const Letter& l : kLetters) {
      std::string t = std::string("From ") + l.from + " Tue Jan  2 10:00:00 2024\nFrom: " + l.from + "\n";
      if (l.subject) t += std::string("Subject: ") + l.subject + "\n";
      texts.push_back(t + "\n" + std::string(l.body - 1, 'x') + "\n");
    }
    wc.load(texts);
    for (size_t i = 0; i < std::size(kLetters); ++i) {
      msg[i].m_flags = kLetters[i].flags;
      msg[i].m_date_sent = std::to_string(kLetters[i].sent) + "Tue";
      // Received in the opposite order of sending.
      msg[i].m_date_recv = std::to_string(2000000000 - kLetters[i].sent / 2) + "Tue";
      offsets.push_back(msg[i].m_offset);
    }
  }
  void TearDown() override {
    reset_variables();
    glob_flags = 0;
  }
  // The table's order as the letters' names a..d.
  std::string order() const {
    std::string s;
    for (int i = 0; i < msg_cnt; ++i)
      for (size_t k = 0; k < offsets.size(); ++k)
        if (msg[i].m_offset == offsets[k]) s += static_cast<char>('a' + k);
    return s;
  }
  std::string run(Argv argv, MsgList list, int* result = nullptr) {
    testing::internal::CaptureStdout();
    int r = sort(argv, list);
    if (result) *result = r;
    return testing::internal::GetCapturedStdout();
  }
  WorkingCopy wc;
  std::vector<int64_t> offsets;
};

TEST_F(SortTest, KeysAndTheirPrecedence) {
  struct Case {
    Argv argv;
    const char* want;
  } cases[] = {
      {{"sort"}, "dcab"},               // new before old, preserved first, deleted last
      {{"sort", "-r"}, "bacd"},         // reversed status
      {{"sort", "-d"}, "cbda"},         // 2040 last
      {{"sort", "d", "d"}, "cbda"},
      {{"sort", "-d-"}, "cbda"},        // "-" after a key is a reversed status tie-break
      {{"sort", "-", "d"}, "adbc"},     // "-" alone reverses the key after it
      {{"sort", "-l"}, "abdc"},
      {{"sort", "-s"}, "cabd"},         // "Re:" and its blanks dropped; "Apple" before "apple"
      {{"sort", "-is"}, "acbd"},        // apple ties apple: nothing more decides
      {{"sort", "-is", "d"}, "cabd"},   // ties broken by the next key
      {{"sort", "-is-d"}, "acbd"},      // ... and reversed
      {{"sort", "-R"}, "cdab"},         // as written: "Apple", "RE:", "Re:", "banana"
      {{"sort", "-iR"}, "cbda"},
      {{"sort", "-a"}, "cbad"},         // "Bob" before "alice"
      {{"sort", "-ai"}, "bcad"},
  };
  for (const Case& c : cases) {
    SetUp();
    int r = 1;
    EXPECT_EQ(run(c.argv, MsgList(msg_cnt), &r), "") << c.argv.back();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(order(), c.want) << c.argv.back();
    EXPECT_TRUE(ison(glob_flags, DO_UPDATE));
  }
}

TEST_F(SortTest, DateReceivedWhenAsked) {
  glob_flags = DATE_RECV;
  run({"sort", "d"}, MsgList(msg_cnt));
  EXPECT_EQ(order(), "adbc");
}

TEST_F(SortTest, TheCurrentMessageStaysCurrentUnderItsNewNumber) {
  current_msg = 0;
  run({"sort", "-d"}, MsgList(msg_cnt));
  EXPECT_EQ(current_msg, 3);
  run({"sort", "-rd"}, MsgList(msg_cnt));
  EXPECT_EQ(current_msg, 0);
}

TEST_F(SortTest, APipedListSortsItsFirstRunOnly) {
  glob_flags = IS_PIPE;
  MsgList list(msg_cnt);
  list.set(1);
  list.set(2);
  list.set(3);
  int r = 0;
  EXPECT_EQ(run({"sort", "-d"}, list, &r), "");
  EXPECT_EQ(order(), "acbd");
  EXPECT_EQ(r, -1);  // the numbers of the list no longer name the same messages

  SetUp();
  glob_flags = IS_PIPE;
  MsgList split(msg_cnt);
  split.set(0);
  split.set(2);
  split.set(3);
  run({"sort", "-d"}, split);
  EXPECT_EQ(order(), "abcd");
}

TEST_F(SortTest, Refusals) {
  int r = 0;
  cmd_help_path = wc.box().write("help", "%sort%\nsort [-]keys\n%%\n");
  EXPECT_EQ(run({"sort", "-dx"}, MsgList(msg_cnt), &r), "sort [-]keys\n");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(order(), "abcd");
  EXPECT_TRUE(isoff(glob_flags, DO_UPDATE));

  glob_flags = IS_PIPE;
  MsgList one(msg_cnt);
  one.set(2);
  EXPECT_EQ(run({"sort"}, one, &r), "Range not broad enough to sort anything\n");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(run({"sort"}, MsgList(msg_cnt), &r), "Range not broad enough to sort anything\n");
  EXPECT_EQ(order(), "abcd");
  EXPECT_TRUE(isoff(glob_flags, DO_UPDATE));

  glob_flags = 0;
  wc.load({"From a Tue Jan  2 10:00:00 2024\n\nonly\n"});
  EXPECT_EQ(run({"sort"}, MsgList(msg_cnt), &r), "Not enough messages to sort.\n");
  EXPECT_EQ(r, -1);
}

TEST_F(SortTest, PastFifteenKeyLettersTheRestIsIgnored) {
  // Fifteen alternating letters end in "s"; the "x" after them is never read.
  run({"sort", "sdsdsdsdsdsdsds", "x"}, MsgList(msg_cnt));
  EXPECT_EQ(order(), "cabd");
}


// Subjects alike in their first 16 bytes and more: the rest of each text decides.
TEST_F(SortTest, LongKeysAlikeInTheirStart) {
  const char* subjects[] = {"a long subject line, part 2", "a long subject line, part 1",
                            "a long subject line, part 10", "a long subject", "a long subject line, part 1"};
  std::vector<std::string> texts;
  for (const char* subject : subjects)
    texts.push_back(std::string("From x Tue Jan  2 10:00:00 2024\nSubject: ") + subject + "\n\nbody\n");
  wc.load(texts);
  offsets.clear();
  for (int i = 0; i < msg_cnt; ++i) {
    msg[i].m_date_sent = msg[i].m_date_recv = "1700000000Tue";
    offsets.push_back(msg[i].m_offset);
  }
  const std::vector<Msg> loaded(msg.begin(), msg.begin() + msg_cnt);
  struct Case {
    Argv argv;
    const char* want;
  } cases[] = {
      {{"sort", "-s"}, "dbeca"},  // equal subjects keep their order
      {{"sort", "-", "s"}, "acbed"},
  };
  for (const Case& c : cases) {
    std::copy(loaded.begin(), loaded.end(), msg.begin());
    run(c.argv, MsgList(msg_cnt));
    EXPECT_EQ(order(), c.want) << c.argv.back();
  }
}

}  // namespace
}  // namespace zelk

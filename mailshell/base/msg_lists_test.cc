/*
 * Runs get_msg_list and list_to_str against a made-up folder and compares the count of words
 * taken, the messages selected and the text printed. The folder is just the globals msg, msg_cnt
 * and current_msg, which fake_folder fills with empty records. Parsing is driven by a table of
 * cases; the text form is tested for its shape and for the buffer size at which it is refused.
 */
#include "mailshell/base/msg_lists.h"

#include <gtest/gtest.h>

#include "mailshell/base/command.h"
#include "mailshell/core/expand.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_table.h"

namespace zelk {
namespace {

// A folder of `n` messages with message `cur` (counting from 1) current.
void fake_folder(int n, int cur) {
  // One record more than there are messages, because msg[msg_cnt] is in use too.
  msg.assign(static_cast<size_t>(n) + 1, Msg());
  msg_cnt = n;
  current_msg = cur - 1;
}

// The list as message numbers, "1 3 5".
std::string numbers(const MsgList& list) {
  std::string s;
  for (int i = list.next(0); i >= 0; i = list.next(i + 1)) {
    if (!s.empty()) s += ' ';
    s += std::to_string(i + 1);
  }
  return s;
}

// One call of get_msg_list: its words, then the result, the selection as numbers() writes it, and
// the printed text expected from it.
struct ListCase {
  Argv words;
  int used;             // get_msg_list's result
  const char* selected;
  const char* out;
};

// The folder and flags are globals, so each test starts from ten messages with 7 current and no
// flags. That is why "7" is the selection wherever no list was given.
class MsgListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_folder(10, 7);
    glob_flags = 0;
  }
  void TearDown() override {
    fake_folder(0, 1);
    glob_flags = 0;
  }
};

TEST_F(MsgListTest, ParsesItems) {
  const std::vector<ListCase> cases = {
      {{"2-4"}, 1, "2 3 4", ""},
      {{"4-2"}, -1, "", "syntax error: range sequence order reversed.\n"},
      {{"*", "{3-5}"}, 2, "1 2 6 7 8 9 10", ""},
      {{"{3}"}, 1, "", ""},
      {{"3-"}, -1, "", "syntax error: unfinished range\n"},
      {{"3-,5"}, -1, "", "syntax error: unfinished range\n"},
      {{"3-*"}, -1, "", "syntax error: unfinished range\n"},
      {{"3-{4}"}, -1, "", "syntax error: unfinished range\n"},
      {{"3", "-", "5"}, 1, "3", ""},
      {{"3-", "5"}, 2, "3 4 5", ""},
      {{"11"}, -1, "", "Invalid message number: 11\n"},
      {{"0"}, -1, "", "Invalid message number: 0\n"},
      {{"99999999999999999999999"}, -1, "", "Invalid message number: 99999999999999999999999\n"},
      {{"1,3", "5"}, 2, "1 3 5", ""},
      {{"1,3", "5", "joe"}, 2, "1 3 5", ""},
      {{"3rd"}, 0, "7", ""},
      {{"2", "3rd"}, 1, "2", ""},
      {{"^", "$", "."}, 3, "1 7 10", ""},
      {{".-$"}, 1, "7 8 9 10", ""},
      {{"{2"}, -1, "", "syntax error: unmatched }\n"},
      {{"{2{3}"}, -1, "", "syntax error: unmatched }\n"},
      {{"2}", "3"}, 1, "2", "syntax error: missing {\n"},
      {{"`3-5`"}, 1, "3 4 5", ""},
      {{"*", "{`2-9`}"}, 2, "1 10", ""},
      {{"`3-5"}, -1, "", "unmatched backquote (`)\n"},
      {{"``"}, -1, "", "Invalid null command\n"},
      {{"`4-2`", "1"}, -1, "", "syntax error: range sequence order reversed.\n"},
      {{"`1-2`"}, -1, "", "`1-2`: not run, it was not typed\n"},
      {{"-5"}, 0, "7", ""},
      {{"joe"}, 0, "7", ""},
      {{}, 0, "7", ""},
  };
  // Backquotes run only what was typed; these were.
  int argc = 0;
  // `1-2` is not among them, so its case expects the refusal.
  mk_argv("x `3-5` `2-9` '`4-2`'", &argc, true);
  for (const ListCase& c : cases) {
    std::string joined;
    for (const std::string& w : c.words) joined += w + " ";
    SCOPED_TRACE(joined);
    // A fresh list for each case, since get_msg_list adds to what it receives.
    MsgList list(msg_cnt);
    testing::internal::CaptureStdout();
    int used = get_msg_list(c.words, list);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(used, c.used);
    EXPECT_EQ(numbers(list), c.selected);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(glob_flags, 0u) << "a backquote must leave the flags as it found them";
  }
}

TEST_F(MsgListTest, PipedListStandsWithoutArguments) {
  turnon(glob_flags, IS_PIPE);
  MsgList list(msg_cnt);
  list.set(1);
  EXPECT_EQ(get_msg_list(Argv{}, list), 0);
  EXPECT_EQ(numbers(list), "2");
  // No word is taken here either, and with IS_PIPE set the current message, 7, must not join the
  // piped 2.
  EXPECT_EQ(get_msg_list(Argv{"3rd"}, list), 0);
  EXPECT_EQ(numbers(list), "2");
}

TEST_F(MsgListTest, EmptyFolderHasNoMessages) {
  // Even a call without words fails, as there is no current message to fall back on.
  fake_folder(0, 1);
  MsgList list;
  testing::internal::CaptureStdout();
  EXPECT_EQ(get_msg_list(Argv{"1"}, list), -1);
  EXPECT_EQ(get_msg_list(Argv{}, list), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No messages.\nNo messages.\n");
}

TEST_F(MsgListTest, TextFormCompressesRuns) {
  struct FormCase {
    std::vector<int> msgs;
    const char* text;
  };
  // With ten messages, only a run ending at 10 has no blank after it, so "1 2 " and "4 " end in
  // one.
  const std::vector<FormCase> cases = {
      {{1, 2, 3, 5, 9, 10}, "1-3 5 9 10"},
      {{1, 2}, "1 2 "},
      {{10}, "10"},
      {{8, 9, 10}, "8-10"},
      {{4}, "4 "},
      {{}, ""},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "1-10"},
  };
  for (const FormCase& c : cases) {
    MsgList list(msg_cnt);
    for (int m : c.msgs) list.set(m - 1);
    // Old contents show that the text is replaced, not added to.
    std::string text = "junk";
    EXPECT_TRUE(list_to_str(list, &text));
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(MsgListTest, TextThatDoesNotFitIsRefused) {
  fake_folder(2000, 1);
  MsgList every_other(msg_cnt);
  for (int i = 0; i < msg_cnt; i += 2) every_other.set(i);
  std::string text = "junk";
  EXPECT_FALSE(list_to_str(every_other, &text, kOutputBufSize));
  EXPECT_EQ(text, "");
  // Exactly at the limit: 999 characters and the terminating zero.
  fake_folder(1000, 1);
  MsgList fits(msg_cnt);
  std::string expect;
  int m = 1;
  // Odd numbers never form a run, so each costs its digits and a blank: 5 of 2 characters, 45 of 3
  // and 213 of 4 make 997, ending at 525. Another 4 would pass 999.
  for (; expect.size() + std::to_string(m).size() + 1 <= 999; m += 2) {
    fits.set(m - 1);
    expect += std::to_string(m) + " ";
  }
  ASSERT_TRUE(list_to_str(fits, &text, expect.size() + 1));
  EXPECT_EQ(text, expect);
  EXPECT_FALSE(list_to_str(fits, &text, expect.size()));
}

}  // namespace
}  // namespace zelk

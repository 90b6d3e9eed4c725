#include "mailshell/base/history_list.h"

#include <gtest/gtest.h>

#include <string>

#include "mailshell/base/variables.h"

namespace zelk {
namespace {

class HistoryListTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    clear_history();
  }
  void TearDown() override {
    reset_variables();
    clear_history();
  }
};

TEST_F(HistoryListTest, KeepsTheNewestEntriesOfTheHistorySize) {
  hist_size = 3;
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(add_history({"echo", std::to_string(i)}));
  EXPECT_EQ(history_counter(), 5);
  ASSERT_EQ(history_count(), 3);
  EXPECT_EQ(history_entry(0).number, 3);
  EXPECT_EQ(history_line(0), "echo 3");
  EXPECT_EQ(history_entry(2).number, 5);
  EXPECT_EQ(history_line(2), "echo 5");
}

// A size far beyond any use must not let the list grow without end, and a line longer
// than the shell runs is refused rather than kept cut.
TEST_F(HistoryListTest, NeverOverflows) {
  hist_size = 1000000;
  for (int i = 0; i < kMaxHistorySize + 5; ++i) add_history({"x"});
  EXPECT_EQ(history_count(), kMaxHistorySize);
  EXPECT_EQ(history_entry(0).number, 6);

  testing::internal::CaptureStdout();
  EXPECT_FALSE(add_history({"echo", std::string(kMaxHistoryLine - 4, 'a')}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Line too long to keep in the history.\n");
  EXPECT_EQ(history_counter(), kMaxHistorySize + 5);
  EXPECT_TRUE(add_history({"echo", std::string(kMaxHistoryLine - 5, 'a')}));
}

}  // namespace
}  // namespace zelk

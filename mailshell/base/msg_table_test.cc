#include "mailshell/base/msg_table.h"

#include <gtest/gtest.h>

#include <string>

#include "mailshell/base/dates.h"

namespace zelk {
namespace {

// The record keeps a date in a fixed space: the longest texts parse_date makes (far
// years either side of 1970, the longest zone) must come back whole.
TEST(DateTextTest, HoldsTheLongestDatesWhole) {
  const char* kDates[] = {
      "Fri, 5 Jul -292277026596 08:15:00 ABCDEFGH",
      "Fri, 5 Jul 292277026596 08:15:00 ABCDEFGH",
      "Fri, 5 Jul 2019 08:15:00 -99999999",
      "Wed Mar 13 22:51:07 2024",
  };
  for (const char* text : kDates) {
    const char* parsed = parse_date(text);
    ASSERT_NE(parsed, nullptr) << text;
    DateText d;
    d = parsed;
    EXPECT_EQ(std::string(parsed), d) << text;
    EXPECT_LE(std::string(parsed).size(), DateText::kMax);
  }
}

TEST(MsgTableTest, GrowingKeepsRecordsInPlaceAndNewOnesEmpty) {
  MsgTable t(3);
  t[2].m_offset = 42;
  t[2].m_date_sent = "1704189600Tue";
  const Msg* at = &t[2];
  t.resize(100000);
  EXPECT_EQ(at, &t[2]);
  EXPECT_EQ(42, t[2].m_offset);
  EXPECT_EQ("1704189600Tue", t[2].m_date_sent);
  t[99999].m_offset = 7;
  t.resize(5000);
  t.resize(100000);
  EXPECT_EQ(0, t[99999].m_offset);
  EXPECT_TRUE(t[99999].m_date_sent.empty());
  EXPECT_EQ(100000, t.end() - t.begin());

  MsgTable copy = t;  // deep: the sort benchmark keeps a loaded order in one
  copy[2].m_offset = 1;
  EXPECT_EQ(42, t[2].m_offset);
  t = MsgTable(1);
  EXPECT_EQ(100000u, copy.size());
  EXPECT_EQ(1, copy[2].m_offset);
}

}  // namespace
}  // namespace zelk

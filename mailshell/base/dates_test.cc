#include "mailshell/base/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "platform/clock.h"

namespace zelk {
namespace {

// Every case runs in a known local zone, so that dates without a zone are predictable.
class DatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (tz) old_tz_ = tz;
    setenv("TZ", "UTC", 1);
    glob_flags = 0;
  }
  void TearDown() override {
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
    else unsetenv("TZ");
    glob_flags = 0;
    platform::set_clock(nullptr);
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

std::string parsed(const std::string& text) {
  const char* r = parse_date(text);
  return r ? r : "(none)";
}

// 5 Feb 1990 14:03 GMT, and the same wall-clock time in EST.
constexpr const char* kGmt = "634226580";
constexpr const char* kEst = "634244580";

TEST_F(DatesTest, ReadsEveryWrittenForm) {
  struct Case {
    const char* text;
    std::string want;
  } cases[] = {
      // RFC 822 / 2822 forms, with and without weekday and seconds.
      {"Mon, 5 Feb 90 14:03:22 EST", std::string(kEst) + "MonEST"},
      {"5 Feb 90 14:03:22 EST", std::string(kEst) + "MonEST"},
      {"5 Feb 1990 14:03 -0500", std::string(kEst) + "Mon-0500"},
      {"Mon, 5 Feb 1990 14:03 EST", std::string(kEst) + "MonEST"},
      {"Mon, 05 Feb 1990 14:03:22 -0500 (EST)", std::string(kEst) + "Mon-0500"},
      {"\t  Mon, 5 Feb 90 14:03:22 EST\r\n", std::string(kEst) + "MonEST"},
      {"Sat, 01 Jan 2005 00:00:00 +0000", "1104537600Sat+0000"},
      {"Fri, 31 Dec 1999 23:59:00 -0800", "946713540Fri-0800"},
      {"Tue, 29 Feb 2000 12:00:00 GMT", "951825600TueGMT"},
      // ctime forms, as on separator lines; no zone means the local one.
      {"Mon Feb  5 14:03:22 1990", std::string(kGmt) + "MonUTC"},
      {"Mon Feb  5 14:03:22 EST 1990", std::string(kEst) + "MonEST"},
      {"Mon Feb 5 14:03 EST 1990", std::string(kEst) + "MonEST"},
      {"Mon Feb 5 1990 14:03:22 EST", std::string(kEst) + "MonEST"},
      {"Mon Feb 5 1990 14:03 EST", std::string(kEst) + "MonEST"},
      {"Feb 5 14:03:22 1990 EST", std::string(kEst) + "MonEST"},
      // Compact times and hyphenated forms.
      {"5 Feb 90 1403-0500", std::string(kEst) + "Mon-0500"},
      {"5 Feb 90 1403-EST", std::string(kEst) + "MonEST"},
      {"5 Feb 90 1403 EST", std::string(kEst) + "MonEST"},
      {"5 Feb 1990, 14:03:22 -0500", std::string(kEst) + "Mon-0500"},
      {"5-Feb-90 14:03", std::string(kGmt) + "MonUTC"},
      {"Mon, 5-Feb-90 14:03:22 EST", std::string(kGmt) + "MonUTC"},
      {"1990-02-05 14:03", std::string(kGmt) + "MonUTC"},
      // A 12-hour time with seconds and am/pm.
      {"5 Feb 90 2:03:22 pm EST", std::string(kEst) + "MonEST"},
      {"5 Feb 90 2:03:22 am EST", "634201380MonEST"},
      {"5 Feb 90 12:03:22 pm GMT", "634219380MonGMT"},
      {"5 Feb 90 12:03:22 am GMT", "634176180MonGMT"},
      // Two-digit years below 70 are this century, and carry this century's weekday.
      {"1 Jan 05 00:00:00 GMT", "1104537600SatGMT"},
      {"1 Jun 69 08:30 GMT", "3137301000SatGMT"},
      {"1 Jun 2069 08:30 GMT", "3137301000SatGMT"},
      // Zone names in any case; unknown names count as GMT but are kept as written.
      {"5 Feb 90 14:03:22 est", std::string(kEst) + "Monest"},
      {"5 Feb 90 14:03:22 XYZ", std::string(kGmt) + "MonXYZ"},
      {"5 Feb 90 14:03:22 America/New_York", std::string(kGmt) + "MonAmerica"},
      {"5 Feb 90 14:03:22 Z", std::string(kGmt) + "MonZ"},
      {"5 Feb 90 14:03:22 A", "634222980MonA"},
      {"5 Feb 90 14:03:22 n", "634230180Monn"},
      // Month words are read by their first letters.
      {"5 FEBRUARY 90 14:03 GMT", std::string(kGmt) + "MonGMT"},
      {"5 march 90 14:03 GMT", "636645780MonGMT"},
      {"5 May 90 14:03 GMT", "641916180SatGMT"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.want) << c.text;
}

TEST_F(DatesTest, EuropeanZonesUseTheirCustomaryOffsets) {
  struct Case {
    const char* zone;
    int hours;
  } cases[] = {{"GMT", 0}, {"BST", 1}, {"EET", 2}, {"EEST", 3}, {"MET", 1},
               {"MEST", 2}, {"WET", 0}, {"WEST", 1}, {"wet", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(getzoff(c.zone), c.hours * 3600) << c.zone;
    std::string want =
        std::to_string(634226580 - c.hours * 3600) + "Mon" + c.zone;
    EXPECT_EQ(parsed(std::string("Mon, 5 Feb 1990 14:03:22 ") + c.zone), want) << c.zone;
  }
}

TEST_F(DatesTest, ZoneOffsets) {
  struct Case {
    const char* zone;
    int32_t want;
  } cases[] = {
      {"", 0},          {"+0130", 5400},   {"-0330", -12600}, {"+0000", 0},
      {"-05", 0},       {"NST", -12600},   {"ACST", 34200},   {"pdt", -25200},
      {"I", 9 * 3600},  {"K", 10 * 3600},  {"M", 12 * 3600},  {"Y", -12 * 3600},
      {"J", 0},         {"XYZ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(getzoff(c.zone), c.want) << c.zone;
}

TEST_F(DatesTest, RejectsWhatIsNoDate) {
  const char* texts[] = {
      "",
      "   ",
      "here we go again",
      "Mon Feb",
      "0 Feb 90 14:03 EST",  // day zero
      "5 Feb 90",            // no time
      "John Smith",
      "1:30",
  };
  for (const char* t : texts) EXPECT_EQ(parsed(t), "(none)") << t;
}

TEST_F(DatesTest, ComplaintsFollowTheWarningFlag) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(parse_date("no date here"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  turnon(glob_flags, WARNING);
  testing::internal::CaptureStdout();
  EXPECT_EQ(parse_date("no date here"), nullptr);
  EXPECT_EQ(parse_date("5 Feb 90\r\n"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unknown date format: no date here\nUnknown date format: 5 Feb 90\n");
}

TEST_F(DatesTest, BadMonthsAreReportedAndGiveNoDate) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(parse_date("5 Xyz 90 14:03 EST"), nullptr);
  EXPECT_EQ(parse_date("1990-13-05 14:03"), nullptr);
  EXPECT_EQ(parse_date("1990-00-05 14:03"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "bad month: 5 Xyz 90 14:03 EST\nbad month: 1990-13-05 14:03\n"
            "bad month: 1990-00-05 14:03\n");
}

// What follows the sender word of a "From " line. Body lines that begin with "From "
// must not start messages: parse_date alone reads some of them as dates.
TEST_F(DatesTest, SeparatorDatesNeedARealMonthAndRealFields) {
  struct Case {
    const char* text;
    bool separator;
  };
  const Case cases[] = {
      {"Tue Jan  2 10:00:00 2024\n", true},
      {"Mon Jan 01 10:01:00 1990", true},
      {"Thu Sept 12 09:15:02 2024", true},
      {"Fri Jun  7 09:15:00 2024 remote from hub", true},
      {"5 Feb 90 14:03 EST", true},
      {"Tue, 2 Jan 2024 10:00:00 +0100", true},
      {"1990-02-05 14:03", true},
      {"5 dollars 2020 10:30 was the price", false},  // "d" would be December
      {"3 february-ish 2020 10:30 x", false},
      {"Sat Mayday 4 10:00:00 2024", false},
      {"Tue Jan 32 10:00:00 2024", false},
      {"Tue Jan  2 24:00:00 2024", false},
      {"Tue Jan  2 10:60:00 2024", false},
      {"1990-13-05 14:03", false},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    const char* got = parse_separator_date(c.text);
    std::string kept = got ? got : "(none)";
    // The loader tries every "From " line: a failed one says nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.text;
    EXPECT_EQ(kept != "(none)", c.separator) << c.text;
    if (c.separator) EXPECT_EQ(kept, parsed(c.text)) << c.text;
  }
}

TEST_F(DatesTest, AbsurdFieldsNeitherCrashNorShowNonsense) {
  const char* texts[] = {
      "99999999999 Feb 99999999999 99999:99999:00 EST",
      "-5 Feb -90 -1:-1 EST",
      "31 Feb 90 25:61 GMT",
      "5 Feb 4294967296 14:03 GMT",
  };
  for (const char* t : texts) {
    const char* r = parse_date(t);
    ASSERT_NE(r, nullptr) << t;
    DateParts parts;
    date_to_string(r, &parts);  // must not read or write out of bounds
  }
  DateParts parts;
  date_to_string(parsed(texts[0]), &parts);
  EXPECT_STREQ(parts.display, "Unknown date/time");
  EXPECT_STREQ(parts.year, "????");
}

TEST_F(DatesTest, DisplayPiecesShowTheSendersClock) {
  DateParts p;
  EXPECT_STREQ(date_to_string(std::string(kEst) + "MonEST", &p), "Feb  5,  2:03pm");
  EXPECT_STREQ(p.year, "1990");
  EXPECT_STREQ(p.month, "Feb");
  EXPECT_STREQ(p.day, "5");
  EXPECT_STREQ(p.weekday, "Mon");
  EXPECT_STREQ(p.time, " 2:03pm");
  EXPECT_STREQ(p.zone, "EST");

  turnon(glob_flags, MIL_TIME);
  EXPECT_STREQ(date_to_string(std::string(kEst) + "MonEST", &p), "Feb  5, 14:03");
  EXPECT_STREQ(p.time, "14:03");
  turnoff(glob_flags, MIL_TIME);

  struct Case {
    const char* date;
    const char* display;
  } cases[] = {
      {"900TueGMT", "Jan  1, 12:15am"},        // 0:15 on the 12-hour clock
      {"47100ThuGMT", "Jan  1,  1:05pm"},      // 13:05
      {"43200ThuGMT", "Jan  1, 12:00pm"},      // noon
      {"0000000000XXX", "Jan  1, 12:00am"},    // the loader's "no date" mark
      {"", "Unknown date/time"},
      {"XXX", "Unknown date/time"},
      {"99999999999999999999MonGMT", "Unknown date/time"},
      {"-3600ThuGMT", "Dec 31, 11:00pm"},
  };
  for (const Case& c : cases) EXPECT_STREQ(date_to_string(c.date, &p), c.display) << c.date;
}

TEST_F(DatesTest, CurrentDateInHeaderAndPromptForms) {
  platform::FakeClock clock(634226580 + 22);
  platform::set_clock(&clock);
  EXPECT_EQ(rfc_date(), "Mon, 5 Feb 1990 14:03:22 UTC");
  EXPECT_EQ(local_zone(), "UTC");
  setenv("TZ", "EST5EDT,M4.1.0,M10.5.0", 1);
  EXPECT_EQ(rfc_date(), "Mon, 5 Feb 1990 09:03:22 EST");
  BrokenDate now;
  EXPECT_EQ(local_zone(&now), "EST");
  EXPECT_EQ(now.hour, 9);
  EXPECT_EQ(now.mday, 5);
  EXPECT_EQ(now.year, 90);
  // A date without a zone is read in the local zone and carries its name.
  EXPECT_EQ(parsed("Mon Feb  5 09:03:00 1990"), std::string(kGmt) + "MonEST");
  setenv("TZ", "UTC", 1);

  EXPECT_EQ(date_pieces("DMNTYy", 0), "Mon Feb 5 2:03 1990 90");
  EXPECT_EQ(date_pieces("MN:x", 0), "Feb 5");
  EXPECT_EQ(date_pieces("q", 0), "");
  turnon(glob_flags, MIL_TIME);
  EXPECT_EQ(date_pieces("T", 900), " 0:15");
  turnoff(glob_flags, MIL_TIME);
  EXPECT_EQ(date_pieces("T", 900), "12:15");
}

TEST_F(DatesTest, CtimeFormReadsBackAsTheSameDate) {
  EXPECT_STREQ(ctime_of(std::string(kGmt) + "MonUTC"), "Mon Feb  5 14:03:00 1990\n");
  std::string line = ctime_of("1104537600SatGMT");
  EXPECT_EQ(line, "Sat Jan  1 00:00:00 2005\n");
  EXPECT_EQ(parsed(line), "1104537600SatUTC");
  // An impossible date still gives a line that a reader takes for a date.
  EXPECT_STREQ(ctime_of("99999999999999999999MonGMT"), "Thu Jan  1 00:00:00 1970\n");
}

// The shortcut for the common forms must read every text exactly as the pattern search
// does, down to which texts it gives up on and what is printed about them.
TEST_F(DatesTest, CommonFormsReadAsThePatternSearchReadsThem) {
  const char* leads[] = {"", "Tue ", "Tue, ", "tuesday,\t", "T3 ", "Tue,5 "};
  const char* days[] = {"1", "05", "31", "0", "123", "+5"};
  const char* months[] = {"Jan", "feb", "March", "Xyz", "Jan,", "Dec"};
  const char* years[] = {"90", "1990", "05", "19901", "1990,"};
  const char* times[] = {"10:00", "10:00:00", "1:2:3", "10:00:", "10:00:5x", "10: 00",
                         "100:00", "10:00:00-0500", "23:59:59"};
  const char* tails[] = {"", " EST", " -0500", " +0000 (UTC)", " pm", " AM", " remote from gw",
                         " ESTABLISHED", "\n", "\r\n", " GMT\n", "  \t", " 1991", " EST 1991x"};
  std::vector<std::string> texts;
  for (const char* l : leads)
    for (const char* d : days)
      for (const char* m : months)
        for (const char* y : years)
          for (const char* t : times)
            for (const char* z : tails) {
              texts.push_back(std::string(l) + d + " " + m + " " + y + " " + t + z);
              // ctime order: month, day, time, then year and zone either way round.
              // Day, month and year joined by hyphens.
              texts.push_back(std::string(l) + d + "-" + m + "-" + y + " " + t + z);
              if (*l && *d != '+') {
                texts.push_back(std::string(l) + m + " " + d + " " + t + " " + y + z);
                texts.push_back(std::string(l) + m + "  " + d + " " + t + z + " " + y);
              }
            }
  setenv("TZ", "EST5EDT", 1);
  for (uint32_t flags : {0u, static_cast<uint32_t>(WARNING)}) {
    glob_flags = flags;
    std::string fast, general;
    int dates = 0;
    testing::internal::CaptureStdout();
    for (const std::string& t : texts) {
      const char* r = parse_date(t);
      fast += (r ? r : "(none)") + std::string("|");
      dates += r != nullptr;
    }
    fast += testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    for (const std::string& t : texts) {
      const char* r = parse_date_general(t);
      general += (r ? r : "(none)") + std::string("|");
    }
    general += testing::internal::GetCapturedStdout();
    EXPECT_GT(dates, 10000);
    if (fast != general) {
      // Name the first text that differs rather than two huge strings.
      for (const std::string& t : texts) {
        const char* r = parse_date(t);
        std::string a = r ? r : "(none)";
        r = parse_date_general(t);
        std::string b = r ? r : "(none)";
        ASSERT_EQ(a, b) << t;
      }
      ADD_FAILURE() << "the two differ only in what they print";
    }
  }
}

// Summaries show these pieces in fixed columns: every hour, minute and day must come out
// as the printf forms "%2d:%02d", "%2.d:%02d%cm" and "%s %2.d, %s" write them.
TEST_F(DatesTest, DisplayPiecesKeepTheirColumnsAtEveryTime) {
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (bool mil : {false, true}) {
    glob_flags = mil ? MIL_TIME : 0;
    // Every minute of a day, then noon of every day of a leap year, and a date before 1970.
    std::vector<int64_t> times;
    for (int64_t m = 0; m < 24 * 60; ++m) times.push_back(951782400 + m * 60);
    for (int64_t d = 0; d < 366; ++d) times.push_back(946728000 + d * 86400);
    times.push_back(-86400 * 400 - 1);
    for (int64_t secs : times) {
      std::time_t tt = static_cast<std::time_t>(secs);
      std::tm t{};
      ASSERT_NE(gmtime_r(&tt, &t), nullptr);
      char time[16], display[40], year[16], day[8];
      if (mil) {
        std::snprintf(time, sizeof time, "%2d:%02d", t.tm_hour, t.tm_min);
      } else {
        int h = t.tm_hour % 12;
        std::snprintf(time, sizeof time, "%2.d:%02d%cm", h ? h : 12, t.tm_min, t.tm_hour < 12 ? 'a' : 'p');
      }
      std::snprintf(display, sizeof display, "%s %2.d, %s", months[t.tm_mon], t.tm_mday, time);
      std::snprintf(year, sizeof year, "%d", t.tm_year + 1900);
      std::snprintf(day, sizeof day, "%d", t.tm_mday);
      DateParts parts;
      std::string date = std::to_string(secs) + "WedGMT";
      EXPECT_STREQ(date_to_string(date, &parts), display) << date;
      EXPECT_STREQ(parts.time, time) << date;
      EXPECT_STREQ(parts.year, year) << date;
      EXPECT_STREQ(parts.day, day) << date;
      EXPECT_STREQ(parts.month, months[t.tm_mon]) << date;
      EXPECT_STREQ(parts.weekday, "Wed");
      EXPECT_STREQ(parts.zone, "GMT");
    }
  }
  DateParts parts;
  date_to_string(std::string_view("1WedABCDEFGHIJ"), &parts);
  EXPECT_STREQ(parts.zone, "ABCDEFG");
  date_to_string(std::string_view("1We\0xyz", 8), &parts);
  EXPECT_STREQ(parts.weekday, "We");
}

TEST_F(DatesTest, SecondsOfInternalDates) {
  EXPECT_EQ(date_seconds("634226580MonGMT"), 634226580);
  EXPECT_EQ(date_seconds("-3600ThuGMT"), -3600);
  EXPECT_EQ(date_seconds("0000000000XXX"), 0);
  EXPECT_EQ(date_seconds(""), 0);
}

}  // namespace
}  // namespace zelk

// What the folder loader pays per separator and Date line: parse_date on the common
// forms, on "From " body lines that are no date, and taking a date apart for a summary.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mailshell/base/dates.h"

namespace {

const std::vector<std::string> kDates = {
    "Tue Jan  1 10:00:00 1991",
    "Wed Mar 13 22:51:07 2024",
    "Fri, 5 Jul 2019 08:15:00 +0200",
    "Mon Dec 31 23:59:59 EST 1990",
    "Wed, 13 Mar 2024 22:51:07 +0000 (UTC)",
    "5 Jul 19 08:15 GMT",
    "Monday, 31-Dec-90 23:59:59 EST",
};

const std::vector<std::string> kNotDates = {
    "here is what I meant to say about the modem",
    "the 3 of us met at 10 and talked",
    "Subject: nothing to see",
};

void BM_ParseDate(benchmark::State& state) {
  setenv("TZ", "UTC", 1);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zelk::parse_date(kDates[i]));
    if (++i == kDates.size()) i = 0;
  }
}
BENCHMARK(BM_ParseDate);

// The two forms most folders hold: ctime on separator lines, RFC 2822 on Date lines.
void BM_ParseCommonForm(benchmark::State& state) {
  setenv("TZ", "UTC", 1);
  const std::string& text = kDates[static_cast<size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(zelk::parse_date(text));
}
BENCHMARK(BM_ParseCommonForm)->Arg(0)->Arg(2);

void BM_RejectBodyLine(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zelk::parse_date(kNotDates[i]));
    if (++i == kNotDates.size()) i = 0;
  }
}
BENCHMARK(BM_RejectBodyLine);

void BM_DateToString(benchmark::State& state) {
  zelk::DateParts parts;
  for (auto _ : state) benchmark::DoNotOptimize(zelk::date_to_string("634244580MonEST", &parts));
}
BENCHMARK(BM_DateToString);

}  // namespace

BENCHMARK_MAIN();

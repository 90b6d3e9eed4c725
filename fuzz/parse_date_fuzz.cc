// Feeds arbitrary text to parse_date, and what it makes of it (or the text itself) to
// date_to_string and ctime_of, which read internal date strings from any folder loaded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mailshell/base/dates.h"
#include "mailshell/base/glob_flags.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // "bad month" complaints come by the thousand; keep them off the fuzzer's output.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  setenv("TZ", "UTC", 1);
  zelk::turnon(zelk::glob_flags, zelk::WARNING);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  zelk::DateParts parts;
  const char* general = zelk::parse_date_general(text);
  std::string slow = general ? general : "";
  const char* date = zelk::parse_date(text);
  // The shortcut for the common forms must read every text as the pattern search does.
  if ((date == nullptr) != (general == nullptr) || (date && slow != date)) std::abort();
  if (date) {
    std::string kept = date;
    zelk::date_to_string(kept, &parts);
    std::string line = zelk::ctime_of(kept);
    // What ctime_of writes on a separator line must read back as a date.
    if (!zelk::parse_date(line)) std::abort();
  }
  zelk::date_to_string(text, &parts);
  zelk::ctime_of(text);
  zelk::getzoff(text);
  return 0;
}

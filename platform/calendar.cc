#include "platform/calendar.h"

#include <time.h>

namespace platform {

bool gmt_breakdown(int64_t t, std::tm* out) {
  time_t tt = static_cast<time_t>(t);
  if (static_cast<int64_t>(tt) != t) return false;
  return gmtime_r(&tt, out) != nullptr;
}

bool local_breakdown(int64_t t, std::tm* out, std::string* zone_name) {
  time_t tt = static_cast<time_t>(t);
  if (static_cast<int64_t>(tt) != t) return false;
  // localtime_r need not call tzset; do it so that a TZ changed since start is honoured.
  tzset();
  if (localtime_r(&tt, out) == nullptr) return false;
  if (zone_name) {
    const char* z = out->tm_zone;
    if (!z) z = tzname[out->tm_isdst > 0 ? 1 : 0];
    *zone_name = z ? z : "";
  }
  return true;
}

}  // namespace platform

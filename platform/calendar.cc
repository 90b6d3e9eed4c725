#include "platform/calendar.h"

#include <time.h>

#include <cstdlib>
#include <string>

namespace platform {

bool gmt_breakdown(int64_t t, std::tm* out) {
  time_t tt = static_cast<time_t>(t);
  if (static_cast<int64_t>(tt) != t) return false;
  return gmtime_r(&tt, out) != nullptr;
}

bool local_breakdown(int64_t t, std::tm* out, std::string* zone_name) {
  time_t tt = static_cast<time_t>(t);
  if (static_cast<int64_t>(tt) != t) return false;
  // localtime_r need not call tzset; call it when TZ has changed since the last call, so
  // that a new zone is honoured without reading the zone files again for every date.
  static bool zone_read = false;
  static std::string zone_env;
  const char* tz = std::getenv("TZ");
  std::string now = tz ? std::string("=") + tz : std::string();
  if (!zone_read || now != zone_env) {
    tzset();
    zone_read = true;
    zone_env = now;
  }
  if (localtime_r(&tt, out) == nullptr) return false;
  if (zone_name) {
    const char* z = out->tm_zone;
    if (!z) z = tzname[out->tm_isdst > 0 ? 1 : 0];
    *zone_name = z ? z : "";
  }
  return true;
}

}  // namespace platform

#ifndef PLATFORM_CALENDAR_H_
#define PLATFORM_CALENDAR_H_

#include <cstdint>
#include <ctime>
#include <string>

/// Breaking seconds since 1970 into calendar dates, for the date handling of the mail
/// reader. The local zone is whatever TZ (or the system default) says; nothing here sets
/// or changes the process's zone.
namespace platform {

/// Breaks `t` down as GMT; false when the year does not fit the calendar's fields.
bool gmt_breakdown(int64_t t, std::tm* out);
/// Breaks `t` down in local time and gives the zone's name for that date (standard or
/// daylight as the date requires); false when it cannot be broken down.
bool local_breakdown(int64_t t, std::tm* out, std::string* zone_name);

}  // namespace platform

#endif  // PLATFORM_CALENDAR_H_

#ifndef MAILSHELL_BASE_DATES_H_
#define MAILSHELL_BASE_DATES_H_

#include <cstdint>
#include <string>
#include <string_view>

/// Dates of mail: reading the many textual forms of "Date:" headers and separator lines
/// into one internal date string (seconds since 1970 GMT, the weekday as written and the
/// zone as written), taking that string apart for summaries, and the current date for
/// outgoing headers and the prompt. Used by the folder loader, summaries, pick and sort.
namespace zelk {

/// A calendar date as written: the fields of a struct tm that dates use.
struct BrokenDate {
  int sec = 0;
  int min = 0;
  int hour = 0;
  int mday = 1;   // 1-31
  int mon = 0;    // 0-11
  int64_t year = 70;  // years since 1900 (two-digit years as written are accepted too)
};

/// Offset in seconds east of GMT of a zone name or a "+hhmm"/"-hhmm" offset; unknown
/// names and empty text give 0.
int32_t getzoff(std::string_view zone);

/// Seconds since 1970 GMT of `date`: its own seconds minus sign times getzoff(zone).
int64_t time2gmt(const BrokenDate& date, std::string_view zone, int sign);

/// The internal date string of a date text, in a buffer that the next call overwrites;
/// nullptr when no known form fits. Cheap for lines that cannot be dates.
const char* parse_date(std::string_view text);
/// parse_date for the date of a "From " separator line: a body line that merely begins
/// with "From " must not start a message, so the month must be a month's name or its
/// abbreviation and the day, time and year real ones; says nothing when it fails.
const char* parse_separator_date(std::string_view text);
/// parse_date without its shortcut for the common forms; the two always agree.
const char* parse_date_general(std::string_view text);

/// The display pieces of an internal date string, in the sender's own clock.
struct DateParts {
  char year[16];     // four digits, "????" when unknown
  char month[4];     // "Jan".."Dec", "???"
  char day[8];       // "%d", "??"
  char weekday[4];   // as carried by the string
  char time[16];     // " 2:03pm" or "14:03" (mil_time), "??:??"
  char zone[8];
  char display[40];  // "Feb  5,  2:03pm", "Unknown date/time"
};
/// Fills `parts`; returns parts->display.
const char* date_to_string(std::string_view date, DateParts* parts);

/// The local zone's name now (at most 7 characters); `now`, when given, receives the
/// local broken-down date.
std::string local_zone(BrokenDate* now = nullptr);

/// The current local date in header form: "Mon, 5 Feb 1990 14:03:22 EST".
std::string rfc_date();

/// The 24-character form of the date's seconds in local time, with a newline, in a
/// buffer that the next call overwrites.
const char* ctime_of(std::string_view date);

/// The prompt's date text: one piece per letter of D, W, M, N, T, Y, y at the start of
/// `letters`, separated by blanks; `t` 0 means now.
std::string date_pieces(std::string_view letters, int64_t t);

/// Seconds of an internal date string (0 when it has none): what sort and pick compare.
int64_t date_seconds(std::string_view date);

}  // namespace zelk

#endif  // MAILSHELL_BASE_DATES_H_

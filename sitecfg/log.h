#ifndef SITECFG_LOG_H_
#define SITECFG_LOG_H_

#include <cstdio>
#include <string>
#include <string_view>

/// The transfer log: trask, mdrop and ketch report everything through log_message.
namespace sitecfg {

/// Messages with a level above this are dropped (trask's -x sets it).
extern int debuglevel;
/// When set, every message kept is also written to standard output without its level.
extern bool log_echo;

/// Writes "(%d) " with the level and then the text; dropped when the level is above the
/// debug level in force. Every %s and %c argument is passed through `visible` first, so
/// a text from the remote can neither start a line of its own nor reach the operator's
/// terminal as a control sequence; the format's own line ends and bells stay. Texts are
/// cut at 255 characters.
void log_message(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

/// The text on one line and in plain sight: line ends as "\n" and "\r", other control
/// characters as "^[" and the like, DEL as "^?", bytes from 0x80 on as "\xNN". Tabs stay.
std::string visible(std::string_view text);

/// The stream log lines go to: standard output until trask opens "LOGFILE".
/// nullptr restores standard output. The caller keeps ownership of the stream.
void set_log_stream(FILE* stream);
FILE* log_stream();

/// Opens a log file for appending, owner-only (0600): created so, and narrowed to it when
/// it was wider, for it holds login names and what remote systems asked for. nullptr when
/// it cannot be opened.
FILE* open_log_file(const std::string& path);

}  // namespace sitecfg

#endif  // SITECFG_LOG_H_

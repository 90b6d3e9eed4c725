#ifndef SITECFG_LOG_H_
#define SITECFG_LOG_H_

#include <cstdio>

/// The transfer log: trask, mdrop and ketch report everything through log_message.
namespace sitecfg {

/// Messages with a level above this are dropped (trask's -x sets it).
extern int debuglevel;
/// When set, every message kept is also written to standard output without its level.
extern bool log_echo;

/// Writes "(%d) " with the level and then the text; dropped when the level is above the
/// debug level in force. Texts are cut at 255 characters.
void log_message(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

/// The stream log lines go to: standard output until trask opens "LOGFILE".
/// nullptr restores standard output. The caller keeps ownership of the stream.
void set_log_stream(FILE* stream);
FILE* log_stream();

}  // namespace sitecfg

#endif  // SITECFG_LOG_H_

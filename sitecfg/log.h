#ifndef SITECFG_LOG_H_
#define SITECFG_LOG_H_

/// The transfer log: trask and ketch report everything through log_message.
namespace sitecfg {

/// Writes "(%d) " with the level and then the text; dropped when the level is above the
/// debug level in force. Texts are cut at 255 characters.
void log_message(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace sitecfg

#endif  // SITECFG_LOG_H_

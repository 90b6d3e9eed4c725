#ifndef TRANSFER_PROGRESS_H_
#define TRANSFER_PROGRESS_H_

#include <cstdint>
#include <string>

/// The progress line a calling trask shows its operator: one line per file, rewritten
/// in place, with the name, the bytes so far, the rate and the time left at that rate.
/// It goes to the terminal only, never to LOGFILE, and not at all when standard output
/// is no terminal (cron, a pipe, the called role).
namespace trask {

/// A file starts; total is its size, -1 when unknown.
void progress_start(const std::string& name, int64_t total);
void progress_update(int64_t bytes);
/// Ends the line of the file in progress, if any.
void progress_end();

/// The text of the line after `seconds` with `bytes` of `total` (-1: unknown) moved.
std::string progress_text(const std::string& name, int64_t bytes, int64_t total, double seconds);

}  // namespace trask

#endif  // TRANSFER_PROGRESS_H_

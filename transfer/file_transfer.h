#ifndef TRANSFER_FILE_TRANSFER_H_
#define TRANSFER_FILE_TRANSFER_H_

#include <cstdint>
#include <string>

/// The steps of the send and receive loops: finding the work file queued for the remote,
/// sending the data files it lists, and receiving the files the remote sends. Each step
/// returns the next state letter of its loop, or 0 when the protocol failed.
namespace trask {

/// The remote-name buffer of the call in progress (bounded as the systems file allows).
inline constexpr size_t kWorkLineMax = 133;
inline constexpr size_t kRequestMax = 276;

/// What a received file must leave free unless the site parameter minfree says otherwise.
inline constexpr long long kMinFreeKb = 10 * 1024;
/// How many received bytes go by between two looks at the free space.
inline constexpr int64_t kSpaceCheckBytes = 64 * 1024;

char scandir(const std::string& remote);
/// 0 when a line was taken, 1 at the end of the work file, -1 for a line that is too long.
int getfile();
char send_request();
char send_block();
char send_eof();
char rfile();
char receive_block();

/// Whether a work file is open (scandir found one that is not yet finished).
bool work_file_open();
/// Closes the work file without removing it (a selector test or an ended call).
void close_work_file();
/// Ends whatever transfer was in progress when a conversation stops: files being sent
/// stay in the spool directory, a file being received is dropped unfinished.
void abandon_transfers();

/// Sends a command text as command packets (the last one holding its terminating NUL)
/// and reads one; both return false when the protocol failed.
bool send_command(const std::string& text);
bool read_command(std::string* text);

/// Whether the work file named on disk `local_name` in `dir` holds work for exactly the
/// host `remote`: its name has the host's first six letters (in any case) and its first
/// request's data file carries the host's first seven.
bool work_file_is_for(const std::string& dir, const std::string& local_name, const std::string& remote);

}  // namespace trask

#endif  // TRANSFER_FILE_TRANSFER_H_

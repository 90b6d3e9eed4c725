#ifndef PLATFORM_STREAM_H_
#define PLATFORM_STREAM_H_

#include <cstdio>
#include <string>

/// stdio streams whose reads and writes go through read_some and write_all, so that a
/// test's disk (disk.h) reaches everything a module writes with fwrite or fprintf.
/// emit_msg writes messages to a FILE*: give it one of these wherever a failing disk
/// must be testable (folder update, saves, the mbox).
namespace platform {

/// Wraps an open descriptor; the stream owns it and closes it with fclose. `mode` is a
/// stdio mode ("r", "w", "a", "r+", ...); it only decides the stream's direction, the
/// descriptor's own flags (O_APPEND, O_TRUNC) stay what the caller opened it with.
/// A failed write makes fflush or fclose return EOF with errno set. nullptr (errno) when
/// the descriptor is bad or the stream cannot be made.
std::FILE* fd_stream(int fd, const char* mode);

/// Opens `path` the way fopen would with `mode`, creating files owner-only (0600),
/// and wraps it with fd_stream. `*fd_out` (when given) receives the descriptor, which
/// stays owned by the stream (for locks and fsync).
std::FILE* open_stream(const std::string& path, const char* mode, int* fd_out, std::string* err);

}  // namespace platform

#endif  // PLATFORM_STREAM_H_

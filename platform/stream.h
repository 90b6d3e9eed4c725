#ifndef PLATFORM_STREAM_H_
#define PLATFORM_STREAM_H_

#include <cstdint>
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

/// open(2) flags for a stdio mode as open_stream uses them, but without O_TRUNC (a
/// caller that locks first truncates under the lock); -1 for a mode it does not know.
int open_flags_of(const char* mode);

/// A plain stdio stream reading the regular file `path` (open_regular: a FIFO or device
/// is refused without waiting), closed on exec: it has a descriptor (stream_fd) for
/// reads at an offset. nullptr (errno, err) when it cannot be opened.
std::FILE* open_read_stream(const std::string& path, std::string* err);
/// Test hook: the next open_read_stream of `path` fails with `err_no`; an empty path
/// turns it off.
void fail_next_read_open(const std::string& path, int err_no);
/// Positions a stream at a 64-bit offset; false (errno) when that fails.
bool seek_stream(std::FILE* fp, int64_t offset);
/// The descriptor under a stream that has one, else -1.
int stream_fd(std::FILE* fp);

/// Drops what the stream holds unwritten and clears its error state, so that nothing of
/// a failed write reaches the file later (at the next flush or the close).
void drop_unwritten(std::FILE* fp);

/// Takes back the end of what the stream wrote to the file `path`: drops what it still
/// holds unwritten, cuts the file to `size` bytes and moves the stream to the new end, so
/// that its next write follows on directly instead of after a hole of NUL bytes where it
/// was. The cut goes through a descriptor of its own, which leaves the locks taken on the
/// stream's own alone. False (err) when the file could not be cut or the stream moved.
bool truncate_stream(std::FILE* fp, const std::string& path, int64_t size, std::string* err);

}  // namespace platform

#endif  // PLATFORM_STREAM_H_

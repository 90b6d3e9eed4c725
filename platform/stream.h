#ifndef PLATFORM_STREAM_H_
#define PLATFORM_STREAM_H_

#include <cstdint>
#include <cstdio>
#include <string>

/// stdio streams whose writes go through write_all, so that the write fault hook
/// (set_write_fault) reaches everything a module writes with fwrite or fprintf.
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

/// Drops what the stream holds unwritten and clears its error state, so that nothing of
/// a failed write reaches the file later (at the next flush or the close).
void drop_unwritten(std::FILE* fp);

/// Takes back the end of what the stream wrote to the file `path`: drops what it still
/// holds unwritten, cuts the file to `size` bytes and moves the stream to the new end, so
/// that its next write follows on directly instead of after a hole of NUL bytes where it
/// was. The cut goes through a descriptor of its own, which leaves the locks taken on the
/// stream's own alone. False (err) when the file could not be cut or the stream moved.
bool truncate_stream(std::FILE* fp, const std::string& path, int64_t size, std::string* err);

/// Whole-program tests cannot reach set_write_fault, so they name a byte count in the
/// environment variable ZELK_TEST_WRITE_FAULT; this arms the hook with it when set.
/// Arms it on the first call of a process only; returns whether it armed a fault, so that
/// the caller can turn it off again (set_write_fault(-1)) after its writes. Never set
/// outside tests.
bool arm_test_write_fault();

}  // namespace platform

#endif  // PLATFORM_STREAM_H_

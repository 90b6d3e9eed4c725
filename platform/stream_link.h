#ifndef PLATFORM_STREAM_LINK_H_
#define PLATFORM_STREAM_LINK_H_

#include <sys/types.h>

#include <string>
#include <vector>

/// Lines that are byte streams rather than serial ports: a TCP connection, or the pipes
/// of a program whose standard input and output carry the conversation. Descriptors are
/// non-blocking; a write to a peer that has gone fails instead of raising SIGPIPE.
namespace platform {

/// Connects to host:port (a name or an address; port a number or a service name),
/// giving up after timeout_ms. Returns the descriptor or -1 with err saying why.
int tcp_connect(const std::string& host, const std::string& port, int timeout_ms, std::string* err);

/// Starts argv (argv[0] looked up in PATH) with its standard input and output on pipes,
/// its standard error inherited; no shell is involved. to_child and from_child are this
/// side's ends.
bool spawn_piped(const std::vector<std::string>& argv, int* to_child, int* from_child, int* pid, std::string* err);

/// Makes a descriptor non-blocking (standard input and output handed over by inetd).
bool set_nonblocking(int fd, std::string* err);

/// Reads what is there without waiting: the count, 0 when nothing is waiting, -1 at the
/// end of the stream or on an error (err says which).
ssize_t stream_read(int fd, void* buf, size_t len, std::string* err);

/// Ends a program started by spawn_piped: waits up to grace_ms for it to exit by itself
/// (its input is closed by then), then terminates it. Returns its status as
/// wait_child_usage does.
int end_piped(int pid, int grace_ms);

}  // namespace platform

#endif  // PLATFORM_STREAM_LINK_H_

#ifndef PLATFORM_SIGNALS_H_
#define PLATFORM_SIGNALS_H_

/// Signal dispositions, and the few services a signal handler may use: each of the
/// handler services is async-signal-safe and keeps errno as it found it.
namespace platform {

using SignalHandler = void (*)(int);

/// Runs `handler` for `sig`, with no restart of interrupted calls: a read waiting for
/// the keyboard returns, so that the code around it sees the signal and unwinds.
void catch_signal(int sig, SignalHandler handler);
/// The signal is ignored from now on.
void ignore_signal(int sig);

/// Handler-safe: writes all of `text` to `fd` (nothing more after an error).
void handler_write(int fd, const char* text);
/// Handler-safe: true when `path` names nothing (the system says so, not a failed look).
bool handler_path_missing(const char* path);
/// Handler-safe: removes the file, quietly.
void handler_remove(const char* path);
/// Handler-safe: ends the process at once, no exit handlers, no stream flushing.
[[noreturn]] void handler_exit(int status);

}  // namespace platform

#endif  // PLATFORM_SIGNALS_H_

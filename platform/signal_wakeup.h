#ifndef PLATFORM_SIGNAL_WAKEUP_H_
#define PLATFORM_SIGNAL_WAKEUP_H_

/// A pipe that signal handlers write a byte into, so that a reader waiting for the
/// keyboard wakes up even when the signal came just before it began to wait (a plain
/// read would then block as if nothing had happened).
namespace platform {

/// Makes the pipe (once); false when it cannot. Call before installing the handlers.
bool signal_wakeup_init();
/// The end to poll for reading, or -1 before signal_wakeup_init.
int signal_wakeup_fd();
/// Async-signal-safe: wakes the waiting reader.
void signal_wakeup_notify();
/// Throws away the wake-ups not yet seen.
void signal_wakeup_drain();

}  // namespace platform

#endif  // PLATFORM_SIGNAL_WAKEUP_H_

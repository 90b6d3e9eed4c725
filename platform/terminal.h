#ifndef PLATFORM_TERMINAL_H_
#define PLATFORM_TERMINAL_H_

/// The keyboard terminal of zelk's line editor: raw mode while a line is read, put back
/// on every way out, the editing characters the user configured, and the window size.
namespace platform {

/// Whether descriptor fd is a terminal.
bool is_terminal(int fd);

/// The terminal's editing characters; -1 for one that is disabled.
struct TermChars {
  int erase = -1, kill = -1, werase = -1, eof = -1, reprint = -1, lnext = -1;
};
/// False when fd is not a terminal.
bool terminal_chars(int fd, TermChars* chars);

/// Records fd's modes as the user's own, to fall back on when a program run meanwhile
/// left the terminal raw. Start-up calls it once.
void remember_terminal_modes(int fd);

/// Puts fd in raw mode (no echo, no line editing, signals kept) for the guard's lifetime.
/// Does nothing when fd is not a terminal, or inside another guard (which keeps the
/// terminal raw until it ends). The saved modes also serve restore_terminal.
class RawMode {
 public:
  explicit RawMode(int fd);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

/// Puts back the modes saved by the RawMode in force, if any. Async-signal-safe: signal
/// handlers and exit paths call it.
void restore_terminal();

/// Reads one byte from fd. Returns it, -1 at end of input or on an error, -2 when a
/// signal interrupted the read (the caller checks its interrupt flag).
int read_byte(int fd);
/// What read_byte reads from instead of the descriptor, for tests that type the answers
/// (with read_byte's results); nullptr puts the descriptor back.
using ByteSource = int (*)(int fd);
void set_byte_source(ByteSource source);
/// Whether read_byte's keys come from a terminal, which sends escape sequences for its
/// editing keys; a test's byte source types as one.
bool keys_from_terminal(int fd);

/// Whether a byte can be read from fd within wait_ms milliseconds (end of input counts;
/// a test's byte source always can). The rest of a key's sequence comes with its start,
/// so a short wait tells the escape key alone from the first byte of a sequence.
bool byte_ready(int fd, int wait_ms);

/// Whether fd's driver echoes typed control characters (an interrupt key as "^C").
bool echoes_control_keys(int fd);

/// The window's rows and columns; false when fd is not a terminal or does not know.
bool window_size(int fd, int* rows, int* cols);

}  // namespace platform

#endif  // PLATFORM_TERMINAL_H_

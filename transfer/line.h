#ifndef TRANSFER_LINE_H_
#define TRANSFER_LINE_H_

/// The line everything above the serial driver talks through: the chat, the start-up
/// messages and the g-protocol. openline installs a serial line; tests install an
/// in-memory one driven by a FakeClock.
namespace trask {

class Line {
 public:
  virtual ~Line() = default;
  /// All or nothing: when `count` bytes arrive within `timeout_s` seconds they are
  /// delivered and the number that was waiting (at least count) is returned; otherwise
  /// nothing is delivered and the smaller number waiting is returned. 0 only polls.
  virtual int sread(char* buf, int count, int timeout_s) = 0;
  /// Bytes that have arrived and wait to be read, as far as is known without asking the
  /// driver: a read of that many returns at once.
  virtual int buffered() const { return 0; }
  /// Sends count bytes; returns count.
  virtual int linewrite(const char* data, int count) = 0;
  /// A break of -n milliseconds (n < 0) or n quarter character-times.
  virtual void ssendbrk(int n) = 0;
  virtual void linespeed(const char* speed) = 0;
  virtual void dropline() = 0;
  /// Whether the far end hung up (or the line failed), so that nothing more can arrive.
  virtual bool hung_up() const { return false; }
  /// The line's rate in bits per second; 0 when it has none to speak of (a socket, a
  /// program's pipes).
  virtual int rate() const { return 0; }
};

/// The line in use, none before openline.
Line* current_line();
/// Installs a line (the caller keeps ownership; nullptr removes it).
void set_line(Line* line);

}  // namespace trask

#endif  // TRANSFER_LINE_H_

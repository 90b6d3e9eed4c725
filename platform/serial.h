#ifndef PLATFORM_SERIAL_H_
#define PLATFORM_SERIAL_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

/// Serial devices and terminals as trask's line driver uses them: raw 8N1 lines with a
/// speed, DTR, break, and reads that wait in poll() instead of spinning. Pseudo-terminals
/// are accepted wherever a serial device is, so tests can put a simulator behind a line.
namespace platform {

/// True for the bit rates the line driver passes to the device.
bool serial_speed_supported(int bps);
/// True for those of them this system can set (2000, 3600 and 7200 bit/s it cannot).
bool serial_speed_settable(int bps);

/// Opens a device read-write, without making it the controlling terminal, with
/// non-blocking reads. Returns the descriptor or -1 (err holds the system's text).
int serial_open(const std::string& path, std::string* err);
/// Raw mode, 8 data bits, no parity, one stop bit, receiver on, hang-up on close,
/// output handshake on CTS; bps 0 (or an unsupported rate) keeps the current speed.
/// With `xonxoff` automatic XON/XOFF flow control is on in both directions.
bool serial_configure(int fd, int bps, bool xonxoff, std::string* err);
/// Raises or drops DTR. Devices without modem lines (pseudo-terminals) succeed silently.
bool serial_set_dtr(int fd, bool on, std::string* err);
/// Holds a break condition for `ms` milliseconds (slept on platform::clock()).
bool serial_break(int fd, int ms, std::string* err);

/// Waits until the descriptor is readable: 1 readable, 2 hung up (what is still waiting
/// can be read), 0 timed out, -1 error.
/// timeout_ms 0 only polls; a negative one waits without limit.
int wait_readable(int fd, int timeout_ms);
/// Reads what is there without waiting: the count, 0 when nothing is waiting, -1 on an
/// error or a hang-up (err says which).
ssize_t serial_read(int fd, void* buf, size_t len, std::string* err);
/// Writes everything, waiting in poll() while the device's queue is full.
bool serial_write(int fd, const void* data, size_t len, std::string* err);
void serial_close(int fd);

/// The driver's error counts where the device keeps them (zero otherwise).
struct SerialCounters {
  int buffer_overflows = 0;
  int overruns = 0;
  int breaks = 0;
  int framing = 0;
  int parity = 0;
};
SerialCounters serial_counters(int fd);

/// Opens a new pseudo-terminal pair: the master descriptor (non-blocking) and the name
/// of the slave device. The slave is put in raw mode at once so that nothing written
/// before its user configures it is echoed back.
bool open_pty(int* master, std::string* slave_name, int* slave_fd, std::string* err);

}  // namespace platform

#endif  // PLATFORM_SERIAL_H_

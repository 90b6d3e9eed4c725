#ifndef TRANSFER_SERIAL_H_
#define TRANSFER_SERIAL_H_

#include <string>

#include "transfer/line.h"

/// The serial line driver: the one port trask talks to the modem and the remote system
/// through. The free functions act on the installed line (see line.h).
namespace trask {

/// "COMn" (either case) for /dev/ttyS(n-1), or a device path starting with "/". Returns
/// the path, or empty with err saying why the name was refused.
std::string device_path(const std::string& device, std::string* err);

/// Opens the device at a speed (text; one not in the accepted list keeps the device's
/// speed), 8N1, DTR raised, under the port lock. 0 on success, 1 on failure.
int openline(const char* device, const char* speed);
int sread(char* buf, int count, int timeout_s);
int sbuffered();
int linewrite(const char* data, int count);
void ssendbrk(int n);
void linespeed(const char* speed);
/// Drops DTR, closes the port and the line-data log, logs the error counters.
void dropline();

/// Break length in milliseconds for ssendbrk(n) at `bps`.
int break_ms(int n, int bps);

/// The serial port behind openline.
class SerialLine : public Line {
 public:
  SerialLine() = default;
  ~SerialLine() override;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  /// Opens and configures the device; err names the failure (the system's text).
  bool open(const std::string& path, const char* speed, std::string* err);
  int sread(char* buf, int count, int timeout_s) override;
  int buffered() const override { return static_cast<int>(rbuf_.size() - rpos_); }
  int linewrite(const char* data, int count) override;
  void ssendbrk(int n) override;
  void linespeed(const char* speed) override;
  void dropline() override;
  bool is_open() const { return fd_ >= 0; }
  bool hung_up() const override { return fd_ < 0 || dead_; }
  int rate() const override { return port_speed_ ? port_speed_ : speed_; }

 private:
  bool port_open(int bps, std::string* err);
  void port_dtr(bool on);
  /// Moves whatever the driver holds into the receive buffer; false on a dead line.
  bool fill();
  void record(int direction, const char* data, int count);

  std::string path_;
  int fd_ = -1;
  int speed_ = 0;  // as openline was given it: ssendbrk's time base
  int port_speed_ = 0;  // the rate the device was last set to, 0 when unknown
  bool locked_ = false;
  bool dead_ = false;
  bool drained_ = false;  // the last read left the driver empty
  std::string rbuf_;
  size_t rpos_ = 0;
  int log_fd_ = -1;
  std::string log_buf_;
};

}  // namespace trask

#endif  // TRANSFER_SERIAL_H_

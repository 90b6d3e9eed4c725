#ifndef PLATFORM_CLOCK_H_
#define PLATFORM_CLOCK_H_

#include <cstdint>

/// Wall-clock time and waiting, replaceable so that tests control time instead of sleeping.
namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  /// Seconds since 1 January 1970 GMT.
  virtual int64_t now() = 0;
  /// A monotonic millisecond count for time-outs.
  virtual int64_t monotonic_ms() = 0;
  virtual void sleep_ms(int64_t ms) = 0;
};

/// The clock in use: the system's unless a test installed another.
Clock& clock();
/// Installs a clock (nullptr restores the system's). The caller keeps ownership.
void set_clock(Clock* c);

/// A clock that moves only when told to, or by the amount a sleep asks for.
class FakeClock : public Clock {
 public:
  explicit FakeClock(int64_t start = 1000000000) : now_ms_(start * 1000) {}
  int64_t now() override { return now_ms_ / 1000; }
  int64_t monotonic_ms() override { return now_ms_; }
  void sleep_ms(int64_t ms) override { now_ms_ += ms; slept_ms_ += ms; }
  void advance_ms(int64_t ms) { now_ms_ += ms; }
  int64_t slept_ms() const { return slept_ms_; }

 private:
  int64_t now_ms_;
  int64_t slept_ms_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_CLOCK_H_

/*
 * Reads system time and sleeps through a single SystemClock, which clock() returns while no
 * replacement is installed.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {
namespace {

class SystemClock : public Clock {
 public:
  int64_t now() override { return static_cast<int64_t>(::time(nullptr)); }
  int64_t monotonic_ms() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  void sleep_ms(int64_t ms) override {
    if (ms <= 0) return;
    struct timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    // nanosleep leaves the unslept time in ts when a signal interrupts it, so the next round waits
    // only for the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
};

SystemClock system_clock;
Clock* installed = nullptr;

}  // namespace

Clock& clock() { return installed ? *installed : system_clock; }
void set_clock(Clock* c) { installed = c; }

}  // namespace platform

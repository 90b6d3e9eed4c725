#ifndef TESTS_SUPPORT_MEMORY_LINE_H_
#define TESTS_SUPPORT_MEMORY_LINE_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "transfer/line.h"

/// An in-memory line for trask's unit tests: what the far side says is queued in
/// `input`, what trask sends collects in `output`, and every wait moves a FakeClock
/// instead of sleeping, so minute-long time-outs take no time.
namespace testing_support {

class MemoryLine : public trask::Line {
 public:
  explicit MemoryLine(platform::FakeClock* clock) : clock_(clock) {}

  std::string input;
  std::string output;
  /// Called after each write, so a scripted peer can answer what it was sent.
  std::function<void(MemoryLine&)> on_write;
  /// Called when a read would have to wait; it may queue more input.
  std::function<void(MemoryLine&)> on_wait;

  std::vector<int> breaks;          // ssendbrk arguments
  std::vector<std::string> speeds;  // linespeed arguments
  int drops = 0;
  int waits = 0;

  int sread(char* buf, int count, int timeout_s) override;
  int buffered() const override { return static_cast<int>(input.size()); }
  int linewrite(const char* data, int count) override;
  void ssendbrk(int n) override { breaks.push_back(n); }
  void linespeed(const char* speed) override { speeds.push_back(speed); }
  void dropline() override { ++drops; }
  bool hung_up() const override { return hangup; }
  bool hangup = false;  // the far end has gone
  int rate() const override { return bps; }
  int bps = 0;

 private:
  platform::FakeClock* clock_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_MEMORY_LINE_H_

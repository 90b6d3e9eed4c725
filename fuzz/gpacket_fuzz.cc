// Feeds arbitrary bytes from the line to a running g-protocol endpoint that has data of
// its own under way. Whatever arrives, the endpoint must hand out only whole segments
// (0 to 64 bytes), keep its window within bounds and end once the line goes quiet.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "sitecfg/log.h"
#include "transfer/gproto.h"
#include "transfer/line.h"

namespace {

class FuzzLine : public trask::Line {
 public:
  FuzzLine(const uint8_t* d, size_t n, platform::FakeClock* c) : in_(reinterpret_cast<const char*>(d), n), clock_(c) {}
  int sread(char* buf, int count, int timeout_s) override {
    int pending = static_cast<int>(in_.size() - pos_);
    if (pending >= count) {
      std::memcpy(buf, in_.data() + pos_, static_cast<size_t>(count));
      pos_ += static_cast<size_t>(count);
      return pending;
    }
    clock_->advance_ms((timeout_s > 0 ? timeout_s : 1) * 1000LL);
    return pending;
  }
  int linewrite(const char*, int count) override { return count; }
  void ssendbrk(int) override {}
  void linespeed(const char*) override {}
  void dropline() override {}

 private:
  std::string in_;
  size_t pos_ = 0;
  platform::FakeClock* clock_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sitecfg::debuglevel = -1;
  platform::FakeClock clock;
  platform::set_clock(&clock);
  FuzzLine line(data, size, &clock);
  trask::set_line(&line);
  trask::gstate = trask::GState();
  trask::gstate.timeout = 1;
  for (int i = 0; i < 3; ++i) trask::gsendpkt("outgoing", 8, 0);
  char buf[65];
  int len = -1;
  for (int rounds = 0; rounds < 100000; ++rounds) {
    if (trask::ggetpkt(buf, &len) != 0) break;
    if (len < 0 || len > 64) std::abort();
    if (trask::gstate.outstanding < 0 || trask::gstate.outstanding > trask::gstate.window) std::abort();
  }
  if (!trask::gstate.closed) std::abort();  // a quiet line must end the connection
  trask::set_line(nullptr);
  platform::set_clock(nullptr);
  return 0;
}

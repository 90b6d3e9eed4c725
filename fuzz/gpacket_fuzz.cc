// Feeds arbitrary bytes from the line to a running g-protocol endpoint that has data of
// its own under way. Whatever arrives, the endpoint must hand out only whole segments
// (0 to 64 bytes), keep its window within bounds and end once the line goes quiet.
//
// The first input byte chooses the line: odd, every frame in the rest (a DLE, then K 2
// with a segment or K 9) gets its correct check and header xor before it is sent, so
// that mutated segments and control bytes reach the code behind the checks; even, the
// bytes go as they are.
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

// Gives each frame the check values a sender would have computed.
void repair_frames(std::string* bytes) {
  std::string& b = *bytes;
  size_t i = 0;
  while (i + 6 <= b.size()) {
    unsigned char k = static_cast<unsigned char>(b[i + 1]);
    bool data = k == 2 && i + 6 + trask::kGSegment <= b.size();
    if (b[i] != 0x10 || (k != 9 && !data)) {
      ++i;
      continue;
    }
    unsigned c = static_cast<unsigned char>(b[i + 4]);
    unsigned check = 0xAAAA - c;
    if (data) {
      const unsigned char* seg = reinterpret_cast<const unsigned char*>(b.data() + i + 6);
      check = 0xAAAA - (trask::gchecksum(seg, trask::kGSegment) ^ (c | 0x80));
    }
    b[i + 2] = static_cast<char>(check & 0xFF);
    b[i + 3] = static_cast<char>((check >> 8) & 0xFF);
    b[i + 5] = static_cast<char>(b[i + 1] ^ b[i + 2] ^ b[i + 3] ^ b[i + 4]);
    i += data ? 6 + trask::kGSegment : 6;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  sitecfg::debuglevel = -1;
  platform::FakeClock clock;
  platform::set_clock(&clock);
  std::string wire(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) repair_frames(&wire);
  FuzzLine line(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), &clock);
  trask::set_line(&line);
  trask::gstate = trask::GState();
  trask::gstate.timeout = 1;
  for (int i = 0; i < 3; ++i) trask::gsendpkt("outgoing", 8, 0);
  char buf[trask::kGMaxRead + 1];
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

#ifndef TESTS_SUPPORT_LINESIM_H_
#define TESTS_SUPPORT_LINESIM_H_

#include <cstdint>
#include <memory>
#include <string>

/// A simulated serial line between two pseudo-terminals, for tests and benchmarks that
/// run real endpoints: it relays bytes both ways at a given line speed, damages them at
/// given rates, records both directions, and can play a Hayes modem on side A until it
/// dials. The relay runs on a thread of its own.
namespace testing_support {

struct LineSimOptions {
  int bps = 0;             // 0: as fast as the endpoints go; else 10 bits per byte
  int delay_ms = 0;        // one way, on top of each byte's time on the line
  double flip = 0;         // per byte: one bit inverted
  double drop = 0;         // per byte: lost
  double dup = 0;          // per byte: delivered twice
  double garbage = 0;      // per byte: followed by 1 to 8 random bytes
  uint64_t seed = 1;
  std::string record;      // file of (direction, byte) pairs as sent: 1 from A, 2 from B
  bool modem = false;      // side A talks to a Hayes modem until a dial command connects it
  bool modem_silent = false;            // the modem answers nothing at all
  std::string connect = "CONNECT 9600";  // the answer to a dial command ("NO CARRIER" ...)
};

struct LineSimStats {
  uint64_t bytes[2] = {};  // [0] from A to B, [1] from B to A, as sent
  uint64_t flipped[2] = {};
  uint64_t dropped[2] = {};
  uint64_t duplicated[2] = {};
  uint64_t garbage[2] = {};
  uint64_t overruns[2] = {};  // lost because the far end did not read
  bool connected = false;
  std::string modem_commands;  // every command line side A gave the modem, "\n" after each
};

class LineSim {
 public:
  explicit LineSim(const LineSimOptions& opts);
  ~LineSim();
  LineSim(const LineSim&) = delete;
  LineSim& operator=(const LineSim&) = delete;

  /// Creates the pseudo-terminals and starts relaying.
  bool start(std::string* err);
  void stop();
  /// The devices the two endpoints open.
  const std::string& a_path() const;
  const std::string& b_path() const;
  LineSimStats stats() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_LINESIM_H_

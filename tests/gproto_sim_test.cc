/*
 * Checks a simulated serial line first by itself, through descriptors opened on its two ends, and
 * then as the link between two child processes that send and receive a file. The simulator is
 * started before an end is opened or a child spawned. For a transfer, the input goes into the
 * sandbox, a receiver and a sender run on opposite ends, and their exit codes and the kept file
 * are gathered into one result. The simulator's byte counters, one per direction, show what really
 * crossed the line.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/child.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/serial.h"
#include "tests/support/linesim.h"
#include "tests/support/sandbox.h"

namespace {

using testing_support::LineSim;
using testing_support::LineSimOptions;
using testing_support::Sandbox;

// The far ends of the simulated line, opened the way an endpoint opens its port.
struct Ends {
  int a = -1, b = -1;
  explicit Ends(const LineSim& sim) {
    std::string err;
    a = platform::serial_open(sim.a_path(), &err);
    b = platform::serial_open(sim.b_path(), &err);
  }
  // A test declares its Ends after its LineSim, so both descriptors are closed before the
  // simulator is destroyed.
  ~Ends() {
    ::close(a);
    ::close(b);
  }
};

// A failed ASSERT returns from this helper only; the calling test is marked failed but runs on.
void put(int fd, const std::string& s) { ASSERT_TRUE(platform::serial_write(fd, s.data(), s.size(), nullptr)); }

// Reads until `want` bytes came or the line stayed quiet for a while.
std::string get(int fd, size_t want) {
  std::string s;
  char buf[4096];
  // The wait starts afresh after each piece, so a slow but steady line does not end the loop. A
  // read takes whatever is there up to the buffer size, so the result can be longer than `want`.
  while (s.size() < want && platform::wait_readable(fd, 2000) == 1) {
    ssize_t n = platform::serial_read(fd, buf, sizeof buf, nullptr);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

TEST(LineSim, RelaysRecordsAndDamagesAsAsked) {
  Sandbox box;
  LineSimOptions o;
  o.record = box.path("rec");
  {
    LineSim sim(o);
    std::string err;
    ASSERT_TRUE(sim.start(&err)) << err;
    Ends e(sim);
    put(e.a, "hello");
    EXPECT_EQ("hello", get(e.b, 5));
    put(e.b, "yo");
    EXPECT_EQ("yo", get(e.a, 2));
    sim.stop();
    EXPECT_EQ(5u, sim.stats().bytes[0]);
    EXPECT_EQ(2u, sim.stats().bytes[1]);
  }
  // Each recorded byte follows a byte naming its direction, 1 for a to b and 2 for b to a, so 7
  // relayed bytes make a record of 14.
  EXPECT_EQ(std::string("\1h\1e\1l\1l\1o\2y\2o"), box.read("rec"));

  struct Case {
    const char* name;
    LineSimOptions o;
  };
  LineSimOptions drop, flip, dup;
  drop.drop = 1;
  flip.flip = 1;
  dup.dup = 1;
  std::string sent(200, 'U');
  for (const Case& c : std::vector<Case>{{"drop", drop}, {"flip", flip}, {"dup", dup}}) {
    SCOPED_TRACE(c.name);
    LineSim sim(c.o);
    std::string err;
    ASSERT_TRUE(sim.start(&err)) << err;
    Ends e(sim);
    put(e.a, sent);
    // With everything dropped the call still asks for 1 byte: asking for 0 would return at once
    // without looking at the line. Duplication turns 200 bytes into 400.
    std::string got = get(e.b, c.o.dup ? 400 : c.o.drop ? 1 : 200);
    if (c.o.drop) { EXPECT_EQ("", got); }
    if (c.o.dup) { EXPECT_EQ(std::string(400, 'U'), got); }
    if (c.o.flip) {
      ASSERT_EQ(200u, got.size());
      // The XOR leaves just the changed bits, one per byte. Without the cast a signed char would
      // spoil the count: 'U' with its top bit flipped is 0xD5, which sign-extends and would count
      // as 25 bits instead of 1.
      for (char ch : got) EXPECT_EQ(1, __builtin_popcount(static_cast<unsigned char>(ch ^ 'U')));
    }
  }
}

TEST(LineSim, PlaysAHayesModemUntilItDials) {
  LineSimOptions o;
  o.modem = true;
  LineSim sim(o);
  std::string err;
  ASSERT_TRUE(sim.start(&err)) << err;
  Ends e(sim);
  // Nothing reads this text later: the next bytes at a are the modem's OK, and b first sees
  // "login".
  put(e.b, "ignored before the call");
  put(e.a, "ATZ\r");
  EXPECT_EQ("\r\nOK\r\n", get(e.a, 6));
  // The escape is answered without a carriage return, and it does not appear among the recorded
  // commands checked at the end.
  put(e.a, "+++");
  EXPECT_EQ("\r\nOK\r\n", get(e.a, 6));
  put(e.a, "ATX4DT5551234\r");
  EXPECT_EQ("\r\nCONNECT 9600\r\n", get(e.a, 16));
  put(e.a, "login");
  EXPECT_EQ("login", get(e.b, 5));
  put(e.b, "ok");
  EXPECT_EQ("ok", get(e.a, 2));
  EXPECT_TRUE(sim.stats().connected);
  EXPECT_EQ("ATZ\nATX4DT5551234\n", sim.stats().modem_commands);
}

struct Outcome {
  // Starting at -1 keeps a status that was never filled in from passing as success.
  int send_rc = -1, recv_rc = -1;
  bool complete = false;     // the receiver kept a file
  size_t size = 0;
  size_t damaged = 0;        // bytes that differ from what was sent
};

class GprotoOverLine : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_env("TRASK_LOCKDIR", box.root()); }

  // A fixed seed gives the same bytes on every run, with all byte values possible, NUL included.
  // The contents are returned so that the caller can compare them with what arrives.
  std::string random_file(const std::string& name, size_t n, unsigned seed) {
    std::mt19937 r(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(r());
    box.write(name, s);
    return s;
  }

  // A packetsize of 0 leaves the option out, so the peer uses its own default. The peer's log and
  // its captured output go to separate files, such as ab.recv.log and ab.recv.log.out.
  int spawn(const std::string& dev, const char* mode, const std::string& file, const std::string& log,
            int packetsize = 0) {
    std::string err;
    std::vector<std::string> argv = {BUILD_DIR "/gpeer", dev, mode, box.path(file), "--log", box.path(log)};
    if (packetsize) {
      argv.push_back("--packetsize");
      argv.push_back(std::to_string(packetsize));
    }
    int pid = platform::spawn_child(argv, box.path(log + ".out"), &err);
    EXPECT_GT(pid, 0) << err;
    return pid;
  }

  // The sizes are the segments each side offers, 0 for the default.
  Outcome transfer(const LineSim& sim, bool a_sends, const std::string& data, const std::string& tag,
                   int send_size = 0, int recv_size = 0) {
    Outcome o;
    std::string in = tag + ".in", out = tag + ".out";
    box.write(in, data);
    // The receiver is spawned first, on the end opposite the sender.
    int r = spawn(a_sends ? sim.b_path() : sim.a_path(), "recv", out, tag + ".recv.log", recv_size);
    int s = spawn(a_sends ? sim.a_path() : sim.b_path(), "send", in, tag + ".send.log", send_size);
    EXPECT_TRUE(platform::wait_child_for(s, 240000, &o.send_rc, nullptr, nullptr));
    EXPECT_TRUE(platform::wait_child_for(r, 240000, &o.recv_rc, nullptr, nullptr));
    o.complete = box.exists(out);
    if (o.complete) {
      std::string got = box.read(out);
      o.size = got.size();
      // Only the common length is compared; a short or long file shows in `size`. If "abcd" was
      // sent and "abX" kept, damaged is 1 and size is 3.
      for (size_t i = 0; i < std::min(got.size(), data.size()); ++i) o.damaged += got[i] != data[i];
    }
    return o;
  }

  Sandbox box;
};

TEST_F(GprotoOverLine, MegabyteEachWayOnACleanLine) {
  LineSim sim(LineSimOptions{});
  std::string err;
  ASSERT_TRUE(sim.start(&err)) << err;
  std::string data = random_file("data", 1 << 20, 1);
  // Both directions use the same simulator, so the second transfer runs over a line that has
  // already carried a finished one.
  for (bool a_sends : {true, false}) {
    SCOPED_TRACE(a_sends ? "a to b" : "b to a");
    Outcome o = transfer(sim, a_sends, data, a_sends ? "ab" : "ba");
    EXPECT_EQ(0, o.send_rc);
    EXPECT_EQ(0, o.recv_rc);
    ASSERT_TRUE(o.complete);
    EXPECT_EQ(data.size(), o.size);
    EXPECT_EQ(0u, o.damaged);
  }
}

TEST_F(GprotoOverLine, NoisyLinesDeliverWholeFilesOrReportFailure) {
  struct Case {
    const char* name;
    double flip, drop, garbage;
    bool must_complete;
  };
  std::vector<Case> cases = {
      {"bit errors 1e-4", 1e-4, 0, 0, true},
      {"bit errors 1e-5, 1% lost, garbage", 1e-5, 0.01, 1e-4, false},
  };
  std::string data = random_file("data", 1 << 20, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineSimOptions opts;
    opts.flip = c.flip;
    opts.drop = c.drop;
    opts.garbage = c.garbage;
    opts.seed = 7;
    for (bool a_sends : {true, false}) {
      // Each direction gets a new simulator with the same seed, so the first transfer cannot
      // affect the damage done to the second.
      LineSim sim(opts);
      std::string err;
      ASSERT_TRUE(sim.start(&err)) << err;
      Outcome o = transfer(sim, a_sends, data, a_sends ? "ab" : "ba");
      // Only the first case must succeed. The second may fail, as long as the exit codes agree
      // with the file that was kept or not kept.
      if (c.must_complete) {
        EXPECT_EQ(0, o.send_rc);
        EXPECT_EQ(0, o.recv_rc);
      }
      // A receiver that says it is done has the whole file; a sender never claims a
      // file the receiver did not keep.
      if (o.recv_rc == 0) { EXPECT_TRUE(o.complete); }
      if (o.complete) { EXPECT_EQ(data.size(), o.size); }
      if (o.send_rc == 0) { EXPECT_TRUE(o.complete); }
      // The g checksum misses some single-bit errors; those are counted, not failed on.
      RecordProperty(std::string(a_sends ? "ab_" : "ba_") + (c.must_complete ? "1e-4" : "noisy") + "_damaged_bytes",
                     static_cast<int>(o.damaged));
    }
  }
}

TEST_F(GprotoOverLine, DataTravelInTheSegmentTheReceiverOffers) {
  struct Case {
    int sender, receiver;  // the segments each offers
    // The segment plus 6 bytes of framing: 64 gives 70 and 1024 gives 1030.
    int frame;             // bytes on the line per full data packet
  };
  // A receiver that offers only 64 (as every site did before) gets 64 whatever the
  // sender could do; one that offers 1024 gets 1024 from a sender that offers 64 itself.
  std::vector<Case> cases = {{64, 64, 70}, {1024, 64, 70}, {64, 1024, 1030}, {1024, 1024, 1030}};
  std::string data = random_file("data", 300000, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sender) + " to " + std::to_string(c.receiver));
    LineSimOptions opts;
    opts.flip = 1e-5;
    opts.seed = 11;
    LineSim sim(opts);
    std::string err;
    ASSERT_TRUE(sim.start(&err)) << err;
    Outcome o = transfer(sim, true, data, "t" + std::to_string(c.sender) + "_" + std::to_string(c.receiver),
                         c.sender, c.receiver);
    sim.stop();
    EXPECT_EQ(0, o.send_rc);
    EXPECT_EQ(0, o.recv_rc);
    ASSERT_TRUE(o.complete);
    EXPECT_EQ(data.size(), o.size);
    // What crossed the line is the data in frames of that size, give or take resends.
    double frames = static_cast<double>(data.size()) / (c.frame - 6);
    double sent = static_cast<double>(sim.stats().bytes[0]);
    // For 64-byte segments, 300000 bytes make 4687.5 frames, or 328125 bytes on the line, so
    // 324844 to 393750 is accepted. Sent in 1024-byte segments the same data would take about
    // 301758 bytes and miss the lower bound.
    EXPECT_GT(sent, frames * c.frame * 0.99);
    EXPECT_LT(sent, frames * c.frame * 1.2);
  }
}

TEST_F(GprotoOverLine, ReceiverOfAVanishedSenderGivesUpWithoutAFile) {
  LineSim sim(LineSimOptions{});
  std::string err;
  ASSERT_TRUE(sim.start(&err)) << err;
  // At 64 MiB the file is far from finished when the sender is killed after about 1 MiB has
  // crossed.
  random_file("big", 64 << 20, 3);
  int r = spawn(sim.b_path(), "recv", "got", "recv.log");
  int s = spawn(sim.a_path(), "send", "big", "send.log");
  // Once data is under way, the sender disappears.
  while (sim.stats().bytes[0] < (1 << 20)) {
    int st;
    // This wait also paces the loop, and it fails the test if the sender ends by itself before the
    // kill.
    ASSERT_FALSE(platform::wait_child_for(s, 10, &st, nullptr, nullptr));
  }
  ::kill(s, SIGKILL);
  int st = -1;
  platform::wait_child_usage(s, &st, nullptr, nullptr);
  int rc = -1;
  ASSERT_TRUE(platform::wait_child_for(r, 90000, &rc, nullptr, nullptr));
  EXPECT_EQ(1, rc);
  EXPECT_FALSE(box.exists("got"));
  // The log text tells a receiver that timed out from one that exited with 1 for another reason.
  EXPECT_NE(std::string::npos, box.read("recv.log").find("Receiver timeout"));
}

}  // namespace

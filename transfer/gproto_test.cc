#include "transfer/gproto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sitecfg/log.h"
#include "sitecfg/site_config.h"
#include "tests/support/memory_line.h"
#include "transfer/serial.h"

namespace trask {
namespace {

using testing_support::MemoryLine;

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// Frames built from the wire rules alone, as a peer would send them.
std::string control(int type, int yyy) {
  unsigned c = type * 8 + yyy;
  unsigned check = (0xAAAA - c) & 0xFFFF;
  unsigned char h[6] = {0x10, 9, static_cast<unsigned char>(check), static_cast<unsigned char>(check >> 8),
                        static_cast<unsigned char>(c), 0};
  h[5] = h[1] ^ h[2] ^ h[3] ^ h[4];
  return std::string(reinterpret_cast<char*>(h), 6);
}

// A data packet of size class k (2^(k+4) bytes); a short one says how many bytes it
// leaves out in one byte below 128, else in two, low seven bits first with bit 7 set.
std::string data_frame(int xxx, int yyy, const std::string& payload, int k = 2) {
  unsigned c = 0x80 + xxx * 8 + yyy;
  size_t size = static_cast<size_t>(16) << k;
  std::string seg(size, '\0');
  if (payload.size() < size) {
    c += 0x40;
    size_t missing = size - payload.size();
    if (missing < 128) {
      seg[0] = static_cast<char>(missing);
      seg.replace(1, payload.size(), payload);
    } else {
      seg[0] = static_cast<char>(0x80 | (missing & 0x7F));
      seg[1] = static_cast<char>(missing >> 7);
      seg.replace(2, payload.size(), payload);
    }
  } else {
    seg.replace(0, size, payload.substr(0, size));
  }
  unsigned check =
      (0xAAAA - (gchecksum(reinterpret_cast<const unsigned char*>(seg.data()), static_cast<int>(size)) ^ c)) & 0xFFFF;
  unsigned char h[6] = {0x10, static_cast<unsigned char>(k), static_cast<unsigned char>(check),
                        static_cast<unsigned char>(check >> 8), static_cast<unsigned char>(c), 0};
  h[5] = h[1] ^ h[2] ^ h[3] ^ h[4];
  return std::string(reinterpret_cast<char*>(h), 6) + seg;
}

struct Sent {
  int type, yyy, xxx, len;
  int size = 0;  // of a data packet's segment
};

// Splits what trask wrote into packets (it always writes whole, well-formed frames).
std::vector<Sent> parse(const std::string& out) {
  std::vector<Sent> v;
  size_t i = 0;
  while (i + 6 <= out.size()) {
    unsigned char k = out[i + 1], c = out[i + 4];
    if (k == 9) {
      v.push_back({c >> 3, c & 7, 0, 0});
      i += 6;
    } else {
      int size = 16 << k;
      unsigned char b0 = out[i + 6], b1 = out[i + 7];
      int missing = b0 & 0x80 ? (b0 & 0x7F) | b1 << 7 : b0;
      int len = (c & 0x40) ? size - missing : size;
      v.push_back({0, c & 7, (c >> 3) & 7, len, size});
      i += 6 + static_cast<size_t>(size);
    }
  }
  return v;
}

std::vector<int> data_numbers(const std::vector<Sent>& v) {
  std::vector<int> n;
  for (const Sent& s : v)
    if (s.type == G_DATA) n.push_back(s.xxx);
  return n;
}

class GprotoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_clock(&clock);
    set_line(&line);
    log = std::tmpfile();
    sitecfg::set_log_stream(log);
    sitecfg::debuglevel = 6;
  }
  void TearDown() override {
    set_line(nullptr);
    platform::set_clock(nullptr);
    sitecfg::set_log_stream(nullptr);
    sitecfg::debuglevel = 1;
    std::fclose(log);
  }
  std::string logged() {
    std::fflush(log);
    std::rewind(log);
    std::string s;
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, log)) > 0) s.append(b, n);
    return s;
  }
  // A finished start-up with a peer of the given window.
  // The peer reads segments of class initb + 1 (1: 64 bytes, 5: 1024).
  void start(int peer_window, int initb = 1) {
    line.input = control(G_INITA, peer_window) + control(G_INITB, initb) + control(G_INITC, peer_window);
    ASSERT_EQ(0, ginitpk());
    line.output.clear();
  }

  platform::FakeClock clock;
  MemoryLine line{&clock};
  FILE* log = nullptr;
};

TEST(GprotoWire, ChecksumsAndFramesHaveTheirExactBytes) {
  unsigned char zeros[64] = {};
  EXPECT_EQ(0x34A4, gchecksum(zeros, 64));

  struct Case {
    const char* name;
    int type, yyy, xxx, len;
    std::string data;
    std::string want;  // the frame, or its first bytes
  };
  std::string ten = "0123456789";
  std::vector<Case> cases = {
      {"long data 0/0 of zeros", G_DATA, 0, 0, 64, std::string(64, '\0'),
       bytes({0x10, 0x02, 0x86, 0x76, 0x80, 0x02 ^ 0x86 ^ 0x76 ^ 0x80})},
      {"RR 3", G_RR, 3, 0, 0, "", bytes({0x10, 0x09, 0x87, 0xAA, 0x23, 0x09 ^ 0x87 ^ 0xAA ^ 0x23})},
      {"short data 2/5", G_DATA, 5, 2, 10, ten, ""},
      {"end of file", G_DATA, 0, 1, 0, "", ""},
      {"INITA", G_INITA, 0, 0, 0, "", control(G_INITA, 7)},
      {"INITB", G_INITB, 0, 0, 0, "", control(G_INITB, 1)},
      {"CLOSE", G_CLOSE, 0, 0, 0, "", control(G_CLOSE, 0)},
  };
  platform::FakeClock clock;
  MemoryLine line(&clock);
  set_line(&line);
  for (const Case& c : cases) {
    line.output.clear();
    gwritepacket(c.type, c.yyy, c.xxx, c.len, c.data.data());
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.type == G_DATA ? 70u : 6u, line.output.size());
    if (!c.want.empty()) {
      EXPECT_EQ(c.want, line.output.substr(0, c.want.size()));
    }
  }
  // The short packet: C = 0xD5, count byte 54, the ten bytes, padding.
  line.output.clear();
  gwritepacket(G_DATA, 5, 2, 10, ten.data());
  EXPECT_EQ(0xD5, static_cast<unsigned char>(line.output[4]));
  EXPECT_EQ(54, line.output[6]);
  EXPECT_EQ(ten, line.output.substr(7, 10));
  EXPECT_EQ(data_frame(2, 5, ten), line.output);
  line.output.clear();
  gwritepacket(G_DATA, 0, 1, 0, "");
  EXPECT_EQ(64, line.output[6]);
  set_line(nullptr);
}

TEST_F(GprotoTest, ReaderDeliversGoodPacketsAndRejectsDamagedOnes) {
  std::string ten = "0123456789";
  std::string full(64, 'x');
  std::string bad_sum = data_frame(1, 0, full);
  bad_sum[20] ^= 0x04;
  // A short packet with the given count byte, its checksum made to match.
  auto with_count = [&](int count) {
    std::string f = data_frame(1, 0, ten);
    f[6] = static_cast<char>(count);
    unsigned c = static_cast<unsigned char>(f[4]);
    unsigned check = (0xAAAA - (gchecksum(reinterpret_cast<const unsigned char*>(f.data() + 6), 64) ^ c)) & 0xFFFF;
    f[2] = static_cast<char>(check);
    f[3] = static_cast<char>(check >> 8);
    f[5] = static_cast<char>(f[1] ^ f[2] ^ f[3] ^ f[4]);
    return f;
  };
  std::string bad_header = control(G_RR, 1);
  bad_header[5] ^= 1;
  std::string forged_rr = control(G_RR, 1);  // header xor right, check value wrong
  forged_rr[2] ^= 0x55;
  forged_rr[5] ^= 0x55;

  struct Case {
    const char* name;
    std::string wire;
    std::vector<int> codes;  // greadpacket results in order
    std::string last_data;   // data of the last packet read
  };
  std::vector<Case> cases = {
      {"short", data_frame(2, 5, ten), {G_DATA}, ten},
      {"long", data_frame(3, 1, full), {G_DATA}, full},
      {"end of file", data_frame(1, 0, ""), {G_DATA}, ""},
      {"control", control(G_RR, 3), {G_RR}, ""},
      {"noise before a packet", "\x01\x7f" + control(G_RR, 2), {G_RR}, ""},
      {"checksum error", bad_sum + data_frame(1, 0, ten), {G_BAD, G_DATA}, ten},
      {"count byte above 64", with_count(65), {G_BAD}, ""},
      // 64 bytes of data would have to start one byte into a 64-byte segment.
      {"count byte 0", with_count(0), {G_BAD}, ""},
      {"count byte 1", with_count(1), {G_DATA}, ten + std::string(53, '\0')},
      {"control with a wrong check", forged_rr + control(G_RR, 2), {G_BAD, G_RR}, ""},
      // The damaged header's bytes are scanned again and the packet right behind it found.
      {"bad header", bad_header + control(G_RR, 2), {G_BAD, G_RR}, ""},
      {"false DLE just before a packet", "\x10\x09" + control(G_RR, 2), {G_BAD, G_RR}, ""},
      // K = 8 carries 4096 bytes, more than is ever read; skipped whole, the packet
      // after it is intact.
      {"4096-byte class", data_frame(1, 0, full, 8) + control(G_RR, 4), {G_BAD, G_RR}, ""},
      {"nothing", "", {G_NOTHING}, ""},
      {"half a header", std::string("\x10\x09", 2), {G_NOTHING}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gstate = GState();
    gstate.timeout = 0;
    line.input = c.wire;
    char buf[kGMaxRead + 1];
    int yyy = -1, xxx = -1, len = -1;
    for (int want : c.codes) EXPECT_EQ(want, greadpacket(&yyy, &xxx, &len, buf));
    if (c.codes.back() == G_DATA) {
      EXPECT_EQ(c.last_data, std::string(buf, static_cast<size_t>(len)));
      EXPECT_EQ('\0', buf[len]);
    }
  }
  // A packet split over two reads is taken whole when its rest arrives.
  gstate = GState();
  gstate.timeout = 0;
  std::string f = data_frame(2, 5, ten);
  line.input = f.substr(0, 30);
  char buf[kGMaxRead + 1];
  int yyy, xxx, len;
  EXPECT_EQ(G_NOTHING, greadpacket(&yyy, &xxx, &len, buf));
  line.input += f.substr(30);
  ASSERT_EQ(G_DATA, greadpacket(&yyy, &xxx, &len, buf));
  EXPECT_EQ(2, xxx);
  EXPECT_EQ(5, yyy);
  EXPECT_EQ(10, len);
}

TEST_F(GprotoTest, StartUpTakesThePeerWindow) {
  struct Case {
    int peer, window, rtop;
  };
  for (Case c : std::vector<Case>{{7, 7, 7}, {3, 3, 3}, {1, 1, 1}, {0, 1, 1}}) {
    SCOPED_TRACE(c.peer);
    line.input = control(G_INITA, c.peer) + control(G_INITB, 1) + control(G_INITC, c.peer);
    line.output.clear();
    ASSERT_EQ(0, ginitpk());
    EXPECT_EQ(c.window, gstate.window);
    EXPECT_EQ(c.rtop, gstate.rtop);
    std::vector<Sent> s = parse(line.output);
    ASSERT_EQ(3u, s.size());
    EXPECT_EQ(G_INITA, s[0].type);
    EXPECT_EQ(G_INITB, s[1].type);
    EXPECT_EQ(G_INITC, s[2].type);
    EXPECT_EQ(c.window, s[2].yyy);
    EXPECT_EQ(64, gstate.segment);
  }
  // Some peers offer a window in INITA and settle on it only in INITC.
  line.input = control(G_INITA, 7) + control(G_INITB, 1) + control(G_INITC, 3);
  ASSERT_EQ(0, ginitpk());
  EXPECT_EQ(3, gstate.window);
}

TEST_F(GprotoTest, SegmentsAreOfferedAsConfiguredAndSentAsThePeerReads) {
  struct Case {
    const char* packetsize;  // nullptr: unset
    int offered_yyy;         // in our INITB
    int peer_yyy;            // in the peer's
    int sent_size;           // of our data packets
  };
  std::vector<Case> cases = {
      {nullptr, 1, 1, 64},  {"1024", 5, 1, 64},  {nullptr, 1, 5, 1024}, {"1024", 5, 5, 1024},
      {"256", 3, 3, 256},   {"32", 0, 0, 32},    // 2048 and 4096 are never sent
      {"1024", 5, 6, 1024}, {"1024", 5, 7, 1024}, {"100", 1, 1, 64},    {"4096", 1, 1, 64},
  };
  std::string file(3000, 'f');
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.packetsize ? c.packetsize : "unset") + " / peer " + std::to_string(c.peer_yyy));
    sitecfg::set_site_value("packetsize", c.packetsize ? std::optional<std::string>(c.packetsize) : std::nullopt);
    line.input = control(G_INITA, 7) + control(G_INITB, c.peer_yyy) + control(G_INITC, 7);
    line.output.clear();
    ASSERT_EQ(0, ginitpk());
    std::vector<Sent> s = parse(line.output);
    ASSERT_EQ(G_INITB, s[1].type);
    EXPECT_EQ(c.offered_yyy, s[1].yyy);
    EXPECT_EQ(c.sent_size, gprotocol.blocksize());
    line.output.clear();
    // The file as the transfer sends it, then a command text.
    int sent = 0, packets = 0;
    while (sent < static_cast<int>(file.size()) && packets < 7) {
      int n = std::min(gprotocol.blocksize(), static_cast<int>(file.size()) - sent);
      ASSERT_EQ(0, gsendpkt(file.data() + sent, n, 0));
      sent += n;
      ++packets;
    }
    std::vector<Sent> data = parse(line.output);
    ASSERT_EQ(static_cast<size_t>(packets), data.size());
    for (const Sent& d : data) EXPECT_EQ(c.sent_size, d.size);
    if (c.sent_size * 7 > static_cast<int>(file.size())) {
      EXPECT_EQ(static_cast<int>(file.size()) % c.sent_size, data.back().len);
    }
  }
  sitecfg::set_site_value("packetsize", std::nullopt);
}

TEST_F(GprotoTest, EverySizeClassUpTo2048IsRead) {
  for (int k = 1; k <= 7; ++k) {
    int size = 16 << k;
    SCOPED_TRACE(size);
    // A full packet, a short one of each count form, and the end-of-file mark.
    std::vector<std::string> payloads = {std::string(static_cast<size_t>(size), 'a'), std::string(static_cast<size_t>(size) - 1, 'b'),
                                         std::string(10, 'c'), ""};
    if (size > 128) payloads.push_back(std::string(static_cast<size_t>(size) - 128, 'd'));
    for (const std::string& p : payloads) {
      gstate = GState();
      gstate.timeout = 0;
      line.input = data_frame(1, 0, p, k);
      char buf[kGMaxRead + 1];
      int yyy, xxx, len = -1;
      ASSERT_EQ(G_DATA, greadpacket(&yyy, &xxx, &len, buf));
      EXPECT_EQ(p, std::string(buf, static_cast<size_t>(len)));
    }
  }
}

TEST_F(GprotoTest, StartUpGivesUpAfter200Errors) {
  line.input.clear();
  int64_t t0 = clock.now();
  EXPECT_EQ(-1, ginitpk());
  EXPECT_EQ(200, gstate.errors);
  EXPECT_EQ(400, clock.now() - t0);  // a 2-second wait per attempt
}

TEST_F(GprotoTest, SenderKeepsToThePeerWindow) {
  start(3);
  int sent_before_wait = -1;
  line.on_wait = [&](MemoryLine& l) {
    if (sent_before_wait < 0) sent_before_wait = static_cast<int>(data_numbers(parse(l.output)).size());
    l.input += control(G_RR, 3);
  };
  for (int i = 0; i < 4; ++i) ASSERT_EQ(0, gsendpkt("abc", 3, 0));
  EXPECT_EQ(3, sent_before_wait);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), data_numbers(parse(line.output)));
  EXPECT_EQ(1, gstate.outstanding);
}

TEST_F(GprotoTest, ReceiverAcceptsAWholeWindowAndDropsDuplicates) {
  // At a window of 1 the acceptance range still holds one number.
  start(1);
  line.input = data_frame(1, 0, "first") + data_frame(1, 0, "first") + data_frame(2, 0, "second");
  char buf[kGMaxRead + 1];
  int len = 0;
  ASSERT_EQ(0, ggetpkt(buf, &len));
  EXPECT_EQ("first", std::string(buf, len));
  ASSERT_EQ(0, ggetpkt(buf, &len));
  EXPECT_EQ("second", std::string(buf, len));
  EXPECT_EQ(1, gstate.errors);
  EXPECT_NE(std::string::npos, logged().find("*** wrong seq 1"));
  // The copy is answered with the RR again: the sender evidently missed it.
  std::vector<Sent> s = parse(line.output);
  ASSERT_EQ(3u, s.size());
  for (const Sent& p : s) EXPECT_EQ(G_RR, p.type);
  EXPECT_EQ(1, s[0].yyy);
  EXPECT_EQ(1, s[1].yyy);
  EXPECT_EQ(2, s[2].yyy);

  // At 7, seven packets are taken before any is handed out.
  start(7);
  line.input.clear();
  for (int n = 1; n <= 7; ++n) line.input += data_frame(n, 0, std::string(1, static_cast<char>('0' + n)));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(-1, gmachine());
  EXPECT_EQ(7, gstate.rlast);
  EXPECT_EQ(0, gstate.errors);
  for (int n = 1; n <= 7; ++n) {
    ASSERT_EQ(0, ggetpkt(buf, &len));
    EXPECT_EQ(std::string(1, static_cast<char>('0' + n)), std::string(buf, len));
  }
}

TEST_F(GprotoTest, RejectResendsFromTheNamedPacket) {
  struct Case {
    const char* name;
    int rj;
    std::vector<int> resent;
  };
  std::vector<Case> cases = {
      {"named outstanding", 3, {3, 4, 5}},
      {"last acknowledged", 2, {3, 4, 5}},
      {"outside the window", 7, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(7);
    for (int i = 0; i < 5; ++i) gsendpkt("d", 1, 0);
    line.input = control(G_RR, 2);
    EXPECT_EQ(-1, gmachine());
    ASSERT_EQ(3, gstate.sbot);
    line.output.clear();
    line.input = control(G_RJ, c.rj);
    EXPECT_EQ(-1, gmachine());  // the RJ, then nothing more to read
    EXPECT_EQ(c.resent, data_numbers(parse(line.output)));
    EXPECT_EQ(1, gstate.errors);
  }
}

TEST_F(GprotoTest, BadPacketIsAnsweredWithReject) {
  start(7);
  line.input = data_frame(1, 0, "ok");
  char buf[kGMaxRead + 1];
  int len;
  ASSERT_EQ(0, ggetpkt(buf, &len));
  line.output.clear();
  std::string bad = data_frame(2, 0, "damaged");
  bad[10] ^= 1;
  line.input = bad;
  EXPECT_EQ(-1, gmachine());
  std::vector<Sent> s = parse(line.output);
  ASSERT_GE(s.size(), 1u);
  EXPECT_EQ(G_RJ, s[0].type);
  EXPECT_EQ(1, s[0].yyy);
  // The packets behind the lost one are dropped but count as that one error.
  line.input = data_frame(3, 0, "c") + data_frame(4, 0, "d") + data_frame(2, 0, "b");
  ASSERT_EQ(0, ggetpkt(buf, &len));
  EXPECT_EQ("b", std::string(buf, len));
  EXPECT_EQ(1, gstate.errors);
}

// Four seconds, unless a full window takes longer than half that on the line: then
// packets still on their way would be sent again.
TEST_F(GprotoTest, UnacknowledgedPacketsAreSentAgainAfterFourSeconds) {
  struct Case {
    int bps, initb;
    int64_t seconds;
  } cases[] = {{0, 1, 4}, {9600, 1, 4}, {38400, 5, 4}, {9600, 5, 16}, {2400, 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bps) + " bit/s, INITB " + std::to_string(c.initb));
    line.bps = c.bps;
    start(7, c.initb);
    gsendpkt("a", 1, 0);
    gsendpkt("b", 1, 0);
    line.output.clear();
    int64_t t0 = clock.now();
    while (data_numbers(parse(line.output)).empty()) ASSERT_EQ(-1, gmachine());
    EXPECT_EQ(c.seconds, clock.now() - t0);
    EXPECT_EQ((std::vector<int>{1, 2}), data_numbers(parse(line.output)));
    EXPECT_NE(std::string::npos, logged().find("*** timeout 1"));
    gclosepk();
  }
}

TEST_F(GprotoTest, ALineThatHungUpEndsTheConnectionAtOnce) {
  for (bool sending : {false, true}) {
    SCOPED_TRACE(sending ? "sender" : "receiver");
    start(7);
    int64_t t0 = clock.now();
    std::string data(64, 'x');
    // The sender has a window's worth under way when the line goes.
    if (sending) {
      for (int i = 0; i < 7; ++i) ASSERT_EQ(0, gsendpkt(data.data(), 64, 0));
    }
    line.hangup = true;
    char buf[kGMaxRead + 1];
    int len = 0;
    EXPECT_EQ(-1, sending ? gsendpkt(data.data(), 64, 0) : ggetpkt(buf, &len));
    // One read's wait, not the 60 idle seconds.
    EXPECT_LE(clock.now() - t0, 1);
    EXPECT_NE(std::string::npos, logged().find("Line hung up"));
    line.hangup = false;
  }
}

TEST_F(GprotoTest, SilentPeerEndsTheConnectionAfterSixtySeconds) {
  start(7);
  int64_t t0 = clock.now();
  char buf[kGMaxRead + 1];
  int len;
  EXPECT_EQ(-1, ggetpkt(buf, &len));
  int64_t waited = clock.now() - t0;
  EXPECT_GE(waited, 60);
  EXPECT_LE(waited, 62);
  EXPECT_NE(std::string::npos, logged().find("(0) Receiver timeout\a\n"));
  std::vector<Sent> s = parse(line.output);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(G_CLOSE, s.back().type);
  EXPECT_EQ(-1, gsendpkt("x", 1, 0));  // and it stays closed
}

TEST_F(GprotoTest, OnlyProgressKeepsTheConnectionOpen) {
  // A peer that repeats a packet every 3 seconds but never gets anywhere is as good as
  // a silent one.
  struct Case {
    const char* name;
    std::string repeated;
  };
  std::vector<Case> cases = {
      {"RR that frees nothing", control(G_RR, 1)},
      {"copy of a packet already had", data_frame(1, 0, "first")},
      {"packet beyond the window", data_frame(5, 0, "later")},
      {"RJ", control(G_RJ, 1)},
      {"INITB", control(G_INITB, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(7);
    line.input = data_frame(1, 0, "first");
    char buf[kGMaxRead + 1];
    int len;
    ASSERT_EQ(0, ggetpkt(buf, &len));
    int64_t t0 = clock.now(), last = t0;
    // The peer stops after ten minutes, so that a fault ends too (60 s after that).
    line.on_wait = [&](MemoryLine& l) {
      if (clock.now() - last >= 3 && clock.now() - t0 < 600) {
        l.input += c.repeated;
        last = clock.now();
      }
    };
    EXPECT_EQ(-1, ggetpkt(buf, &len));
    int64_t waited = clock.now() - t0;
    EXPECT_GE(waited, 60);
    EXPECT_LE(waited, 64);
    EXPECT_NE(std::string::npos, logged().find("(0) Receiver timeout\a\n"));
    line.on_wait = nullptr;
  }
}

TEST_F(GprotoTest, ACallEndsAtItsTimeLimitWhateverItCarries) {
  sitecfg::set_site_value("maxcalltime", "600");
  start(7);
  sitecfg::set_site_value("maxcalltime", std::nullopt);
  int64_t t0 = clock.now(), last = t0;
  int n = 1;
  // A packet every 30 seconds is progress: only the call's limit ends this.
  line.on_wait = [&](MemoryLine& l) {
    if (clock.now() - last >= 30) {
      l.input += data_frame(n, 0, "drip");
      n = (n + 1) & 7;
      last = clock.now();
    }
  };
  char buf[kGMaxRead + 1];
  int len, got = 0;
  while (ggetpkt(buf, &len) == 0 && got < 1000) ++got;
  int64_t lasted = clock.now() - t0;
  EXPECT_GE(lasted, 600);
  EXPECT_LE(lasted, 602);
  EXPECT_GE(got, 19);
  EXPECT_NE(std::string::npos, logged().find("(0) Call time limit of 600 seconds reached"));
  EXPECT_EQ(G_CLOSE, parse(line.output).back().type);
}

TEST_F(GprotoTest, SenderOfAVanishedReceiverGivesUpAfterSixtySeconds) {
  start(2);
  int64_t t0 = clock.now();
  ASSERT_EQ(0, gsendpkt("a", 1, 0));
  ASSERT_EQ(0, gsendpkt("b", 1, 0));
  EXPECT_EQ(-1, gsendpkt("c", 1, 0));
  int64_t waited = clock.now() - t0;
  EXPECT_GE(waited, 60);
  EXPECT_LE(waited, 62);
  // Sent again every four seconds meanwhile, then closed.
  std::vector<int> sent = data_numbers(parse(line.output));
  EXPECT_GE(sent.size(), 2u + 2 * 14);
  EXPECT_EQ(G_CLOSE, parse(line.output).back().type);
}

TEST_F(GprotoTest, TwoHundredErrorsCloseTheConnection) {
  start(7);
  std::string bad = data_frame(1, 0, "x");
  bad[30] ^= 1;
  for (int i = 0; i < 200; ++i) line.input += bad;
  char buf[kGMaxRead + 1];
  int len;
  EXPECT_EQ(-1, ggetpkt(buf, &len));
  EXPECT_EQ(200, gstate.errors);
  EXPECT_EQ(G_CLOSE, parse(line.output).back().type);
}

TEST_F(GprotoTest, CloseFromThePeerEndsBothDirections) {
  start(7);
  line.input = control(G_CLOSE, 0);
  char buf[kGMaxRead + 1];
  int len;
  EXPECT_EQ(-1, ggetpkt(buf, &len));
  EXPECT_EQ(G_CLOSE, parse(line.output).back().type);
  line.output.clear();
  EXPECT_EQ(0, gclosepk());
  EXPECT_NE(std::string::npos, logged().find("(0) 0 packets transferred, 0 errors."));

  // A reply read in the same pass as the CLOSE behind it is still handed out.
  start(7);
  line.input = data_frame(1, 0, "HY") + control(G_CLOSE, 0);
  ASSERT_EQ(0, ggetpkt(buf, &len));
  EXPECT_EQ("HY", std::string(buf, len));
  EXPECT_EQ(-1, ggetpkt(buf, &len));
}

TEST_F(GprotoTest, CommandTextsArePaddedToASegment) {
  start(7);
  gsendpkt("SY", 0, 1);
  ASSERT_EQ(70u, line.output.size());
  EXPECT_EQ(0x80, static_cast<unsigned char>(line.output[4]) & 0xC0);  // a long packet
  EXPECT_EQ(std::string("SY") + std::string(62, '\0'), line.output.substr(6));
}

TEST_F(GprotoTest, PeerThatMissedTheStartUpEndIsAnswered) {
  start(7);
  line.input = control(G_INITA, 7);
  EXPECT_EQ(-1, gmachine());
  std::vector<Sent> s = parse(line.output);
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(G_INITB, s[0].type);
  EXPECT_EQ(G_INITC, s[1].type);
  EXPECT_EQ(0, gstate.errors);
}

}  // namespace
}  // namespace trask

#include "transfer/gproto.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "sitecfg/log.h"
#include "sitecfg/site_config.h"
#include "transfer/protocol.h"
#include "transfer/serial.h"

namespace trask {

using sitecfg::log_message;

GState gstate;

namespace {

constexpr unsigned char DLE = 0x10;
// While the protocol runs, a silent line is waited on for up to this long instead of
// being polled: data still wakes the reader at once, the timers count whole seconds,
// and an idle endpoint costs no processor time.
constexpr int kRunningWaitSeconds = 1;

GState& g = gstate;
// Bytes taken back after a bad header, scanned again for the next DLE.
std::string pushback;
// Packets written while `holding` wait here and leave in one write: every write to a
// pty or socket costs the far end a wakeup.
std::string outbuf;
bool holding = false;
// Reads take only what the line holds already: gmachine goes on with what it has.
bool no_wait = false;

int64_t now() { return platform::clock().now(); }

int inc(int n) { return (n + 1) & 7; }

void flush_output() {
  if (outbuf.empty()) return;
  linewrite(outbuf.data(), static_cast<int>(outbuf.size()));
  outbuf.clear();
}

// Output is held for the span of one gmachine call, and goes out however it returns.
struct HoldOutput {
  HoldOutput() { holding = true; }
  ~HoldOutput() {
    holding = false;
    flush_output();
  }
  HoldOutput(const HoldOutput&) = delete;
  HoldOutput& operator=(const HoldOutput&) = delete;
};

// All-or-nothing read through the pushed-back bytes and then the line.
bool take(char* out, int n) {
  int have = static_cast<int>(pushback.size());
  if (have >= n) {
    std::memcpy(out, pushback.data(), static_cast<size_t>(n));
    pushback.erase(0, static_cast<size_t>(n));
    return true;
  }
  if (sbuffered() < n - have) {
    if (no_wait) return false;
    // Nothing held may wait while this side waits: the peer may be waiting for it.
    flush_output();
  }
  if (sread(out + have, n - have, g.timeout) < n - have) return false;
  std::memcpy(out, pushback.data(), static_cast<size_t>(have));
  pushback.clear();
  return true;
}

// The bytes of a data segment of size class K, 0 for a class this side does not read.
int class_size(int k) { return k >= 1 && k <= 8 && (16 << k) <= kGMaxRead ? 16 << k : 0; }

// A segment of 2^(K+4) bytes, K from 1 to 8, of a size this side never reads.
bool skip_segment(int k) {
  std::string junk(static_cast<size_t>(16) << k, '\0');
  return take(junk.data(), static_cast<int>(junk.size()));
}

void send_control(int type, int yyy) { gwritepacket(type, yyy, 0, 0, nullptr); }

void resend_from(int n) {
  while (ginrange(n, g.sbot, g.snext)) {
    GState::SendSlot& s = g.sslot[n];
    gwritepacket(G_DATA, g.rlast, n, s.len, s.data, s.size);
    log_message(6, "*** resent %d", n);
    s.sent = now();
    n = inc(n);
  }
}

// What a short segment of `size` bytes says of its data: where they start and how many
// there are; false when the count cannot be right. The count of bytes left out takes
// one byte below 128, else two (low seven bits with the top bit set, then the rest).
bool short_count(const unsigned char* seg, int size, int* start, int* len) {
  int missing = seg[0];
  *start = 1;
  if (missing & 0x80) {
    missing = (missing & 0x7F) | seg[1] << 7;
    *start = 2;
  }
  *len = size - missing;
  return missing > 0 && *len >= 0 && *start + *len <= size;
}

int close_connection() {
  send_control(G_CLOSE, 0);
  g.closed = true;
  return 1;
}

}  // namespace

int gsize_class(int size) {
  for (int k = 1; k <= 8; ++k)
    if ((16 << k) == size) return k;
  return 0;
}

int gadvertised_segment() {
  long long n = sitecfg::site_count("packetsize", kGSegment);
  if (n > kGMaxSegment || gsize_class(static_cast<int>(n)) == 0) {
    log_message(0, "packetsize %lld is no power of two from 32 to %d; %d used", n, kGMaxSegment, kGSegment);
    return kGSegment;
  }
  return static_cast<int>(n);
}

bool ginrange(int x, int lo, int hi) {
  if (lo == hi) return false;
  if (lo < hi) return lo <= x && x < hi;
  return x >= lo || x < hi;
}

uint16_t gchecksum(const unsigned char* bytes, int n) {
  uint16_t sum = 0xFFFF, t = 0, x = static_cast<uint16_t>(n);
  for (int i = 0; i < n; ++i) {
    sum = static_cast<uint16_t>((sum << 1) | (sum >> 15));
    uint16_t y = sum;
    sum = static_cast<uint16_t>(sum + bytes[i]);
    t = static_cast<uint16_t>(t + (sum ^ x));
    if (sum <= y) sum = static_cast<uint16_t>(sum ^ t);
    x = static_cast<uint16_t>(x - 1);
  }
  return sum;
}

void gwritepacket(int type, int yyy, int xxx, int length, const char* segment, int size) {
  if (size <= 0) size = g.segment;
  if (length > size) length = size;
  if (length < 0) length = 0;
  log_message(6, "send packet type %d, yyy=%d, xxx=%d, len=%d", type, yyy, xxx, length);
  if (segment) log_message(10, "data=|%.*s|", length, segment);
  type &= 7;
  unsigned char frame[6 + kGMaxSegment];
  unsigned c = static_cast<unsigned>(type) * 8;
  switch (type) {
    case G_DATA:
      c = 0x80 + (xxx & 7) * 8 + (yyy & 7);
      break;
    case G_RJ:
    case G_RR:
      c += yyy & 7;
      break;
    case G_INITC:
      c += g.window & 7;
      break;
    case G_INITB:
      c += gsize_class(g.rsegment) - 1;
      break;
    case G_INITA:
      c += 7;
      break;
    default:
      break;
  }
  uint16_t check;
  int k;
  if (type == G_DATA) {
    unsigned char* seg = frame + 6;
    // Prepared in the frame, never in the slot, so a retransmission is byte for byte the same.
    if (length < size) {
      c += 0x40;
      int missing = size - length;
      int start = 1;
      if (missing < 0x80) {
        seg[0] = static_cast<unsigned char>(missing);
      } else {
        // Two count bytes leave room for the data: a count of 128 or more means at
        // least 128 bytes of the segment are free.
        seg[0] = static_cast<unsigned char>(0x80 | (missing & 0x7F));
        seg[1] = static_cast<unsigned char>(missing >> 7);
        start = 2;
      }
      if (length) std::memcpy(seg + start, segment, static_cast<size_t>(length));
      std::memset(seg + start + length, 0, static_cast<size_t>(size - start - length));
    } else {
      std::memcpy(seg, segment, static_cast<size_t>(size));
    }
    k = gsize_class(size);
    check = static_cast<uint16_t>(0xAAAA - (gchecksum(seg, size) ^ (c & 0xFF)));
  } else {
    k = 9;
    check = static_cast<uint16_t>(0xAAAA - c);
  }
  frame[0] = DLE;
  frame[1] = static_cast<unsigned char>(k);
  frame[2] = static_cast<unsigned char>(check & 0xFF);
  frame[3] = static_cast<unsigned char>(check >> 8);
  frame[4] = static_cast<unsigned char>(c);
  frame[5] = static_cast<unsigned char>(frame[1] ^ frame[2] ^ frame[3] ^ frame[4]);
  outbuf.append(reinterpret_cast<const char*>(frame), type == G_DATA ? 6 + size : 6);
  if (!holding) flush_output();
}

int greadpacket(int* yyy, int* xxx, int* length, char* buf) {
  unsigned char* h = g.hdr;
  if (!g.hdr_read) {
    if (!g.dle_seen) {
      for (;;) {
        char b;
        if (!take(&b, 1)) return G_NOTHING;
        if ((b & 0x7F) == DLE) break;
      }
      g.dle_seen = true;
    }
    if (!take(reinterpret_cast<char*>(h), 5)) return G_NOTHING;
    g.dle_seen = false;
    int x = h[0] ^ h[1] ^ h[2] ^ h[3] ^ h[4];
    log_message(10, "prpkt %02x %02x %02x %02x %02x .. %02x ", h[0], h[1], h[2], h[3], h[4], x);
    bool bad = x != 0 || h[0] == 0 || h[0] > 9;
    // A control packet's check is fixed by its control byte; testing it keeps line noise
    // from passing for an RR that would acknowledge data the peer never got.
    if (!bad && h[0] == 9 && (h[1] | h[2] << 8) != ((0xAAAA - h[3]) & 0xFFFF)) bad = true;
    if (!bad && h[0] == 9 && (h[3] >> 3) == 0) bad = true;  // type 0 is data, never control
    if (bad) {
      log_message(0, "*** bad header ***");
      // Scan again from the byte after the false DLE: the real packet may start inside.
      pushback.insert(0, reinterpret_cast<const char*>(h), 5);
      return G_BAD;
    }
    if (h[0] == 9) {
      buf[0] = '\0';
      *length = 0;
      *yyy = h[3] & 7;
      *xxx = 0;
      int type = h[3] >> 3;
      log_message(12, "receive packet type %d, yyy=%d, xxx=%d, len=%d", type, *yyy, *xxx, 0);
      log_message(13, " checksum rec=%04x comp=%04x\ndata=|%s|", 0, 0, "");
      return type;
    }
    g.hdr_read = true;
  }
  int size = class_size(h[0]);
  if (size == 0) {
    if (!skip_segment(h[0])) return G_NOTHING;
    g.hdr_read = false;
    log_message(4, "*** packet of size class %d ***", h[0]);
    return G_BAD;
  }
  unsigned char seg[kGMaxRead];
  if (!take(reinterpret_cast<char*>(seg), size)) return G_NOTHING;
  g.hdr_read = false;
  unsigned c = h[3];
  *xxx = (c & 0x3F) >> 3;
  *yyy = c & 7;
  uint16_t received = static_cast<uint16_t>(h[2] << 8 | h[1]);
  uint16_t computed = static_cast<uint16_t>(0xAAAA - (gchecksum(seg, size) ^ (c | 0x80)));
  if (received != computed) {
    log_message(4, "*** checksum error ***");
    return G_BAD;
  }
  int len = size;
  if (c & 0x40) {
    // A count of 0 would mean a whole segment after the count byte, more than it holds.
    int start = 0;
    if (!short_count(seg, size, &start, &len)) {
      log_message(4, "*** bad short count %d ***", seg[0]);
      return G_BAD;
    }
    std::memmove(buf, seg + start, static_cast<size_t>(len));
  } else {
    std::memcpy(buf, seg, static_cast<size_t>(size));
  }
  buf[len] = '\0';
  *length = len;
  log_message(12, "receive packet type %d, yyy=%d, xxx=%d, len=%d", 0, *yyy, *xxx, len);
  log_message(13, " checksum rec=%04x comp=%04x\ndata=|%.*s|", received, computed, len, buf);
  return G_DATA;
}

int ginitpk() {
  g = GState();
  g.rsegment = gadvertised_segment();
  for (auto& s : g.sslot) s = GState::SendSlot{{0}, 0, 0, 0};
  for (auto& r : g.rslot) r = GState::RecvSlot{false, 0, {0}};
  g.rtop = 7;
  g.timeout = 2;
  g.started = now();
  g.call_limit = sitecfg::site_count("maxcalltime", kGCallSeconds);
  pushback.clear();
  outbuf.clear();
  send_control(G_INITA, 0);
  char buf[kGMaxRead + 1];
  for (;;) {
    if (g.errors >= kGMaxErrors) return -1;
    int yyy = 0, xxx = 0, len = 0;
    int code = greadpacket(&yyy, &xxx, &len, buf);
    if (code == G_INITA) {
      send_control(G_INITB, 0);
      // A peer window of 0 would leave nothing to send; standard peers never mean that.
      g.window = yyy < 1 ? 1 : yyy > 7 ? 7 : yyy;
      // [rlast + 1, rtop + 1) must hold W numbers, or a window of 1 accepts nothing.
      g.rtop = g.window;
    } else if (code == G_INITB) {
      // The segment the peer reads; 4096 is never sent, 2048 not either.
      g.segment = std::min(16 << (yyy + 1), kGMaxSegment);
      send_control(G_INITC, 0);
    } else if (code == G_INITC) {
      // The window again, as other implementations send it.
      g.window = yyy < 1 ? 1 : yyy;
      g.errors = 0;
      log_message(1, "sending %d-byte packets, window %d", g.segment, g.window);
      return 0;
    } else {
      g.errors++;
      send_control(G_INITA, 0);
    }
  }
}

namespace {
int gtextsize() { return std::min(kGSegment, g.segment); }
}  // namespace

int gsendpkt(const char* data, int length, int text) {
  log_message(6, "gsendpkt(%o %o ..., %d, %d)\n", length > 0 || text ? static_cast<unsigned char>(data[0]) : 0,
              length > 1 || text ? static_cast<unsigned char>(data[1]) : 0, length, text);
  g.timeout = kRunningWaitSeconds;
  if (g.closed) return -1;
  while (g.outstanding >= g.window) {
    log_message(10, "gsendpkt: calling gmachine");
    if (gmachine() != -1) return -1;
  }
  GState::SendSlot& s = g.sslot[g.snext];
  if (text) {
    // Texts keep 64-byte segments whatever size the data use: short, and read by all.
    int size = gtextsize();
    size_t n = strnlen(data, static_cast<size_t>(size));
    std::memcpy(s.data, data, n);
    std::memset(s.data + n, 0, static_cast<size_t>(size) + 1 - n);
    length = size;
    s.size = size;
  } else {
    if (length > g.segment) length = g.segment;
    if (length < 0) length = 0;
    if (length) std::memcpy(s.data, data, static_cast<size_t>(length));
    s.data[length] = '\0';
    s.size = g.segment;
  }
  int n = g.snext;
  s.len = length;
  s.sent = now();
  g.snext = inc(g.snext);
  g.outstanding++;
  g.packets++;
  gwritepacket(G_DATA, g.rlast, n, length, s.data, s.size);
  return 0;
}

int ggetpkt(char* buf, int* length) {
  g.timeout = kRunningWaitSeconds;
  for (;;) {
    GState::RecvSlot& r = g.rslot[g.rget];
    if (r.full) {
      std::memcpy(buf, r.data, static_cast<size_t>(r.len));
      buf[r.len] = '\0';
      *length = r.len;
      r.full = false;
      g.rget = inc(g.rget);
      g.rtop = inc(g.rtop);
      g.packets++;
      return 0;
    }
    if (g.closed) return -1;
    log_message(10, "ggetpkt: calling gmachine");
    // Packets that came in before the peer's CLOSE are handed out before the -1.
    gmachine();
  }
}

int gclosepk() {
  g.timeout = 1;
  for (int i = 0; i < 4; ++i) {
    send_control(G_CLOSE, 0);
    log_message(10, "gclosepk: calling gmachine");
    if (gmachine() == 1) break;
  }
  g.closed = true;
  log_message(0, "%d packets transferred, %d errors.", g.packets, g.errors);
  return 0;
}

namespace {

// What one pass of gmachine read and what handling it has achieved so far.
struct GPass {
  int code = G_NOTHING;
  int yyy = 0, xxx = 0, len = 0;
  char buf[kGMaxRead + 1];
  int ack = -1;  // the acknowledgement the packet carried, -1 when none
  bool progress = false;
};

// How a pass goes on: back to the top of the loop, on to the acknowledgement, or out of
// gmachine with -1 or (closed) 1.
enum class GNext { kTop, kAcknowledge, kReturn, kClosed };

// Data: in-sequence packets are kept and acknowledged, anything else counts one error.
GNext got_data(GPass& p) {
  log_message(6, "**got DATA %d %d", p.yyy, p.xxx);
  int a = inc(g.rlast), b = inc(g.rtop);
  if (ginrange(p.xxx, a, b) && p.xxx == a) {
    GState::RecvSlot& r = g.rslot[p.xxx];
    r.full = true;
    r.len = p.len;
    std::memcpy(r.data, p.buf, static_cast<size_t>(p.len) + 1);
    g.rlast = a;
    g.rgap = false;
    g.emptmr = 0;
    log_message(6, "*** ACK d %d", g.rlast);
    send_control(G_RR, g.rlast);
    g.acktmr = now();
    p.progress = true;
  } else {
    if (ginrange(p.xxx, a, b)) {
      log_message(5, "*** unexpect %d ne %d", p.xxx, g.rlast);
    } else {
      log_message(5, "*** wrong seq %d", p.xxx);
      // A copy of a packet we have means our RR was lost: say it again now rather
      // than leave the sender waiting out its timer.
      send_control(G_RR, g.rlast);
    }
    // One lost packet is one error: the copies still in flight behind it are not.
    if (!g.rgap) g.errors++;
    g.rgap = true;
  }
  p.ack = p.yyy;
  return GNext::kAcknowledge;
}

GNext got_reject(const GPass& p) {
  g.errors++;
  g.naktmr = g.acktmr = 0;
  log_message(6, "**got NAK %d", p.yyy);
  if (ginrange(p.yyy, g.sbot, g.snext))
    resend_from(p.yyy);
  else if (inc(p.yyy) == g.sbot)
    resend_from(g.sbot);  // the peer names its last good packet, already acknowledged
  return GNext::kTop;
}

GNext got_bad() {
  g.errors++;
  g.rgap = true;
  log_message(5, "*** got BAD CHK");
  send_control(G_RJ, g.rlast);
  g.naktmr = now();
  log_message(5, "*** NAK d %d", g.rlast);
  return GNext::kTop;
}

// Whether the call has lasted as long as the site lets one last.
bool call_over() {
  if (g.call_limit <= 0 || now() - g.started < g.call_limit) return false;
  log_message(0, "Call time limit of %lld seconds reached", static_cast<long long>(g.call_limit));
  return true;
}

// Called on every pass that got nowhere: starts the idle timer, or tells that it ran
// out. Packets that bring nothing new count as silence, or a peer repeating them would
// hold the line for ever.
bool idle_over(int64_t t) {
  if (!g.emptmr) {
    g.emptmr = t;
    return false;
  }
  if (t - g.emptmr < kGIdleSeconds) return false;
  log_message(0, "Receiver timeout\a");
  g.errors++;
  g.emptmr = t;
  return true;
}

// How long a packet may wait for its acknowledgement before it is sent again: the
// usual four seconds, or twice the time a full window takes on the line when that is
// longer. A packet counts as sent once it is written, but on a slow line it may still
// wait behind the rest of the window: large packets at 9600 bit/s would be resent
// before the peer could have had them.
int64_t resend_seconds() {
  const Line* l = current_line();
  const int bps = l ? l->rate() : 0;
  if (bps <= 0) return kGRetransmitSeconds;
  const int64_t window_bits = static_cast<int64_t>(g.window) * (g.segment + 6) * 10;
  return std::max<int64_t>(kGRetransmitSeconds, (2 * window_bits + bps - 1) / bps);
}

// Nothing arrived: repeat what the peer may have missed, end a silent connection,
// and send again what has waited too long for its acknowledgement.
GNext idle() {
  log_message(6, "**got EMPTY");
  if (current_line() && current_line()->hung_up()) {
    // A dropped carrier, a reset connection, a program that ended: nothing will come.
    log_message(0, "Line hung up");
    close_connection();
    return GNext::kClosed;
  }
  int64_t t = now();
  log_message(10, "acktmr %ld, naktmr %ld, ", static_cast<long>(g.acktmr), static_cast<long>(g.naktmr));
  log_message(10, "emptmr %ld, itmp %ld", static_cast<long>(g.emptmr), static_cast<long>(t));
  if (g.acktmr && t - g.acktmr >= kGRetransmitSeconds) {
    send_control(G_RR, g.rlast);
    g.acktmr = t;
  }
  if (g.naktmr && t - g.naktmr >= kGRetransmitSeconds) {
    send_control(G_RJ, g.rlast);
    g.naktmr = t;
  }
  if (idle_over(t)) {
    close_connection();
    return GNext::kClosed;
  }
  const int64_t resend_after = resend_seconds();
  for (int n = g.sbot; ginrange(n, g.sbot, g.snext); n = inc(n)) {
    g.acktmr = g.naktmr = 0;
    log_message(5, "---> seq, elapst %d %ld", n, static_cast<long>(t - g.sslot[n].sent));
    if (t - g.sslot[n].sent >= resend_after) {
      log_message(5, "*** timeout %d", n);
      g.errors++;
      resend_from(n);
      return GNext::kReturn;
    }
  }
  return GNext::kReturn;
}

GNext dispatch(GPass& p) {
  switch (p.code) {
    case G_DATA:
      return got_data(p);
    case G_RR:
      log_message(6, "**got ACK %d", p.yyy);
      g.acktmr = g.naktmr = 0;
      p.ack = p.yyy;
      return GNext::kAcknowledge;
    case G_RJ:
      return got_reject(p);
    case G_CLOSE:
      log_message(5, "**got CLOSE");
      close_connection();
      return GNext::kClosed;
    case G_BAD:
      return got_bad();
    case G_NOTHING:
      return idle();
    case G_INITA:
      // The peer missed the end of the start-up exchange; finish it for it.
      send_control(G_INITB, 0);
      send_control(G_INITC, 0);
      return GNext::kTop;
    case G_INITB:
      send_control(G_INITC, 0);
      return GNext::kTop;
    default:
      log_message(6, "*** got SCREW UP");
      return GNext::kTop;
  }
}

// Frees the slots up to the acknowledged packet; a pass that achieved something returns.
GNext acknowledge(GPass& p) {
  while (ginrange(p.ack, g.sbot, g.snext)) {
    log_message(6, "*** ACK %d", g.sbot);
    g.sslot[g.sbot].sent = 0;
    g.outstanding--;
    g.sbot = inc(g.sbot);
    p.progress = true;
    g.emptmr = 0;
  }
  return p.progress ? GNext::kReturn : GNext::kTop;
}

}  // namespace

int gmachine() {
  log_message(10, "Entered gmachine()");
  if (g.closed) return 1;
  HoldOutput hold;
  GPass p;
  // After progress, the packets already on hand are taken too (as long as a receive slot
  // is free), so that their acknowledgements and whatever else they call for leave in
  // one write; the first pass that finds nothing more returns.
  bool more = false;
  for (;;) {
    log_message(10, "* send %d < W < %d, receive %d < W < %d, error %d", g.sbot, g.snext, g.rlast, g.rtop, g.errors);
    log_message(7, "Kbytes transfered %d errors %d", g.packets * g.segment / 1024, g.errors);
    if (g.errors >= kGMaxErrors || call_over()) return close_connection();
    p.progress = false;
    p.ack = -1;
    p.yyy = p.xxx = p.len = 0;
    no_wait = more;
    p.code = greadpacket(&p.yyy, &p.xxx, &p.len, p.buf);
    no_wait = false;
    if (more && p.code == G_NOTHING) return -1;
    GNext next = dispatch(p);
    if (next == GNext::kAcknowledge) next = acknowledge(p);
    if (next == GNext::kClosed) return 1;
    if (p.code != G_NOTHING && !p.progress && idle_over(now())) return close_connection();
    if (next == GNext::kReturn) {
      if (!p.progress || g.rlast == g.rtop || (pushback.empty() && sbuffered() == 0)) return -1;
      more = true;
    }
  }
}

namespace {
int gopen() { return ginitpk(); }
int gsend(const char* data, int len, int text) { return gsendpkt(data, len, text); }
int gget(char* buf, int* len) { return ggetpkt(buf, len); }
int gclose() { return gclosepk(); }

int gblock() { return gstate.segment; }
}  // namespace

const Protocol gprotocol = {'g', gopen, gsend, gget, gclose, gblock};

}  // namespace trask

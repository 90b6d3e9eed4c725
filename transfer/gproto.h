#ifndef TRANSFER_GPROTO_H_
#define TRANSFER_GPROTO_H_

#include <cstdint>

#include "transfer/protocol.h"

/// The g packet protocol: windows of up to 7 64-byte segments with 3-bit sequence
/// numbers, acknowledged by RR and RJ. The file transfer and the role machines use it
/// through ginitpk, gsendpkt, ggetpkt and gclosepk; everything goes over the installed
/// line (line.h).
namespace trask {

/// Packet types (the xxx of a control packet; 0 is data).
enum GType { G_DATA = 0, G_CLOSE = 1, G_RJ = 2, G_SRJ = 3, G_RR = 4, G_INITC = 5, G_INITB = 6, G_INITA = 7 };
/// greadpacket results besides a type.
constexpr int G_BAD = 10;
constexpr int G_NOTHING = 11;

/// Segment sizes: what a site offers unless told otherwise, the largest this side offers
/// or sends (some peers damage larger packets without a word), and the largest it reads.
constexpr int kGSegment = 64;
constexpr int kGMaxSegment = 1024;
constexpr int kGMaxRead = kMaxPacket;

/// One connection, set afresh by ginitpk. Its segment sizes are what the two sides
/// advertised in INITB: data go out in the peer's, up to kGMaxSegment.
struct GState {
  struct SendSlot {
    char data[kGMaxSegment + 1];
    int len;
    int size;      // the segment it travels in, so that a resend is the same packet
    int64_t sent;  // seconds; 0 when free
  };
  struct RecvSlot {
    bool full;
    int len;
    char data[kGMaxRead + 1];
  };
  int window = 7;
  int segment = kGSegment;   // bytes of data per packet sent
  int rsegment = kGSegment;  // the segment this side advertised
  int sbot = 1, snext = 1, outstanding = 0;
  SendSlot sslot[8];
  int rlast = 0, rtop = 7;
  int rget = 1;  // next slot handed to ggetpkt's caller
  RecvSlot rslot[8];
  int packets = 0, errors = 0;
  int64_t acktmr = 0, naktmr = 0;
  int64_t emptmr = 0;      // since when nothing got anywhere: no new data, no slot freed
  int64_t started = 0;     // when ginitpk began
  int64_t call_limit = 0;  // seconds the connection may last, 0 for no limit
  bool dle_seen = false, hdr_read = false;
  unsigned char hdr[5] = {};
  int timeout = 2;
  bool closed = false;
  bool rgap = false;  // a packet was lost and its successors are being discarded
};
/// The connection of this process (trask holds one line at a time).
extern GState gstate;

/// The segment size the site parameter packetsize asks this side to advertise: 32 to
/// 1024, a power of two; anything else is reported and kGSegment used.
int gadvertised_segment();
/// The segment size class K of a packet of `size` bytes (64: 2), 0 for no class.
int gsize_class(int size);

/// The connection's limits.
constexpr int kGMaxErrors = 200;
constexpr int kGIdleSeconds = 60;
constexpr int kGRetransmitSeconds = 4;
/// How long a call may last unless the site parameter maxcalltime says otherwise: long
/// enough for any honest queue, short enough that no remote holds the line for good.
constexpr long long kGCallSeconds = 4 * 60 * 60;

uint16_t gchecksum(const unsigned char* bytes, int n);
/// Writes one packet of `type`; for data, xxx is its number and yyy the acknowledgement,
/// sent in a segment of `size` bytes (0: the connection's).
void gwritepacket(int type, int yyy, int xxx, int length, const char* segment, int size = 0);
/// Reads at most one packet: a type, G_BAD or G_NOTHING. buf holds kGMaxRead + 1 bytes.
int greadpacket(int* yyy, int* xxx, int* length, char* buf);

int ginitpk();
/// A text (text set) travels in segments of 64 bytes, or the peer's when smaller; data
/// in the connection's segment.
int gsendpkt(const char* data, int length, int text);
int ggetpkt(char* buf, int* length);
int gclosepk();
/// -1: something happened or nothing to do (call again); 1: the connection is closed.
int gmachine();

/// The protocol table's row "g", for setproto.
extern const Protocol gprotocol;

/// True when x lies in [lo, hi) modulo 8.
bool ginrange(int x, int lo, int hi);

}  // namespace trask

#endif  // TRANSFER_GPROTO_H_

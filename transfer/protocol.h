#ifndef TRANSFER_PROTOCOL_H_
#define TRANSFER_PROTOCOL_H_

/// The packet protocol agreed in the start-up handshake, as the file transfer and the
/// role machines use it. setproto (call-up) binds one row of the protocol table here.
namespace trask {

struct Protocol {
  char letter;
  int (*open)();                                     // 0 set up, -1 failed
  int (*sendpkt)(const char* data, int len, int text);  // 0 sent, -1 connection ended
  int (*getpkt)(char* buf, int* len);                // buf holds kMaxPacket + 1 bytes; 0 or -1
  int (*close)();                                    // 0
  int (*blocksize)() = nullptr;                      // bytes of file data per packet; none: 64
  int (*getcmd)(char* buf, int* len) = nullptr;      // a command text, when not as getpkt
};

/// The most data one received packet may carry, whatever protocol was agreed.
constexpr int kMaxPacket = 2048;

/// The bound protocol; none until the handshake has chosen one.
extern const Protocol* proto;

}  // namespace trask

#endif  // TRANSFER_PROTOCOL_H_

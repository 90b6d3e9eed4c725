#ifndef TRANSFER_TPROTO_H_
#define TRANSFER_TPROTO_H_

#include "transfer/protocol.h"

/// The t protocol for lines that are reliable end to end (TCP, a program's pipes): no
/// checksums, acknowledgements or windows. A command travels as its text and a NUL,
/// padded with NULs to a multiple of 512 bytes; file data as blocks of a four-byte
/// length (most significant byte first) and at most 1024 bytes; an empty block ends
/// the file.
namespace trask {

constexpr int kTCommandUnit = 512;
constexpr int kTBlock = 1024;
/// How long a read may wait for the peer before the connection counts as lost.
constexpr int kTIdleSeconds = 60;

int tsendpkt(const char* data, int length, int text);
/// One data block; buf holds kMaxPacket + 1 bytes.
int tgetpkt(char* buf, int* length);
/// One command, returned with its NUL as the last byte.
int tgetcmd(char* buf, int* length);

/// The protocol table's row "t", for setproto.
extern const Protocol tprotocol;

}  // namespace trask

#endif  // TRANSFER_TPROTO_H_

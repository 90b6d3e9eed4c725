/*
 * Sends and receives the commands and data blocks of the t protocol over the current line. Reads
 * go through get, which delivers the full number of bytes or fails. The flag closed is shared by
 * all of it: a lost connection, an oversized block or tclose sets it, and from then on sends and
 * reads return -1 until topen clears it.
 */
#include "transfer/tproto.h"

#include <cstring>
#include <string>

#include "sitecfg/log.h"
#include "transfer/serial.h"

namespace trask {

using sitecfg::log_message;

namespace {

bool closed = false;

bool get(char* out, int n) {
  if (closed) return false;
  // A request for 0 bytes succeeds without touching the line, as the body of an empty block needs.
  if (n > 0 && sread(out, n, kTIdleSeconds) < n) {
    log_message(0, "t: connection lost");
    closed = true;
    return false;
  }
  return true;
}

int topen() {
  closed = false;
  return 0;
}
int tclose() {
  closed = true;
  return 0;
}
int tblock() { return kTBlock; }

}  // namespace

int tsendpkt(const char* data, int length, int text) {
  if (closed) return -1;
  if (text) {
    size_t n = strnlen(data, static_cast<size_t>(length > 0 ? length : 0));
    std::string cmd(data, n);
    // Adding one after the division leaves room for at least one NUL: 511 characters make 512
    // bytes, 512 make 1024.
    cmd.resize((n / kTCommandUnit + 1) * kTCommandUnit, '\0');
    linewrite(cmd.data(), static_cast<int>(cmd.size()));
  } else {
    if (length < 0) length = 0;
    if (length > kTBlock) length = kTBlock;
    unsigned char head[4] = {0, 0, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    std::string block(reinterpret_cast<char*>(head), 4);
    block.append(data, static_cast<size_t>(length));
    linewrite(block.data(), static_cast<int>(block.size()));
  }
  return current_line() && current_line()->hung_up() ? -1 : 0;
}

int tgetpkt(char* buf, int* length) {
  unsigned char head[4];
  if (!get(reinterpret_cast<char*>(head), 4)) return -1;
  uint32_t n = static_cast<uint32_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
  // Must be checked before the body is read, since buf has room for kMaxPacket bytes and the NUL
  // added below.
  if (n > static_cast<uint32_t>(kMaxPacket)) {
    log_message(0, "t: block of %u bytes refused", n);
    closed = true;
    return -1;
  }
  if (!get(buf, static_cast<int>(n))) return -1;
  buf[n] = '\0';
  *length = static_cast<int>(n);
  return 0;
}

int tgetcmd(char* buf, int* length) {
  std::string text;
  char unit[kTCommandUnit];
  for (;;) {
    if (!get(unit, kTCommandUnit)) return -1;
    size_t n = strnlen(unit, kTCommandUnit);
    // What does not fit the caller's buffer is cut; file transfer cuts long requests anyway.
    if (text.size() < static_cast<size_t>(kMaxPacket)) text.append(unit, n);
    // A unit without a NUL means the text goes on. Units are read to the end even when their text
    // is dropped, or the rest would be taken for the next packet.
    if (n < static_cast<size_t>(kTCommandUnit)) break;
  }
  if (text.size() > static_cast<size_t>(kMaxPacket - 1)) text.resize(kMaxPacket - 1);
  std::memcpy(buf, text.c_str(), text.size() + 1);
  *length = static_cast<int>(text.size()) + 1;
  return 0;
}

const Protocol tprotocol = {'t', topen, tsendpkt, tgetpkt, tclose, tblock, tgetcmd};

}  // namespace trask

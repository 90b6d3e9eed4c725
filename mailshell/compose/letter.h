#ifndef MAILSHELL_COMPOSE_LETTER_H_
#define MAILSHELL_COMPOSE_LETTER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

/// The one letter being written: its header lists, how it is to be sent, and the file
/// that holds its text. Compose mode fills it, the tilde escapes edit it, sending reads
/// it; only one letter exists at a time.
namespace zelk {

// send_flags, low half. Forwarding is FORWARD of base/msg_table.h: the message flag,
// the copy option and the send flag share its value.
inline constexpr uint32_t INCLUDE = 0x0002;
inline constexpr uint32_t INCLUDE_H = 0x0004;
inline constexpr uint32_t EDIT = 0x0008;
inline constexpr uint32_t SIGN = 0x0010;
inline constexpr uint32_t DO_FORTUNE = 0x0020;
inline constexpr uint32_t EDIT_HDRS = 0x0040;
inline constexpr uint32_t SEND_NOW = 0x0080;
// high half
inline constexpr uint32_t ASK_SUBJECT = 0x00020000;

/// A header list holds at most this many characters (the lists were 512-byte buffers);
/// what would not fit is refused with a message, never cut without notice.
inline constexpr size_t kMaxHeaderList = 511;
inline constexpr size_t kMaxInReplyTo = 255;

struct Letter {
  std::string hdr_to;
  std::string hdr_cc;
  std::string hdr_bcc;
  std::string hdr_subject;
  std::string hdr_in_reply_to;
  uint32_t send_flags = 0;
  std::string letter_path;           // the letter's file; "" before the first letter
  std::FILE* letter_fp = nullptr;    // open while the letter exists
  std::optional<std::string> header_file;  // mail -h
  std::optional<std::string> draft_file;   // mail -H
  bool interrupted_once = false;
};

extern Letter letter;

/// Forgets the letter state without touching files (tests, and the start of a letter).
void reset_letter();

}  // namespace zelk

#endif  // MAILSHELL_COMPOSE_LETTER_H_

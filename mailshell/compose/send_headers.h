#ifndef MAILSHELL_COMPOSE_SEND_HEADERS_H_
#define MAILSHELL_COMPOSE_SEND_HEADERS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "mailshell/compose/send_outputs.h"

/// The header block of an outgoing letter: written to every output when the letter is
/// handed over, and read back from the top of the letter file when the user edits it
/// there (EDIT_HDRS). write_edit_headers (send.h) is the block's edit-mode form.
namespace zelk {

/// An edited header line holds at most this many characters; a longer one is refused,
/// never cut.
inline constexpr size_t kMaxHeaderLine = 511;

/// What send_letter takes from an edited header block.
struct LetterHeaders {
  std::optional<std::string> to, cc, bcc, fcc;
};

/// Reads the header block at the top of the letter (repeated headers joined by ", ").
/// False after a message when a line or a list is longer than its limit.
bool read_letter_headers(std::FILE* letter_stream, LetterHeaders* out);

/// How a letter that holds text beyond ASCII goes out. An empty charset: the letter goes
/// out exactly as written.
struct MimeSend {
  std::string charset;
  bool quoted_printable = false;  // the variable mime_7bit: the delivery path takes 7 bits
};

/// Looks at the letter from the stream's position to its end (the stream is put back),
/// at the subject and at the address lists: a letter with bytes above 127 gets a
/// charset, unless no_mime is set or it is a forward (the forwarded message goes on as
/// it stands).
MimeSend mime_for_letter(std::FILE* letter_stream, const std::string& subject, uint32_t flags);

/// Writes the header block to every output, copying the edited block from the top of
/// the letter under EDIT_HDRS, and returns the letter's position where the body starts.
/// Every output gets From and Date; only files and pipes get Bcc and Status. With a
/// charset in `mime`, the Subject and the names in To, Cc and Bcc are encoded and the
/// MIME headers follow the others
/// (unless an edited block has its own Content-Type).
long write_headers(std::FILE* letter_stream, OutputList& outs, uint32_t flags, const MimeSend& mime = MimeSend());

}  // namespace zelk

#endif  // MAILSHELL_COMPOSE_SEND_HEADERS_H_

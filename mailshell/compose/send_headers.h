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

/// Writes the header block to every output, copying the edited block from the top of
/// the letter under EDIT_HDRS, and returns the letter's position where the body starts.
/// Every output gets From and Date; only files and pipes get Bcc and Status.
long write_headers(std::FILE* letter_stream, OutputList& outs, uint32_t flags);

}  // namespace zelk

#endif  // MAILSHELL_COMPOSE_SEND_HEADERS_H_

#ifndef MAILSHELL_READING_DISPLAY_H_
#define MAILSHELL_READING_DISPLAY_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "mailshell/base/command.h"

/// Showing messages and copying them anywhere: emit_msg is the one routine through which
/// message text leaves the working copy (screen, folders, printer, pipes, letters, update).
namespace zelk {

// Copy options (the low 16 bits; shared numbering with the send flags of composing).
inline constexpr uint32_t NO_HEADER = 0x40;
// UPDATE_STATUS 0x400, PRESERVE 0x4000 and FORWARD 0x8000 share the values of the
// message flags of the same names (folders/msg_table.h).
inline constexpr uint32_t NO_PAGE = 0x800;
inline constexpr uint32_t INDENT = 0x1000;
inline constexpr uint32_t NO_IGNORE = 0x2000;
/// Not a copy option but a request of the caller: the stream is left unflushed, for a
/// caller that writes many messages and flushes (and checks) the stream itself.
inline constexpr uint32_t NO_FLUSH = 0x80000000;

/// Copies message n (table index) to `out` (nullptr: through the pager, page_output)
/// with the copy options; `pattern` (or nullptr) keeps only matching lines.
/// Returns the number of lines copied, or -1 when the message cannot be found, a write
/// fails, or the user quits the pager.
int emit_msg(int n, std::FILE* out, uint32_t flags, const char* pattern);

/// Shows message n on the screen: the deleted notice, or the "Message #" line and the
/// message through the built-in or external pager. Marks it read.
void show_msg(int n, uint32_t flags);

/// next, previous, type, print, top and their short forms.
int read_msg(Argv& argv, MsgList& list);

}  // namespace zelk

#endif  // MAILSHELL_READING_DISPLAY_H_

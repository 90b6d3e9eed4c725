#ifndef MAILSHELL_CORE_HISTORY_H_
#define MAILSHELL_CORE_HISTORY_H_

#include <cstddef>
#include <string>

#include "mailshell/base/command.h"

/// "!" references to earlier command lines, replaced while a line is normalised, and the
/// `history` command that lists them. The list itself is base's (history_list.h).
namespace zelk {

enum class BangResult {
  kReplaced,  // *out holds the reference's text, *pos is past the reference
  kFailed,    // the message is printed; the whole line fails
  kKept,      // nonobang is set and the reference failed: the "!" is an ordinary character
};

/// Resolves the reference that starts at line[*pos], just after its "!". `previous` is
/// the line that "!!", "!:", "!$" and "!*" mean (an alias passes its own words); none
/// means the newest history entry.
BangResult history_reference(const std::string& line, size_t* pos, const Argv* previous,
                             std::string* out);

/// Set by the :p designator: the line is recorded in the history but not run. The
/// reader of the line clears it.
extern bool print_only;

int history_cmd(Argv& argv, MsgList& list);

}  // namespace zelk

#endif  // MAILSHELL_CORE_HISTORY_H_

#ifndef MAILSHELL_READING_PICK_H_
#define MAILSHELL_READING_PICK_H_

#include "mailshell/base/command.h"

/// The pick command: selects messages of the input list by a regular expression against
/// the whole text or one header, or by date; the selection replaces the list, and alone
/// on a line it is listed as summaries. The last compiled expression is kept for the
/// next pick that gives none.
namespace zelk {

int pick(Argv& argv, MsgList& list);

/// Forgets the kept expression (tests start from a fresh run).
void forget_pick_expression();

}  // namespace zelk

#endif  // MAILSHELL_READING_PICK_H_

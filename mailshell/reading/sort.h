#ifndef MAILSHELL_READING_SORT_H_
#define MAILSHELL_READING_SORT_H_

#include "mailshell/base/command.h"

/// The sort command: reorders the records of the message table by a list of keys;
/// the working copy is untouched, so the next update writes the folder in the new order.
/// The folder command runs it with the `sort` variable when the system mailbox opens.
namespace zelk {

/// Most key letters taken from the arguments; a status key may be appended after them.
inline constexpr size_t kMaxSortKeys = 15;

int sort(Argv& argv, MsgList& list);

}  // namespace zelk

#endif  // MAILSHELL_READING_SORT_H_

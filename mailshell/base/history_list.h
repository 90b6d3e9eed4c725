#ifndef MAILSHELL_BASE_HISTORY_LIST_H_
#define MAILSHELL_BASE_HISTORY_LIST_H_

#include <cstddef>
#include <string>

#include "mailshell/base/command.h"

/// The command lines typed at the prompt, numbered from 1 and kept oldest first. The
/// main loop adds each line; "!" references, the `history` command, the prompt's "!"
/// and the line editor's Up and Down keys read them.
namespace zelk {

/// Most entries kept, whatever the variable `history` asks for.
inline constexpr int kMaxHistorySize = 10000;
/// Longest entry, its words joined by blanks: the longest line the shell runs.
inline constexpr size_t kMaxHistoryLine = 511;

struct HistoryEntry {
  int number;
  Argv words;  // as split without expansion: quotes and backslashes kept
};

/// Adds `words` as the newest entry, then drops the oldest entries beyond the history
/// size (the variable `history`). A line longer than kMaxHistoryLine is not kept:
/// false, with a message.
bool add_history(const Argv& words);

/// Entries now kept; entry 0 is the oldest, history_count() - 1 the newest.
int history_count();
const HistoryEntry& history_entry(int i);
/// Entry i's words joined by blanks, as a line to edit again.
std::string history_line(int i);

/// The number of the newest entry; 0 before the first line.
int history_counter();
/// The most entries kept now: the variable `history`, within 1 and kMaxHistorySize.
int history_size();

/// Forgets every entry and starts counting again (tests).
void clear_history();

}  // namespace zelk

#endif  // MAILSHELL_BASE_HISTORY_LIST_H_

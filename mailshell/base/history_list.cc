/*
 * Keeps command lines in a deque, numbered from a counter that dropping old entries leaves alone,
 * so an entry's number stays fixed while its index shifts.
 */
#include "mailshell/base/history_list.h"

#include <algorithm>
#include <deque>

#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"

namespace zelk {

namespace {

std::deque<HistoryEntry> entries;
int counter = 0;

std::string joined(const Argv& words) {
  std::string s;
  for (const std::string& w : words) {
    if (!s.empty()) s += ' ';
    s += w;
  }
  return s;
}

}  // namespace

bool add_history(const Argv& words) {
  // Tested before the counter moves, so a refused line uses up no number.
  if (joined(words).size() > kMaxHistoryLine) {
    print("Line too long to keep in the history.\n");
    return false;
  }
  entries.push_back(HistoryEntry{++counter, words});
  // A lowered size trims the list only at the next add.
  const size_t keep = static_cast<size_t>(history_size());
  while (entries.size() > keep) entries.pop_front();
  return true;
}

int history_count() { return static_cast<int>(entries.size()); }

// A negative i converts to a huge index, so at() throws std::out_of_range.
const HistoryEntry& history_entry(int i) { return entries.at(static_cast<size_t>(i)); }

std::string history_line(int i) { return joined(history_entry(i).words); }

int history_counter() { return counter; }

int history_size() { return std::clamp(hist_size, 1, kMaxHistorySize); }

void clear_history() {
  entries.clear();
  counter = 0;
}

}  // namespace zelk

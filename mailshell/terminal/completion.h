#ifndef MAILSHELL_TERMINAL_COMPLETION_H_
#define MAILSHELL_TERMINAL_COMPLETION_H_

#include <cstddef>
#include <string>
#include <vector>

/// What the line editor shares with filename completion: the call made when the
/// complete or list character is typed (completion itself knows file names and lives
/// in folders/file_completion.h; start-up installs it), its bell and the column listing
/// of candidates.
namespace zelk {

struct CompletionHooks {
  /// Completes (or, with `list`, lists the candidates for) the last word of
  /// line[0, *count); may erase characters and push text to be read as typed.
  int (*complete_word)(std::string* line, size_t* count, bool list) = nullptr;
};
extern CompletionHooks completion_hooks;

/// Listing geometry: the line width, the most columns, the narrowest column (a name and
/// two blanks), and the widest entry that may share a line.
inline constexpr int kListWidth = 80;
inline constexpr int kListMaxColumns = 8;
inline constexpr int kListMinColumn = 10;
inline constexpr int kListWidestShared = 70;

/// Kind -1 always rings the bell (BEL on standard error); kind 0 unless quiet holds
/// the word "completion". Returns kind.
int ring_bell(int kind);

/// How far all names agree, from `start` on (the first start characters are taken as
/// common); 0 for no names or a negative start.
size_t common_prefix(const std::vector<std::string>& names, size_t count, long start);

/// Lists names[0, count) in columns down the rows, each with its first `skip`
/// characters left off; a name wider than kListWidestShared gets a line of its own.
/// 0, or -1 when there is nothing to list.
int print_columns(const std::vector<std::string>& names, size_t count, size_t skip);

}  // namespace zelk

#endif  // MAILSHELL_TERMINAL_COMPLETION_H_

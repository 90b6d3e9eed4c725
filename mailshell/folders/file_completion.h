#ifndef MAILSHELL_FOLDERS_FILE_COMPLETION_H_
#define MAILSHELL_FOLDERS_FILE_COMPLETION_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "mailshell/base/command.h"

/// Filename completion at the line editor: the last word of the line typed so far is
/// taken as the start of a file name ("+folder" and "~" names too) and completed as far
/// as the matching names agree, or the names are listed in columns. Start-up installs
/// complete_word as the editor's completion hook.
namespace zelk {

/// What completion asks of the layers above: the command prompt, and the word
/// splitter without expansion (for fignore).
struct FileCompletionHooks {
  void (*print_prompt)() = nullptr;
  std::optional<Argv> (*split_words)(const std::string& text, int* argc) = nullptr;
};
extern FileCompletionHooks file_completion_hooks;

/// line[0, *count) is the line typed so far. Returns 1 after an attempt, -1 (after the
/// bell) for an empty line. Erases the typed word as far as it differs from the
/// completion and pushes the rest as quoted macro text.
int complete_word(std::string* line, size_t* count, bool list);

/// Moves the names that fignore leaves out behind the others (each part sorted) and
/// returns how many are kept; every name is kept when all would go, or when there is
/// only one. -1 when fignore holds an unmatched quote.
int ignore_matches(std::vector<std::string>* names);

/// The partition itself: names whose last component matches a pattern go behind.
int partition_ignored(std::vector<std::string>* names, const std::vector<std::string>& patterns);

}  // namespace zelk

#endif  // MAILSHELL_FOLDERS_FILE_COMPLETION_H_

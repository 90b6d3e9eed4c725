#ifndef MAILSHELL_CORE_EXPAND_H_
#define MAILSHELL_CORE_EXPAND_H_

#include <optional>
#include <string>

#include "mailshell/base/command.h"

/// The text stages a command line passes before it runs: the normalising pass (run with
/// history substitution), the expansion pass (variables, "~") and the word splitter
/// mk_argv. Command dispatch, init files, completion and every Part that splits a value
/// into words use them.
namespace zelk {

/// Longest line (and longest expanded line) in characters.
inline constexpr size_t kMaxLineLen = 511;
/// Longest single word while splitting.
inline constexpr size_t kMaxWordLen = 510;
/// Most words in one vector.
inline constexpr int kMaxWords = 100;

/// A real command separator as mk_argv stores it while expanding: the character, a zero
/// and a one, so that a quoted ";" or "|" (stored as itself) is never taken for one.
inline std::string separator_word(char c) { return std::string{c, '\0', '\1'}; }
inline bool is_separator(const std::string& w) {
  return w.size() == 3 && w[1] == '\0' && w[2] == '\1' && (w[0] == ';' || w[0] == '|');
}

/// Splits `line` into words. With `expand` the line first goes through the expansion
/// pass, quotes are removed and real separators marked. *argc is the word count, or -1
/// after an unmatched quote (the vector is still returned; the line must not run).
/// Returns none for an empty line (*argc 0) and after an error (message printed).
std::optional<Argv> mk_argv(const std::string& line, int* argc, bool expand);

/// The expansion pass alone: variable references and "~" words; the text after an
/// unquoted ";" is copied as it is. Returns false after printing the error.
bool expand_line(const std::string& line, std::string* out);

/// True when `command` stood between backquotes in line text that was expanded: typed,
/// or from an init file, alias or macro. A backquote that arrived inside a value (a
/// header, a variable) is not run.
bool typed_backquote(const std::string& command);

/// Expands the variable reference that starts at line[start] (a "$"). On success *value
/// is its text and *end the position after it; on failure the message is printed.
bool expand_var(const std::string& line, size_t start, std::string* value, size_t* end);

/// The normalising pass with history substitution. `history` is the word source for
/// history references (an alias's own words; none for the newest history entry); *substituted
/// tells whether one took place. Returns false after printing the error.
bool normalize_line(const std::string& line, const Argv* history, std::string* out,
                    bool* substituted);


}  // namespace zelk

#endif  // MAILSHELL_CORE_EXPAND_H_

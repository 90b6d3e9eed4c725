#ifndef MAILSHELL_BASE_PATTERNS_H_
#define MAILSHELL_BASE_PATTERNS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// zelk's wildcard patterns: "*", "?", classes in brackets, brace groups of alternatives
/// and the backslash as quote. The matcher serves the quiet test at start-up, the "=~"
/// and "!~" conditions of init files and the fignore filter of completion; file-name
/// expansion (folders/file_patterns.h) builds on the same brace groups.
namespace zelk {

/// Longest text a pattern may be built into: an alternative with the text before and
/// after its group, or a path made while a directory is searched (the rest is the NUL).
inline constexpr size_t kPatternBufferSize = 512;
/// Most alternatives in one brace group.
inline constexpr size_t kMaxAlternatives = 255;
/// Most names one pattern's brace groups may expand to, so that successive groups
/// cannot multiply without end.
inline constexpr size_t kMaxBraceNames = 4096;

/// True when s holds one of the wildcard characters "?", "*", "[" and "{".
bool has_wildcards(std::string_view s);

/// True when the whole text matches the whole pattern. A pattern character equal to the
/// text character matches before its own meaning is looked at, so "*", "?", "[" and "{"
/// also match themselves; a "{" without its "}" matches only itself. A refused pattern
/// (longer than the buffer, alone or with an alternative in place of its group, or a
/// group of more than kMaxAlternatives) does not match, and *err (when given) says why;
/// *err is left alone otherwise.
bool match_pattern(std::string_view text, std::string_view pattern, std::string* err = nullptr);

/// The first brace group of a pattern, split at its top-level commas.
struct BraceGroup {
  std::string prefix;  // the text before the "{", backslash pairs as written
  std::vector<std::string> alternatives;
  std::string rest;  // the text after the closing "}"
};
enum class BraceSplit { kNone, kGroup, kRefused };
/// Finds the first group whose "{" has its "}" (a "{" without one is text of the
/// prefix). kNone leaves the whole pattern in g->prefix; kRefused sets *err.
BraceSplit split_brace_group(std::string_view pattern, BraceGroup* g, std::string* err);

/// Every brace group expanded, nested and successive alike, in the order written; a
/// pattern without groups is the only name. False (and *err) when refused.
bool expand_braces(std::string_view pattern, std::vector<std::string>* names, std::string* err);

}  // namespace zelk

#endif  // MAILSHELL_BASE_PATTERNS_H_

#ifndef MAILSHELL_READING_REGEXP_H_
#define MAILSHELL_READING_REGEXP_H_

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// zelk's own regular expressions, for pick's searches and the history search.
///
///   std::string err;
///   std::unique_ptr<Regexp> re = regexp_compile(pattern, &err);   // nullptr: err says why
///   if (re && regexp_match(re.get(), line, &err)) ... re->group_start[1] ...
///
/// Syntax: alternatives "|", pieces atom "*", "+", "?"; atoms "(...)" (groups 1 to 9),
/// ".", "^", "$", "[...]", "[^...]", a backslash and any character, or literal text.
/// Matching is case-sensitive and a newline is an ordinary character. A compiled pattern
/// is only read while matching except for its group positions, so one pattern serves
/// any number of texts, one at a time.
namespace zelk {

/// The program must stay below this many bytes.
inline constexpr size_t kRegexpMaxProgram = 32767;
/// Entry 0 (the whole match) and groups 1 to 9.
inline constexpr int kRegexpGroups = 10;
/// Choices and group passes the interpreter may hold at once (16 bytes each, on the
/// heap); beyond it a match fails with "out of space". A group repeated over a 1 MB
/// line takes about three a character.
inline constexpr size_t kRegexpMaxFrames = 4 << 20;
/// Interpreter steps one regexp_match may take before it gives up with
/// "too much backtracking", so that a pattern that backtracks without end on a long
/// line still ends.
inline constexpr long kRegexpMaxSteps = 50'000'000;
/// A group position that is not set.
inline constexpr std::ptrdiff_t kNoPos = -1;

/// A compiled pattern: hints that let a match skip most start positions, the node
/// program, and where the last successful match and its groups lay in its text.
struct Regexp {
  Regexp() = default;
  Regexp(const Regexp&) = delete;  // `required` points into this one's program
  Regexp& operator=(const Regexp&) = delete;

  /// Byte offsets into the text of the last match: entry 0 the whole match, then groups
  /// 1 to 9; kNoPos where a group took no part.
  std::array<std::ptrdiff_t, kRegexpGroups> group_start{};
  std::array<std::ptrdiff_t, kRegexpGroups> group_end{};
  /// When not 0: every match starts with this character.
  char first_char = 0;
  /// The pattern can only match at the start of the text.
  bool anchored = false;
  /// When not empty: literal text that every match contains (points into `program`).
  std::string_view required;
  /// The node program, beginning with the check byte.
  std::vector<unsigned char> program;
};

/// Compiles `pattern` (NUL-terminated). nullptr when it is invalid or memory runs out;
/// then *err (when given) holds the reason, e.g. "unmatched ()".
std::unique_ptr<Regexp> regexp_compile(const char* pattern, std::string* err);

/// True when `re` matches somewhere in `text`; the first start position that matches
/// wins and the group positions then describe that match. False for no match and for
/// a failure, which alone sets *err (when given) to the reason.
bool regexp_match(Regexp* re, std::string_view text, std::string* err);

/// The text of group n of the last match of `re` against `text`; empty when unset.
std::string_view regexp_group(const Regexp& re, int n, std::string_view text);

}  // namespace zelk

#endif  // MAILSHELL_READING_REGEXP_H_

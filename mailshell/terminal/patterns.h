#ifndef MAILSHELL_TERMINAL_PATTERNS_H_
#define MAILSHELL_TERMINAL_PATTERNS_H_

#include <string>

/// zelk's wildcard patterns: "*", "?", "[a-z]" classes (no negation), "{a,b}" groups and
/// "\\" as quote. Used by the "=~" and "!~" tests of init files.
namespace zelk {

/// True when the whole `text` matches the whole `pattern`.
bool match_pattern(const std::string& text, const std::string& pattern);

}  // namespace zelk

#endif  // MAILSHELL_TERMINAL_PATTERNS_H_

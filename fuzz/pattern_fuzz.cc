// Feeds arbitrary patterns to the wildcard matcher and the brace expansion. The first
// line of the input is the text, the rest the pattern.
#include <cstdint>
#include <string>
#include <vector>

#include "mailshell/base/patterns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nl = input.find('\n');
  std::string text = nl == std::string::npos ? "" : input.substr(0, nl);
  std::string pattern = nl == std::string::npos ? input : input.substr(nl + 1);

  std::string err;
  const bool matched = zelk::match_pattern(text, pattern, &err);
  // Without wildcards or quotes a pattern is plain text.
  if (pattern.size() < zelk::kPatternBufferSize && pattern.find_first_of("?*[{\\") == std::string::npos &&
      matched != (text == pattern))
    __builtin_trap();
  if (matched && !err.empty()) __builtin_trap();

  std::vector<std::string> names;
  err.clear();
  if (zelk::expand_braces(pattern, &names, &err)) {
    if (names.size() > zelk::kMaxBraceNames + zelk::kMaxAlternatives) __builtin_trap();
    for (const std::string& n : names)
      if (n.size() >= zelk::kPatternBufferSize && n != pattern) __builtin_trap();
  } else if (err.empty()) {
    __builtin_trap();
  }
  return 0;
}

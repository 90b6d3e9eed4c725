#include "mailshell/terminal/patterns.h"

#include <string_view>
#include <vector>

namespace zelk {

namespace {

bool match_from(std::string_view text, std::string_view pattern);

// A "{a,b}" group at the start of `pattern`: each alternative, joined with the rest of
// the pattern after the group, tried from the last to the first.
bool match_group(std::string_view text, std::string_view pattern) {
  std::vector<std::string> alternatives;
  std::string cur;
  int depth = 0;
  size_t k = 1;
  for (; k < pattern.size(); ++k) {
    const char c = pattern[k];
    if (c == '\\' && k + 1 < pattern.size()) {
      cur += c;
      cur += pattern[++k];
      continue;
    }
    if (c == '}' && depth == 0) {
      ++k;
      break;
    }
    if (c == ',' && depth == 0) {
      alternatives.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}') --depth;
    cur += c;
  }
  alternatives.push_back(std::move(cur));
  const std::string_view rest = pattern.substr(k);
  for (auto a = alternatives.rbegin(); a != alternatives.rend(); ++a)
    if (match_from(text, *a + std::string(rest))) return true;
  return false;
}

// A "[...]" class that starts after its "[" at pattern[*j] against the character c; on
// a match *j moves past the closing "]".
bool match_class(char c, std::string_view pattern, size_t* j) {
  size_t k = *j;
  if (k < pattern.size() && pattern[k] == ']') return false;
  auto element = [&](size_t* at) {
    if (pattern[*at] == '\\' && *at + 1 < pattern.size()) ++*at;
    return static_cast<signed char>(pattern[(*at)++]);
  };
  while (k < pattern.size() && pattern[k] != ']') {
    const signed char lo = element(&k);
    signed char hi = lo;
    if (k + 1 < pattern.size() && pattern[k] == '-') {
      ++k;
      if (pattern[k] == ']') return false;
      hi = element(&k);
    }
    if (static_cast<signed char>(c) < lo || static_cast<signed char>(c) > hi) continue;
    while (k < pattern.size() && pattern[k] != ']') k += pattern[k] == '\\' ? 2 : 1;
    if (k >= pattern.size()) return false;
    *j = k + 1;
    return true;
  }
  return false;
}

bool match_from(std::string_view text, std::string_view pattern) {
  size_t i = 0, j = 0;
  while (j < pattern.size()) {
    const char p = pattern[j];
    if (i >= text.size() && p != '{' && p != '*') break;
    if (p == '\\') {
      if (j + 1 >= pattern.size() || i >= text.size() || pattern[j + 1] != text[i]) return false;
      ++i;
      j += 2;
      continue;
    }
    // A wildcard character also stands for itself, before its own meaning.
    if (i < text.size() && p == text[i]) {
      ++i;
      ++j;
      continue;
    }
    ++j;
    switch (p) {
      case '*':
        if (j == pattern.size()) return true;
        for (; i < text.size(); ++i)
          if (match_from(text.substr(i), pattern.substr(j))) return true;
        return false;
      case '?':
        ++i;
        break;
      case '[':
        if (!match_class(text[i], pattern, &j)) return false;
        ++i;
        break;
      case '{':
        return match_group(text.substr(i), pattern.substr(j - 1));
      default:
        return false;
    }
  }
  while (j < pattern.size() && pattern[j] == '*') ++j;
  return i == text.size() && j == pattern.size();
}

}  // namespace

bool match_pattern(const std::string& text, const std::string& pattern) {
  return match_from(text, pattern);
}

}  // namespace zelk

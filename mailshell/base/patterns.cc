#include "mailshell/base/patterns.h"

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace zelk {

bool has_wildcards(std::string_view s) { return s.find_first_of("?*[{") != std::string_view::npos; }

namespace {

constexpr const char* kTooLong = "pattern too long";

std::string too_many_alternatives() {
  return "more than " + std::to_string(kMaxAlternatives) + " alternatives in a brace group";
}

// The group that opens at pattern[open]: false when its "}" never comes.
bool read_group(std::string_view pattern, size_t open, BraceGroup* g) {
  g->alternatives.clear();
  std::string cur;
  int depth = 0;
  for (size_t j = open + 1; j < pattern.size(); ++j) {
    char c = pattern[j];
    if (c == '\\' && j + 1 < pattern.size()) {
      cur += c;
      cur += pattern[++j];
      continue;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 0) {
        g->alternatives.push_back(std::move(cur));
        g->rest = pattern.substr(j + 1);
        return true;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      g->alternatives.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur += c;
  }
  return false;
}

}  // namespace

BraceSplit split_brace_group(std::string_view pattern, BraceGroup* g, std::string* err) {
  g->prefix.clear();
  g->alternatives.clear();
  g->rest.clear();
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      g->prefix += c;
      g->prefix += pattern[++i];
      continue;
    }
    if (c == '{' && read_group(pattern, i, g)) {
      if (g->alternatives.size() > kMaxAlternatives) {
        if (err) *err = too_many_alternatives();
        return BraceSplit::kRefused;
      }
      return BraceSplit::kGroup;
    }
    g->prefix += c;
  }
  g->alternatives.clear();
  return BraceSplit::kNone;
}

bool expand_braces(std::string_view pattern, std::vector<std::string>* names, std::string* err) {
  BraceGroup g;
  switch (split_brace_group(pattern, &g, err)) {
    case BraceSplit::kRefused:
      return false;
    case BraceSplit::kNone:
      if (!pattern.empty()) names->emplace_back(pattern);
      return true;
    case BraceSplit::kGroup:
      break;
  }
  for (const std::string& alt : g.alternatives) {
    std::string joined = g.prefix + alt + g.rest;
    if (joined.size() >= kPatternBufferSize) {
      if (err) *err = kTooLong;
      return false;
    }
    // The rest may hold further groups, and the alternative nested ones.
    if (!expand_braces(joined, names, err)) return false;
    if (names->size() > kMaxBraceNames) {
      if (err) *err = "more than " + std::to_string(kMaxBraceNames) + " names in brace groups";
      return false;
    }
  }
  return true;
}

namespace {

// One match of a text against a pattern. Patterns made by joining an alternative with
// the rest of its pattern are kept once each, so that a failure already seen at a
// (pattern, position, text position) is not tried again: a row of stars would
// otherwise take time exponential in their number.
struct Matcher {
  std::string_view text;
  std::deque<std::string> patterns;
  std::unordered_map<std::string_view, uint32_t> ids;
  struct Place {
    uint32_t id;
    size_t p, t;
    bool operator==(const Place&) const = default;
  };
  struct PlaceHash {
    size_t operator()(const Place& k) const {
      return std::hash<uint64_t>()((uint64_t{k.id} << 40) ^ (uint64_t{k.p} << 20) ^ k.t);
    }
  };
  std::unordered_set<Place, PlaceHash> failed;
  std::string refusal;

  uint32_t intern(std::string p) {
    auto it = ids.find(p);
    if (it != ids.end()) return it->second;
    patterns.push_back(std::move(p));
    uint32_t id = static_cast<uint32_t>(patterns.size() - 1);
    ids.emplace(patterns.back(), id);
    return id;
  }

  bool match(uint32_t id, size_t p, size_t t);
  bool match_class(const std::string& pat, size_t* p, size_t t);
  bool match_group(uint32_t id, size_t p, size_t t);
};

// A class from just after its "["; on a match *p is after the "]".
bool Matcher::match_class(const std::string& pat, size_t* p, size_t t) {
  const auto tc = static_cast<signed char>(text[t]);
  size_t i = *p;
  if (i < pat.size() && pat[i] == ']') return false;
  bool hit = false;
  while (!hit && i < pat.size() && pat[i] != ']') {
    if (pat[i] == '\\' && ++i == pat.size()) return false;
    const auto lo = static_cast<signed char>(pat[i++]);
    if (i < pat.size() && pat[i] == '-' && i + 1 < pat.size()) {
      ++i;
      if (pat[i] == ']') return false;
      if (pat[i] == '\\' && ++i == pat.size()) return false;
      const auto hi = static_cast<signed char>(pat[i++]);
      hit = lo <= tc && tc <= hi;
    } else {
      hit = lo == tc;
    }
  }
  if (!hit) return false;
  while (i < pat.size() && pat[i] != ']') i += pat[i] == '\\' ? 2 : 1;
  if (i >= pat.size()) return false;
  *p = i + 1;
  return true;
}

// The group that starts at pattern[p]: its alternatives, each with the rest, from the
// last to the first.
bool Matcher::match_group(uint32_t id, size_t p, size_t t) {
  BraceGroup g;
  std::string pat = patterns[id].substr(p);
  BraceSplit s = split_brace_group(pat, &g, &refusal);
  if (s != BraceSplit::kGroup) return false;
  // The "{" did not match the text character itself, and a prefix begins with it.
  if (!g.prefix.empty()) return false;
  for (size_t k = g.alternatives.size(); k-- > 0;) {
    std::string joined = g.alternatives[k] + g.rest;
    if (joined.size() >= kPatternBufferSize) {
      refusal = kTooLong;
      return false;
    }
    if (match(intern(std::move(joined)), 0, t)) return true;
    if (!refusal.empty()) return false;
  }
  return false;
}

bool Matcher::match(uint32_t id, size_t p, size_t t) {
  if (!refusal.empty()) return false;
  const Place k{id, p, t};
  if (failed.count(k)) return false;
  const std::string& pat = patterns[id];
  const size_t n = text.size();
  bool ok = true;
  while (ok && p < pat.size()) {
    const char pc = pat[p];
    if (t == n && pc != '{' && pc != '*') break;
    if (pc == '\\') {
      ok = p + 1 < pat.size() && t < n && pat[p + 1] == text[t];
      p += 2;
      ++t;
      continue;
    }
    if (t < n && pc == text[t]) {
      ++p;
      ++t;
      continue;
    }
    ++p;
    switch (pc) {
      case '*': {
        // Each star of a row counts: one that is followed by more pattern needs a text
        // character, so "a**" does not match "a" while "a*" does.
        if (p == pat.size()) return true;
        for (size_t i = t; i < n; ++i)
          if (match(id, p, i)) return true;
        ok = false;
        break;
      }
      case '?':
        ++t;
        break;
      case '[':
        ok = match_class(pat, &p, t);
        ++t;
        break;
      case '{':
        if (match_group(id, p - 1, t)) return true;
        ok = false;
        break;
      default:
        ok = false;
    }
  }
  if (ok) {
    while (p < pat.size() && pat[p] == '*') ++p;
    if (p == pat.size() && t == n) return true;
  }
  failed.insert(k);
  return false;
}

}  // namespace

bool match_pattern(std::string_view text, std::string_view pattern, std::string* err) {
  // Every star and group is a level of recursion: the buffer's size bounds them.
  if (pattern.size() >= kPatternBufferSize) {
    if (err) *err = kTooLong;
    return false;
  }
  Matcher m;
  m.text = text;
  bool r = m.match(m.intern(std::string(pattern)), 0, 0);
  if (!m.refusal.empty()) {
    if (err) *err = m.refusal;
    return false;
  }
  return r;
}

}  // namespace zelk

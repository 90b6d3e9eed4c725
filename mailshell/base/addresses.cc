#include "mailshell/base/addresses.h"

#include <algorithm>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"

namespace zelk {

std::vector<std::string> alternates;

namespace {

constexpr size_t npos = std::string_view::npos;

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

void malformed(const char* what, std::string_view text) {
  print("Warning! Malformed %s: \"%s\"\n", what, visible(text).c_str());
}

}  // namespace

size_t skip_group(std::string_view s, size_t q) {
  if (s[q] == '"') {
    for (size_t i = q + 1; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      else if (s[i] == '"') return i + 1;
    }
    return npos;
  }
  int depth = 0;
  for (size_t i = q; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    else if (s[i] == '(') ++depth;
    else if (s[i] == ')' && --depth == 0) return i + 1;
  }
  return npos;
}

namespace {

// The angle form: the name before "<", the bare address inside, and text after ">" up to
// the next comma or "<" outside parentheses added to the name.
size_t parse_angle(std::string_view s, size_t start, size_t lt, std::string* name, std::string* addr) {
  size_t gt = s.find('>', lt);
  if (gt == npos) {
    malformed("address", s.substr(start));
    return npos;
  }
  std::string n = std::string(s.substr(start, lt - start));
  std::string a = trimmed(s.substr(lt + 1, gt - lt - 1));
  size_t q = gt + 1;
  int depth = 0;
  for (; q < s.size(); ++q) {
    char c = s[q];
    if (c == '(') ++depth;
    else if (c == ')') {
      if (--depth < 0) break;
    } else if (depth == 0 && (c == ',' || c == '<')) {
      break;
    }
  }
  if (depth != 0) {
    malformed("name", s.substr(start));
    return npos;
  }
  std::string after = trimmed(s.substr(gt + 1, q - gt - 1));
  n = trimmed(n);
  if (!after.empty()) n += n.empty() ? after : " " + after;
  if (name) *name = n;
  if (addr) *addr = a;
  return q;
}

// The end of the word at s[p], quoted strings included: at a blank, comma, "(" or "<"
// outside quotes; npos when a quote never closes.
size_t quoted_word_end(std::string_view s, size_t p) {
  while (p < s.size() && !is_space(s[p]) && s[p] != ',' && s[p] != '(' && s[p] != '<') {
    if (s[p] == '"') {
      p = skip_group(s, p);
      if (p == npos) return npos;
    } else {
      ++p;
    }
  }
  return p;
}

std::string reversed(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

// Does the reversed path end (read forwards) with the alternate at a host boundary?
bool path_matches(const std::string& rpath, const std::string& alt) {
  if (rpath.size() < alt.size()) return false;
  for (size_t i = 0; i < alt.size(); ++i)
    if (lower(rpath[i]) != lower(alt[i])) return false;
  return rpath.size() == alt.size() || rpath[alt.size()] == '!';
}

bool is_me(const std::string& bare) {
  if (bare == login_name) return true;
  std::string rpath = reversed(bang_path(bare));
  for (const std::string& alt : alternates)
    if (path_matches(rpath, alt == "*" ? reversed(login_name) : alt)) return true;
  for (const std::string& host : host_names)
    if (path_matches(rpath, reversed(host + "!" + login_name))) return true;
  return false;
}

}  // namespace

size_t parse_address(std::string_view s, size_t pos, std::string* name, std::string* addr) {
  if (name) name->clear();
  if (addr) addr->clear();
  while (pos < s.size() && is_space(s[pos])) ++pos;
  if (pos >= s.size()) return npos;
  size_t start = pos;
  if (s[pos] == '|') {
    // A pipe recipient is a command line: its blanks separate the command's words. One
    // with an angle address behind it is a display name, as mail from outside has it.
    size_t e = std::min(s.find(',', pos), s.size());
    if (s.substr(pos, e - pos).find('<') == npos) {
      if (addr) *addr = trimmed(s.substr(pos, e - pos));
      return e;
    }
  }
  size_t sp = s.find_first_of(",(<\"", pos);
  if (sp == npos) {
    size_t e = pos;
    while (e < s.size() && !is_blank(s[e])) ++e;
    if (addr) *addr = trimmed(s.substr(pos, e - pos));
    return e;
  }
  if (s[sp] == ',') {
    size_t e = pos;
    while (e < sp && !is_blank(s[e])) ++e;
    if (addr) *addr = std::string(s.substr(pos, e - pos));
    return e < sp ? e : sp;
  }
  if (s[sp] == '<') return parse_angle(s, start, sp, name, addr);

  // A quoted local part ("a b"@x, host!"a b", or a quoted word standing alone) is the
  // address itself, not a name: without this "a b"@x would be delivered to "@x".
  if (s[sp] == '"' && (sp == pos || !is_blank(s[sp - 1]))) {
    size_t e = quoted_word_end(s, pos);
    if (e == npos) {
      malformed("address", s.substr(start));
      return npos;
    }
    size_t after = e;
    while (after < s.size() && is_blank(s[after])) ++after;
    // A quoted string by itself before another word is a name ("Joe Smith" joe@x); glued
    // to more of its word it is an address, unless a display name's "<" follows.
    bool single = sp == pos && e == skip_group(s, sp);
    bool at_end = after == s.size();
    if (single ? at_end || s[after] == ',' || s[after] == '(' : at_end || s[after] != '<') {
      if (addr) *addr = std::string(s.substr(pos, e - pos));
      // Comments after the address belong to it, however many.
      size_t q = after, end = e;
      while (q < s.size() && s[q] == '(') {
        end = skip_group(s, q);
        if (end == npos) {
          malformed("address", s.substr(start));
          return npos;
        }
        q = end;
        while (q < s.size() && is_blank(s[q])) ++q;
      }
      if (name && end > e) *name = trimmed(s.substr(after, end - after));
      return end;
    }
  }

  // A parenthesised comment or a quoted name, with the address before it, after it, or
  // in angle brackets behind it.
  std::string bare = trimmed(s.substr(pos, sp - pos));
  size_t q = sp;
  while (q < s.size() && (s[q] == '(' || s[q] == '"' || is_space(s[q]))) {
    if (is_space(s[q])) {
      ++q;
      continue;
    }
    size_t e = skip_group(s, q);
    if (e == npos) {
      malformed("address", s.substr(start));
      return npos;
    }
    q = e;
  }
  size_t comma = s.find(',', q);
  size_t lt = s.find('<', q);
  if (lt != npos && (comma == npos || lt < comma)) return parse_angle(s, start, lt, name, addr);
  std::string n = trimmed(s.substr(sp, q - sp));
  // A quoted name followed by the address itself: "Joe Smith" joe@host.
  if (bare.empty() && q < s.size() && s[q] != ',') {
    size_t e = q;
    while (e < s.size() && !is_blank(s[e]) && s[e] != ',') ++e;
    bare = std::string(s.substr(q, e - q));
    q = e;
  }
  if (name) *name = n;
  if (addr) *addr = bare;
  return q;
}

// A quoted local part at the start of an address is one opaque piece: an at sign, "!",
// "%" or "<" inside it separates nothing. Its end, or 0 when there is none.
size_t opaque_prefix(std::string_view a) {
  if (a.empty() || a[0] != '"') return 0;
  size_t e = skip_group(a, 0);
  return e == npos ? a.size() : e;
}

std::string bang_path(std::string_view a) {
  while (!a.empty() && is_space(a.front())) a.remove_prefix(1);
  size_t lt = a.find('<', opaque_prefix(a));
  if (lt != npos) {
    size_t gt = a.find('>', lt);
    if (gt == npos) return "";
    a = a.substr(lt + 1, gt - lt - 1);
  }
  while (!a.empty() && is_space(a.front())) a.remove_prefix(1);
  while (!a.empty() && is_space(a.back())) a.remove_suffix(1);
  if (!a.empty() && a[0] == '@') {
    size_t sep = a.find_first_of(",:", 1);
    if (sep == npos) return std::string(a.substr(1)) + "!";
    return std::string(a.substr(1, sep - 1)) + "!" + bang_path(a.substr(sep + 1));
  }
  size_t from = opaque_prefix(a);
  size_t at = a.rfind('@');
  if (at != npos && at > 0 && at >= from)
    return std::string(a.substr(at + 1)) + "!" + bang_path(a.substr(0, at));
  size_t bang = a.find('!', from);
  if (bang != npos) return std::string(a.substr(0, bang + 1)) + bang_path(a.substr(bang + 1));
  size_t pct = a.rfind('%');
  if (pct != npos && pct >= from) {
    std::string s(a);
    s[pct] = '@';
    return bang_path(s);
  }
  return std::string(a);
}

std::string join_address_words(const std::vector<std::string>& words, size_t from) {
  std::string s;
  for (size_t i = from; i < words.size(); ++i) {
    if (!s.empty()) s += words[i][0] == '|' || words[i - 1][0] == '|' ? ", " : " ";
    s += words[i];
  }
  return s;
}

std::vector<AddressEntry> split_addrs(std::string_view list) {
  std::vector<AddressEntry> out;
  size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && (list[pos] == ',' || is_space(list[pos]))) ++pos;
    if (pos >= list.size()) break;
    AddressEntry a;
    size_t end = parse_address(list, pos, &a.name, &a.bare);
    if (end == npos) break;
    if (end <= pos) end = pos + 1;  // never stand still on a stray character
    a.text = trimmed(list.substr(pos, end - pos));
    while (!a.text.empty() && a.text.back() == ',') a.text.pop_back();
    out.push_back(std::move(a));
    pos = end;
  }
  return out;
}

std::string join_addrs(const std::vector<AddressEntry>& addrs) {
  std::string out;
  for (const AddressEntry& a : addrs) {
    if (a.text.empty()) continue;
    if (!out.empty()) out += ", ";
    out += a.text;
  }
  return out;
}

std::string normalize_addrs(std::string_view list, std::string* lost) {
  std::vector<AddressEntry> addrs = split_addrs(list);
  std::string out, dropped;
  for (const AddressEntry& a : addrs) {
    if (a.text.empty()) continue;
    if (!dropped.empty() || out.size() + (out.empty() ? 0 : 2) + a.text.size() >= kNormalizedRoom) {
      dropped += dropped.empty() ? a.text : ", " + a.text;
      continue;
    }
    if (!out.empty()) out += ", ";
    out += a.text;
  }
  if (lost) *lost = dropped;
  else if (!dropped.empty()) report_lost(dropped);
  return out;
}

void report_lost(const std::string& lost) {
  print("Warning: address list truncated!\n");
  print("Lost addresses: %s\n", visible(lost).c_str());
}

int alts(Argv& argv, MsgList&) {
  if (argv.size() > 1 && argv[1] == "-?") {
    return command_help("alts");
  }
  if (argv.size() > 1) {
    alternates.clear();
    for (size_t i = 1; i < argv.size(); ++i) {
      const std::string& w = argv[i];
      if (w == "*") alternates.push_back(w);
      // Stored as a bang path, as the addresses it is compared with are: "!me@host" too.
      else if (w[0] == '!') alternates.push_back(reversed(bang_path(std::string_view(w).substr(1))));
      else alternates.push_back(reversed(w + "!" + login_name));
    }
    return 0;
  }
  if (alternates.empty()) return 0;
  print("%s\n", alternates_listing().c_str());
  return 0;
}

std::string alternates_listing() {
  std::string out;
  std::string tail = "!" + login_name;
  for (const std::string& alt : alternates) {
    std::string path = alt == "*" ? alt : reversed(alt);
    bool own_host = alt != "*" && path.size() > tail.size() &&
                    std::equal(tail.begin(), tail.end(), path.end() - static_cast<long>(tail.size()),
                               [](char a, char b) { return lower(a) == lower(b); });
    if (alt == "*") out += alt;
    else if (own_host) out += path.substr(0, path.size() - tail.size());
    else out += "!" + path;
    out += ' ';
  }
  return out;
}

std::string take_me_off(std::string_view list) {
  if (debug >= 1) print("take_me_off()\n");
  std::vector<AddressEntry> kept;
  for (AddressEntry& a : split_addrs(list)) {
    if (is_me(a.bare)) {
      if (debug >= 1) print("\t%s\n", bang_path(a.bare).c_str());
      continue;
    }
    kept.push_back(std::move(a));
  }
  return join_addrs(kept);
}

}  // namespace zelk

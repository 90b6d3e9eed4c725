#include <algorithm>
#include <cctype>

#include "mailshell/base/addresses.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"

// The operations on whole lists that sending and replying use: alias expansion,
// duplicates, routing, wrapping, and making addresses from a message harmless.
namespace zelk {
namespace {

inline char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

bool is_local_host(std::string_view host) {
  return std::any_of(host_names.begin(), host_names.end(), [&](const std::string& h) { return same_text(h, host); });
}

bool is_known_host(std::string_view host) {
  return std::any_of(known_hosts.begin(), known_hosts.end(), [&](const std::string& h) { return same_text(h, host); });
}

// A host with a "." that does not start ".uucp" belongs to a domain, not to the UUCP map.
bool is_domain_host(std::string_view host) {
  size_t dot = host.find('.');
  return dot != std::string_view::npos && !same_text(host.substr(dot), ".uucp");
}

bool starts_file_or_option(std::string_view s) {
  if (s.empty()) return false;
  if (std::string_view("|/~+\\-").find(s[0]) != std::string_view::npos) return true;
  return s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool atom_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-/=?^_`{|}~.").find(c) != std::string_view::npos;
}

// Brackets and colons for address literals (user@[10.0.0.1]); none can start a path.
bool domain_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view(".-_[]:").find(c) != std::string_view::npos;
}

std::string quoted(std::string_view s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// A well-formed quoted string and nothing else.
bool is_quoted_string(std::string_view s) { return !s.empty() && s[0] == '"' && skip_group(s, 0) == s.size(); }

// Whether the local part is atoms and well-formed quoted strings (host!"a b" too), and
// does not start like a file, folder, command or option.
bool plain_local(std::string_view local) {
  if (local.empty() || starts_file_or_option(local)) return false;
  for (size_t i = 0; i < local.size();) {
    if (local[i] == '"') {
      size_t e = skip_group(local, i);
      if (e == std::string_view::npos) return false;
      i = e;
    } else if (atom_char(local[i])) {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// The last at sign outside quoted strings; npos when there is none.
size_t domain_at(std::string_view a) {
  size_t at = std::string_view::npos;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == '"') {
      size_t e = skip_group(a, i);
      if (e == std::string_view::npos) return std::string_view::npos;
      i = e - 1;
    } else if (a[i] == '@') {
      at = i;
    }
  }
  return at;
}

std::string inert_bare(const std::string& bare) {
  std::string_view all = bare, local = bare, domain;
  size_t at = domain_at(all);
  if (at != std::string_view::npos && at > 0) {
    local = all.substr(0, at);
    domain = all.substr(at + 1);
    if (domain.empty() || !std::all_of(domain.begin(), domain.end(), domain_char)) return quoted(bare);
  }
  if (plain_local(local)) return bare;
  return quoted(local) + (domain.empty() ? "" : "@" + std::string(domain));
}

bool plain_name(std::string_view name) {
  if (name.empty() || !std::isalnum(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view(" .'_-").find(c) != std::string_view::npos;
  });
}

// Encoded words ("=?charset?Q?text?=") separated by blanks: readers decode them only
// outside quotes, and they hold nothing a list would split at.
bool encoded_phrase(std::string_view name) {
  if (name.empty()) return false;
  size_t i = 0;
  while (i < name.size()) {
    size_t end = name.find(' ', i);
    if (end == std::string_view::npos) end = name.size();
    std::string_view w = name.substr(i, end - i);
    if (w.size() < 8 || w.substr(0, 2) != "=?" || w.substr(w.size() - 2) != "?=") return false;
    if (std::count(w.begin(), w.end(), '?') != 4) return false;
    for (char c : w)
      if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) > '~' ||
          std::string_view("\"(),:;<>@[\\]").find(c) != std::string_view::npos)
        return false;
    i = end + 1;
  }
  return true;
}

// One or more parenthesised comments and blanks between them, without quotes.
bool comments_only(std::string_view name) {
  if (name.empty() || name.find_first_of("\"\\") != std::string_view::npos) return false;
  size_t i = 0;
  while (i < name.size()) {
    if (name[i] == ' ' || name[i] == '\t') {
      ++i;
      continue;
    }
    if (name[i] != '(') return false;
    i = skip_group(name, i);
    if (i == std::string_view::npos) return false;
  }
  return true;
}

// An address with its name in a form the parser reads back as the same two parts: a
// comment only without quotes in it (they would pair up with others), and angle
// brackets only around an address without ">" (the first one ends them, quoted or not).
std::string named(const std::string& bare, const std::string& name) {
  if (comments_only(name)) return bare + " " + name;
  if (name.empty() || bare.find('>') != std::string::npos) return bare;
  if (plain_name(name) || is_quoted_string(name) || encoded_phrase(name)) return name + " <" + bare + ">";
  return quoted(name) + " <" + bare + ">";
}

struct Expansion {
  std::string result;
  int depth = 0;
};

// One level of the expansion: `top` looks aliases up by bare address, deeper levels
// (alias values) by the whole address text.
bool expand_level(std::string_view list, bool top, Expansion& x) {
  if (++x.depth >= kMaxAliasDepth) {
    print("alias references too many addresses!\n");
    return false;
  }
  for (const AddressEntry& a : split_addrs(list)) {
    const std::string& key = top ? a.bare : a.text;
    const VarNode* alias = alias_list.find(key);
    if (alias && alias->value && !alias->value->empty()) {
      if (!expand_level(*alias->value, false, x)) return false;
      continue;
    }
    if (x.result.size() + a.text.size() + 2 > kMaxExpansion) {
      print("address length too long.\n");
      return false;
    }
    x.result += a.text + ", ";
  }
  --x.depth;
  return true;
}

// The path of one address after optimize_route's walk, from `hosts` (farthest first)
// and the user.
std::string shortened_path(const std::vector<std::string>& hosts, const std::string& user,
                           const std::optional<std::string>& domain) {
  std::vector<std::string> kept;
  bool domain_end = false;
  for (size_t i = hosts.size(); i-- > 0;) {
    const std::string& host = hosts[i];
    bool is_domain = domain && !domain_end && is_domain_host(host);
    if (is_local_host(host)) {
      domain_end = false;
      break;
    }
    auto loop = std::find_if(kept.begin(), kept.end(), [&](const std::string& h) { return same_text(h, host); });
    if (loop != kept.end()) kept.erase(loop, kept.end());
    kept.push_back(host);
    if (is_domain) {
      domain_end = true;
      break;
    }
    if (is_known_host(host)) break;
  }
  std::string path;
  if (domain_end && !domain->empty()) path = *domain + "!";
  for (auto h = kept.rbegin(); h != kept.rend(); ++h) path += *h + "!";
  return path + user;
}

// The address rewritten along its shortened path, or as written when that changes nothing.
std::string optimized(const AddressEntry& a, const std::optional<std::string>& route,
                      const std::optional<std::string>& domain) {
  std::string own = bang_path(a.bare);
  std::string path = (route && !route->empty() ? *route + "!" : "") + own;
  size_t last = path.rfind('!');
  if (last == std::string::npos) return a.text;
  std::vector<std::string> hosts;
  size_t b = 0;
  while (b < last) {
    size_t e = path.find('!', b);
    if (e > b) hosts.push_back(path.substr(b, e - b));
    b = e + 1;
  }
  std::string user = path.substr(last + 1);
  if (user.empty()) return a.text;
  std::string shorter = shortened_path(hosts, user, domain);
  if (shorter == own) return a.text;
  if (a.name.empty()) return shorter;
  std::string_view name = a.name;
  if (name.size() >= 2 && name.front() == '(' && name.back() == ')') name = name.substr(1, name.size() - 2);
  if (name.find_first_of("()\"\\") == std::string_view::npos) return shorter + " (" + std::string(name) + ")";
  return named(shorter, a.name);
}

}  // namespace

std::string strip_addrs(std::string_view list) {
  std::string out;
  for (const AddressEntry& a : split_addrs(list)) {
    if (a.bare.empty()) continue;
    if (!out.empty()) out += ", ";
    out += a.bare;
  }
  return out;
}

std::optional<std::string> expand_aliases(std::string_view list) {
  if (alias_list.empty()) return std::string(list);
  if (list.find_first_not_of(" \t,") == std::string_view::npos) return std::nullopt;
  Expansion x;
  if (!expand_level(list, true, x)) return std::nullopt;
  if (x.result.size() >= 2) x.result.resize(x.result.size() - 2);
  return x.result;
}

void rm_redundant_addrs(std::string& to, std::string& cc) {
  if (debug >= 1) print("rm_redundant_addrs()\n");
  constexpr size_t kMaxSeen = 256;
  std::vector<std::string> seen;
  auto known = [&](const std::string& path) {
    return std::any_of(seen.begin(), seen.end(), [&](const std::string& s) { return same_text(s, path); });
  };
  // Every To address is remembered (up to kMaxSeen); of Cc only the first, when To was empty.
  auto without_known = [&](std::string& list, bool is_to) {
    std::vector<AddressEntry> kept;
    for (AddressEntry& a : split_addrs(list)) {
      std::string path = bang_path(a.bare);
      if (known(path)) {
        if (debug >= 1) print("\t%s\n", path.c_str());
        continue;
      }
      if (is_to ? seen.size() < kMaxSeen : seen.empty()) seen.push_back(path);
      kept.push_back(std::move(a));
    }
    list = join_addrs(kept);
  };
  without_known(to, true);
  without_known(cc, false);
}

void optimize_route(std::string& list, size_t limit, const std::optional<std::string>& route) {
  std::optional<std::string> domain = get_variable("domain_route");
  std::vector<AddressEntry> addrs = split_addrs(list);
  std::string out;
  for (size_t i = 0; i < addrs.size(); ++i) {
    std::string next = optimized(addrs[i], route, domain);
    if (out.size() + (out.empty() ? 0 : 2) + next.size() >= limit) {
      for (size_t k = i + 1; k < addrs.size(); ++k) next += ", " + addrs[k].text;
      report_lost(next);
      break;
    }
    if (!out.empty()) out += ", ";
    out += next;
  }
  list = out;
}

void route_addresses(std::string& to, std::string& cc, const std::optional<std::string>& route) {
  if (debug >= 1) print("route_addresses()\n");
  if (!route) return;
  if (!route->empty()) {
    optimize_route(to, kMaxExpansion, route);
    optimize_route(cc, kMaxExpansion, route);
    return;
  }
  std::vector<AddressEntry> addrs = split_addrs(to);
  if (addrs.empty()) {
    optimize_route(cc, kMaxExpansion, std::nullopt);
    return;
  }
  std::string first = addrs[0].text;
  optimize_route(first, kMaxExpansion, std::nullopt);
  std::vector<AddressEntry> rest(addrs.begin() + 1, addrs.end());
  if (rest.empty() && cc.empty()) {
    to = first;
    return;
  }
  std::vector<AddressEntry> routed_first = split_addrs(first);
  std::string path = routed_first.empty() ? "" : bang_path(routed_first[0].bare);
  size_t last = path.rfind('!');
  std::string via = last == std::string::npos ? "" : path.substr(0, last);
  if (debug >= 1) print("Routing thru \"%s\"\n", via.c_str());
  std::string tail = join_addrs(rest);
  if (!tail.empty()) {
    optimize_route(tail, kMaxExpansion > first.size() + 2 ? kMaxExpansion - first.size() - 2 : 0, via);
  }
  to = tail.empty() ? first : first + ", " + tail;
  optimize_route(cc, kMaxExpansion, via);
}

std::string wrap_list(std::string_view list, int width) {
  std::string out;
  size_t line = 0;
  for (const AddressEntry& a : split_addrs(list)) {
    if (a.text.empty()) continue;
    if (!out.empty()) {
      if (static_cast<int>(line + a.text.size() + 8) >= width) {
        out += ",\n\t";
        line = 0;
      } else {
        out += ", ";
        line += 2;
      }
    }
    out += a.text;
    line += a.text.size();
  }
  return out;
}

std::string inert_addrs(std::string_view list) {
  std::string clean(list);
  // A line break inside an address would start a header of its own in the letter.
  for (char& c : clean)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  std::vector<AddressEntry> addrs = split_addrs(clean);
  for (AddressEntry& a : addrs) {
    if (a.bare.empty()) {
      a.text.clear();
      continue;
    }
    a.text = named(inert_bare(a.bare), a.name);
  }
  return join_addrs(addrs);
}

}  // namespace zelk

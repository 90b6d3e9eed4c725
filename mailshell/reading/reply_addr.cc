#include "mailshell/reading/reply_addr.h"

#include <cstring>
#include <string_view>

#include "mailshell/base/addresses.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/msg_access.h"

namespace zelk {
namespace {

enum class Source { kHeader, kReturnPath, kSeparator };

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The sender word of message n's separator line as a plain address; "" without one.
std::string separator_sender(int n) {
  char line[257];
  if (!seek_msg(n, line, sizeof line)) return "";
  if (std::strncmp(line, "From ", 5) != 0) return "";
  const char* p = line + 5;
  while (is_blank(*p)) ++p;
  const char* e = p;
  while (*e && !is_blank(*e) && *e != '\n' && *e != '\r') ++e;
  std::string word(p, e);
  std::string before = word;
  while (!word.empty() && (word.front() == '"' || word.front() == '<')) word.erase(0, 1);
  while (!word.empty() && (word.back() == '"' || word.back() == '>')) word.pop_back();
  // A source route (@hop,@hop:user@host) is dropped: the final address alone is what a
  // reply can be delivered to from here.
  if (!word.empty() && word[0] == '@') {
    size_t colon = word.find(':');
    if (colon != std::string::npos) word.erase(0, colon + 1);
  }
  if (debug > 1 && word != before) print("Converting \"%s\" to \"%s\"\n", before.c_str(), word.c_str());
  return word;
}

std::string header(int n, const char* name) {
  const char* v = find_header(n, name);
  return v ? v : "";
}

bool has_header(int n, const char* name) { return find_header(n, name) != nullptr; }

std::string angle_form(const std::string& name, const std::string& bare) {
  size_t special = name.find_first_of("(<,\"");
  bool quote = special != std::string::npos && (name[special] == ',' || name[special] == '<');
  return (quote ? "\"" + name + "\"" : name) + " <" + bare + ">";
}

// The text a reply address is made from, and where it came from.
struct Sender {
  std::string text;
  Source src = Source::kHeader;
  bool use_separator = false;
};

// Step 1: the first header of reply_to_hdr that the message has; "from_" (or an empty
// value) names the separator line. False when the variable names nothing found.
bool from_reply_to_hdr(int n, Sender& s) {
  auto rth = get_variable("reply_to_hdr");
  if (!rth) return false;
  if (rth->empty()) {
    s.use_separator = true;
    return true;
  }
  std::string words;
  for (char c : *rth) words += lower(c);
  size_t pos = 0;
  while (pos < words.size()) {
    size_t b = words.find_first_not_of(" \t,:", pos);
    if (b == std::string::npos) break;
    size_t e = words.find_first_of(" \t,:", b);
    if (e == std::string::npos) e = words.size();
    std::string word = words.substr(b, e - b);
    pos = e;
    if (word == "from_") {
      s.use_separator = true;
      return true;
    }
    if (has_header(n, word.c_str())) {
      s.text = header(n, word.c_str());
      s.src = word == "return-path" ? Source::kReturnPath : Source::kHeader;
      return true;
    }
  }
  print("Warning: message contains no `reply_to_hdr' headers.\n");
  return false;
}

// Steps 1-3: who the message says it is from. False when not even the separator line
// names a sender.
bool choose_sender(int n, Sender& s) {
  if (!from_reply_to_hdr(n, s)) {
    s.use_separator = true;
    for (const char* name : {"reply-to", "from", "return-path"}) {
      if (!has_header(n, name)) continue;
      s.text = header(n, name);
      size_t b = s.text.find_first_not_of(" \t");
      s.text = b == std::string::npos ? "" : s.text.substr(b);
      s.src = std::strcmp(name, "return-path") == 0 ? Source::kReturnPath : Source::kHeader;
      s.use_separator = false;
      break;
    }
  }
  if (s.use_separator) {
    s.text = separator_sender(n);
    s.src = Source::kSeparator;
  }
  return !s.use_separator || !s.text.empty();
}

// Steps 4-6: a header's value as it stands; a bare address from Return-Path or the
// separator line gets the name the message gives its author elsewhere.
std::string named_address(int n, const Sender& s) {
  std::string name, bare;
  parse_address(s.text, 0, &name, &bare);
  if (!name.empty() || s.src == Source::kHeader) return s.text;
  std::initializer_list<const char*> from_sep = {"resent-from", "from", "sender"};
  std::initializer_list<const char*> from_rp = {"from", "sender"};
  for (const char* h : s.src == Source::kSeparator ? from_sep : from_rp) {
    if (!has_header(n, h)) continue;
    std::string ignored;
    parse_address(header(n, h), 0, &name, &ignored);
    break;
  }
  if (name.empty()) name = header(n, "name");
  return name.empty() ? bare : angle_form(name, bare);
}

// Step 7: for a reply to all, the recipients too. Whole values only: an address cut in
// two would be a wrong recipient; what does not fit is named when the list is normalised.
void add_recipients(int n, std::string& result) {
  for (const char* h : {"resent-to", "to", "apparently-to", "resent-from"}) {
    if (result.size() >= kNormalizedRoom) break;
    std::string v = header(n, h);
    if (!v.empty()) result += ", " + v;
  }
}

// Steps 9-10: the user's own addresses taken off, unless metoo.
std::string without_me(const std::string& result) {
  if (var_set("metoo")) return result.empty() ? login_name : result;
  std::string first_name, first_bare;
  parse_address(result, 0, &first_name, &first_bare);
  std::string rest = take_me_off(result);
  // A letter of one's own: the reply still goes to oneself.
  if (rest.empty() && !first_bare.empty())
    rest = first_name.empty() ? first_bare : first_name + " <" + first_bare + ">";
  return rest;
}

}  // namespace

std::string reply_address(int n, bool all) {
  Sender s;
  if (!choose_sender(n, s)) return "";
  std::string result = named_address(n, s);
  if (all) add_recipients(n, result);
  return without_me(normalize_addrs(inert_addrs(result)));  // step 8, then 9-10
}

std::optional<std::string> reply_subject(int n) {
  const char* subject = find_header(n, "subject");
  if (!subject) return std::nullopt;
  std::string text = subject;
  // A carriage return left in a header would end the Subject line of the reply early.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = ' ';
  bool has_re = text.size() >= 3 && lower(text[0]) == 'r' && lower(text[1]) == 'e' && text[2] == ':';
  return has_re ? text : "Re: " + text;
}

std::optional<std::string> reply_cc(int n) {
  const char* cc = find_header(n, "cc");
  if (!cc) return std::nullopt;
  std::string list = normalize_addrs(inert_addrs(cc));
  if (!var_set("metoo")) list = take_me_off(list);
  return list;
}

}  // namespace zelk

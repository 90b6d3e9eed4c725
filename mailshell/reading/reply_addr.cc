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

}  // namespace

std::string reply_address(int n, bool all) {
  std::string text;
  Source src = Source::kHeader;
  bool found = false, use_separator = false;

  if (auto rth = get_variable("reply_to_hdr")) {
    if (rth->empty()) {
      use_separator = true;
    } else {
      std::string words;
      for (char c : *rth) words += lower(c);
      size_t pos = 0;
      while (!found && !use_separator && pos < words.size()) {
        size_t b = words.find_first_not_of(" \t,:", pos);
        if (b == std::string::npos) break;
        size_t e = words.find_first_of(" \t,:", b);
        if (e == std::string::npos) e = words.size();
        std::string word = words.substr(b, e - b);
        pos = e;
        if (word == "from_") {
          use_separator = true;
        } else if (has_header(n, word.c_str())) {
          text = header(n, word.c_str());
          src = word == "return-path" ? Source::kReturnPath : Source::kHeader;
          found = true;
        }
      }
      if (!found && !use_separator) print("Warning: message contains no `reply_to_hdr' headers.\n");
    }
  }
  if (!found && !use_separator) {
    for (const char* name : {"reply-to", "from", "return-path"}) {
      if (!has_header(n, name)) continue;
      text = header(n, name);
      size_t b = text.find_first_not_of(" \t");
      text = b == std::string::npos ? "" : text.substr(b);
      src = std::strcmp(name, "return-path") == 0 ? Source::kReturnPath : Source::kHeader;
      found = true;
      break;
    }
    if (!found) use_separator = true;
  }
  if (use_separator) {
    text = separator_sender(n);
    src = Source::kSeparator;
    if (text.empty()) return "";
  }

  std::string name, bare;
  parse_address(text, 0, &name, &bare);
  std::string result;
  if (!name.empty() || src == Source::kHeader) {
    result = text;
  } else {
    std::initializer_list<const char*> from_sep = {"resent-from", "from", "sender"};
    std::initializer_list<const char*> from_rp = {"from", "sender"};
    for (const char* h : src == Source::kSeparator ? from_sep : from_rp) {
      if (!has_header(n, h)) continue;
      std::string ignored;
      parse_address(header(n, h), 0, &name, &ignored);
      break;
    }
    if (name.empty()) name = header(n, "name");
    result = name.empty() ? bare : angle_form(name, bare);
  }

  if (all) {
    for (const char* h : {"resent-to", "to", "apparently-to", "resent-from"}) {
      if (result.size() >= 510) break;
      std::string v = header(n, h);
      if (v.empty()) continue;
      std::string piece = ", " + v;
      result += piece.substr(0, 510 - result.size());
    }
  }
  result = normalize_addrs(result);

  if (!var_set("metoo")) {
    std::string first_name, first_bare;
    parse_address(result, 0, &first_name, &first_bare);
    result = take_me_off(result);
    // A letter of one's own: the reply still goes to oneself.
    if (result.empty() && !first_bare.empty())
      result = first_name.empty() ? first_bare : first_name + " <" + first_bare + ">";
  }
  return result;
}

}  // namespace zelk

#include "mailshell/core/set_command.h"
#include "mailshell/core/expand.h"

#include "mailshell/base/msg_table.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/reading/summary.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"
#include "platform/env.h"

namespace zelk {


namespace {

// The summary codes of the current message ("" with no message).
std::string current_summary(const std::string& fmt) {
  if (msg_cnt <= 0 || current_msg < 0) return "";
  return summary_line(current_msg, fmt.c_str(), false);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool in_set(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

bool illegal_name() {
  print("Illegal variable name.\n");
  return false;
}

std::string summary_tail(const std::string& line) {
  return line.size() > 9 ? line.substr(9) : std::string();
}

bool apply_modifier(const std::string& value, char mod, int word_no, std::string* result) {
  auto last_sep = [&]() {
    size_t p = value.rfind('/');
    if (p == std::string::npos) p = value.rfind('\\');
    return p;
  };
  switch (mod) {
    case 'h': {
      size_t p = last_sep();
      *result = p == std::string::npos ? value : value.substr(0, p);
      return true;
    }
    case 't': {
      size_t p = last_sep();
      *result = p == std::string::npos ? value : value.substr(p + 1);
      return true;
    }
    // Root and extension of the last path component, as users of other shells expect.
    case 'r':
    case 'e': {
      size_t sep = last_sep();
      size_t dot = value.rfind('.');
      bool has_ext = dot != std::string::npos && (sep == std::string::npos || dot > sep);
      if (mod == 'r')
        *result = has_ext ? value.substr(0, dot) : value;
      else
        *result = has_ext ? value.substr(dot + 1) : std::string();
      return true;
    }
    case 'l':
    case 'u':
      *result = value;
      for (char& c : *result)
        c = static_cast<char>(mod == 'l' ? std::tolower(static_cast<unsigned char>(c))
                                         : std::toupper(static_cast<unsigned char>(c)));
      return true;
    default:
      break;
  }
  if (std::isdigit(static_cast<unsigned char>(mod))) {
    int n = 0;
    std::optional<Argv> words = mk_argv(value, &n, false);
    result->clear();
    if (words && word_no >= 1 && word_no <= static_cast<int>(words->size()))
      *result = (*words)[static_cast<size_t>(word_no - 1)];
    return true;
  }
  print("Unknown colon modifier :%c.\n", mod);
  return false;
}

}  // namespace

bool expand_var(const std::string& line, size_t start, std::string* value, size_t* end) {
  const size_t n = line.size();
  auto at = [&](size_t i) { return i < n ? line[i] : '\0'; };
  size_t p = start + 1;
  char c = at(p);
  if (c == '\0' || c == ' ' || c == '\t' || c == '\n') {
    *value = "$";
    *end = p;
    return true;
  }
  bool query = false, brace = false;
  if (c == '?') {
    query = true;
    ++p;
  }
  if (at(p) == '{') {
    brace = true;
    ++p;
    if (at(p) == '?') {
      if (query) return illegal_name();
      query = true;
      ++p;
    }
  }

  std::string name;
  std::string result;
  bool is_set = false;
  c = at(p);
  if (c == '$') {
    ++p;
    name = "$";
    result = std::to_string(platform::process_id());
    is_set = true;
  } else if (c == '(' || c == '[') {
    char close = c == '(' ? ')' : ']';
    size_t q = p + 1;
    while (q < n && line[q] != close && !is_blank(line[q]) && line[q] != '\n') ++q;
    if (at(q) != close) return illegal_name();
    std::string fmt = line.substr(p + 1, q - p - 1);
    p = q + 1;
    name = line.substr(start, p - start);
    if (c == '(') {
      result = format_prompt(current_msg, fmt.c_str());
    } else {
      result = summary_tail(current_summary(fmt));
    }
    is_set = !result.empty();
  } else if (c == '%') {
    size_t q = p;
    while (q < n && !in_set(line[q], " \t\n;|\"'$") && !(brace && line[q] == '}')) ++q;
    std::string fmt = line.substr(p, q - p);
    p = q;
    name = fmt;
    result = summary_tail(current_summary(fmt));
    is_set = !result.empty();
  } else if (is_name_start(c)) {
    size_t q = p;
    while (q < n && is_name_char(line[q])) ++q;
    name = line.substr(p, q - p);
    p = q;
    std::optional<std::string> v = special_variable(name);
    if (!v) v = get_variable(name);
    is_set = v.has_value();
    if (v) result = *v;
  } else {
    return illegal_name();
  }

  if (brace) {
    // A reference left open is an error whether or not its name is set, so it is found
    // before the name is looked up.
    size_t q = p;
    if (!query && at(q) == ':' && at(q + 1) != '\0' && !is_blank(at(q + 1)) && at(q + 1) != '\n') {
      q += 2;
      while (std::isalnum(static_cast<unsigned char>(at(q)))) ++q;
    }
    if (at(q) != '}') return illegal_name();
  }

  if (debug >= 4) print("expanding (%s) ", name.c_str());
  if (query) {
    result = is_set ? "1" : "0";
  } else {
    if (!is_set && !name.empty() && is_name_start(name[0])) {
      print("%s: undefined variable\n", name.c_str());
      return false;
    }
    if (at(p) == ':' && at(p + 1) != '\0' && !is_blank(at(p + 1)) && at(p + 1) != '\n') {
      char mod = at(p + 1);
      p += 2;
      int word_no = 0;
      if (std::isdigit(static_cast<unsigned char>(mod))) {
        word_no = mod - '0';
        while (std::isdigit(static_cast<unsigned char>(at(p)))) {
          if (word_no < 100000) word_no = word_no * 10 + (at(p) - '0');
          ++p;
        }
      }
      while (std::isalnum(static_cast<unsigned char>(at(p)))) ++p;
      std::string modified;
      if (!apply_modifier(result, mod, word_no, &modified)) return false;
      result = modified;
    }
  }
  if (brace) {
    if (at(p) != '}') return illegal_name();
    ++p;
  }
  if (debug >= 4) print("--> (%s)", result.c_str());
  *value = result;
  *end = p;
  return true;
}

namespace {

// The expansion pass; lit[k] tells that buf[k] came from a value, where quotes,
// backslashes and separators are plain text: a header or a variable must not be able
// to end a word's quoting or start another command.
// Backquoted commands met in line text (typed, from init files, aliases or macros),
// oldest first; only these may run as command substitutions.
std::deque<std::string> typed_order;
std::set<std::string> typed_set;
constexpr size_t kMaxTyped = 4096;

// The form in which a backquoted command is compared: quotes gone, blanks single.
std::string backquote_key(const std::string& command) {
  std::string key;
  for (char c : command) {
    if (c == '"' || c == '\'') continue;
    if (is_blank(c)) {
      if (!key.empty() && key.back() != ' ') key += ' ';
    } else {
      key += c;
    }
  }
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

void note_typed_backquotes(const std::string& line) {
  for (size_t open = line.find('`'); open != std::string::npos;) {
    size_t close = line.find('`', open + 1);
    if (close == std::string::npos) break;
    std::string key = backquote_key(line.substr(open + 1, close - open - 1));
    if (typed_set.insert(key).second) {
      typed_order.push_back(key);
      if (typed_order.size() > kMaxTyped) {
        typed_set.erase(typed_order.front());
        typed_order.pop_front();
      }
    }
    open = line.find('`', close + 1);
  }
}

bool expand_marked(const std::string& line, std::string* out, std::vector<bool>* lit) {
  std::string buf;
  lit->clear();
  note_typed_backquotes(line);
  auto add_line_text = [&](size_t from, size_t len) {
    buf.append(line, from, len);
    lit->resize(buf.size(), false);
  };
  auto add_value = [&](const std::string& v) {
    buf += v;
    lit->resize(buf.size(), true);
  };
  const size_t n = line.size();
  bool dquote = false;
  size_t i = 0;
  while (i < n) {
    char c = line[i];
    if (c == '~' && !dquote && (i == 0 || is_blank(line[i - 1]))) {
      size_t q = i;
      while (q < n && !is_blank(line[q])) ++q;
      std::string word = line.substr(i, q - i), result, err;
      bool ok = expand_file_name(word, &result, &err);
      if (!ok) {
        print("%s: %s\n", word.c_str(), err.c_str());
        return false;
      }
      add_value(result);
      i = q;
    } else if (c == '\'' && !dquote) {
      size_t q = line.find('\'', i + 1);
      q = q == std::string::npos ? n : q + 1;
      add_line_text(i, q - i);
      i = q;
    } else if (c == '"') {
      dquote = !dquote;
      add_line_text(i, 1);
      ++i;
    } else if (c == '\\' && !dquote) {
      add_line_text(i, i + 1 < n ? 2 : 1);
      i += 2;
    } else if (c == '$' && i + 1 < n) {
      std::string value;
      size_t end = i;
      if (!expand_var(line, i, &value, &end)) return false;
      add_value(value);
      i = end;
    } else if (c == ';' && !dquote) {
      // What follows runs later and must see what the commands before it changed.
      add_line_text(i, std::string::npos);
      i = n;
    } else {
      add_line_text(i, 1);
      ++i;
    }
    if (buf.size() > kMaxLineLen) {
      // Running a shortened line could act on fewer messages or another file than typed.
      print("argument list too long.\n");
      return false;
    }
  }
  if (debug >= 4) print("expanded to: %s\n", buf.c_str());
  *out = std::move(buf);
  return true;
}

}  // namespace

bool typed_backquote(const std::string& command) {
  return typed_set.count(backquote_key(command)) != 0;
}

bool expand_line(const std::string& line, std::string* out) {
  std::vector<bool> lit;
  return expand_marked(line, out, &lit);
}

std::optional<Argv> mk_argv(const std::string& input, int* argc, bool expand) {
  *argc = 0;
  std::string line;
  std::vector<bool> lit;
  if (expand) {
    if (!expand_marked(input, &line, &lit)) return std::nullopt;
  } else {
    line = input;
  }
  auto plain = [&](size_t k) { return k < lit.size() && lit[k]; };
  if (debug >= 4) print("Working on: %s\n", line.c_str());

  Argv argv;
  bool unmatched = false;
  bool after_semicolon = false;
  const size_t n = line.size();
  size_t i = 0;
  while (true) {
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) break;
    if (after_semicolon) {
      argv.push_back(line.substr(i));
      i = n;
    } else {
      std::string word;
      bool real_sep = false;
      while (i < n) {
        char c = line[i];
        if ((c == ';' || c == '|') && !plain(i)) {
          if (word.empty()) {
            word += c;
            real_sep = expand;
            ++i;
          }
          break;
        }
        if (is_blank(c)) break;
        if (c == '\\' && i + 1 < n && !plain(i)) {
          char next = line[i + 1];
          if (!(expand && (next == ';' || next == '|'))) word += c;
          word += next;
          i += 2;
        } else if ((c == '"' || c == '\'') && !plain(i)) {
          size_t q = i + 1;
          while (q < n && (line[q] != c || plain(q))) ++q;
          if (q >= n) {
            if (expand) print("Unmatched %c.\n", c);
            unmatched = true;
            word += c;
            ++i;
          } else {
            word.append(line, expand ? i + 1 : i, expand ? q - i - 1 : q - i + 1);
            i = q + 1;
          }
        } else {
          word += c;
          ++i;
        }
        if (word.size() > kMaxWordLen) {
          print("argument list too long.\n");
          return std::nullopt;
        }
      }
      if (word.size() > kMaxWordLen) {
        print("argument list too long.\n");
        return std::nullopt;
      }
      if (real_sep) {
        after_semicolon = word[0] == ';';
        word = separator_word(word[0]);
      }
      argv.push_back(std::move(word));
    }
    if (static_cast<int>(argv.size()) > kMaxWords) {
      // Dropping the words past the limit would run a different command than typed.
      print("argument list too long.\n");
      return std::nullopt;
    }
  }
  if (argv.empty()) return std::nullopt;
  if (debug >= 4) {
    print("Made argv: ");
    for (const std::string& w : argv) print("\"%s\" ", w.c_str());
    print("\n");
  }
  *argc = unmatched ? -1 : static_cast<int>(argv.size());
  return argv;
}

bool normalize_line(const std::string& line, const Argv* history, std::string* out,
                    bool* substituted) {
  *substituted = false;
  std::string buf;
  const size_t n = line.size();
  bool bang_off = ison(glob_flags, IGN_BANG) || var_set("ignore_bang");
  bool squote = false;
  bool first_word = true;    // inside the first word of a command
  bool split_done = false;   // the number split happens once per command
  size_t i = 0;
  while (i < n) {
    while (!squote && i < n && is_blank(line[i])) ++i;
    if (i >= n) break;
    if (line[i] == ';' || line[i] == '|') {
      buf += line[i];
      buf += ' ';
      ++i;
      first_word = true;
      split_done = false;
      continue;
    }
    bool escaped_first = false;
    bool word_start = true;
    while (i < n) {
      char c = line[i];
      if (squote) {
        buf += c;
        ++i;
        if (c == '\'') squote = false;
        word_start = false;
        continue;
      }
      if (is_blank(c) || c == ';' || c == '|') break;
      if (c == '\'') {
        squote = true;
        buf += c;
        ++i;
      } else if (c == '"') {
        size_t q = i + 1;
        buf += c;
        while (q < n && line[q] != '"') {
          if (line[q] == '\\' && q + 1 < n && line[q + 1] == '!') ++q;
          buf += line[q++];
        }
        if (q < n) buf += line[q++];
        i = q;
      } else if (c == '\\') {
        if (first_word) escaped_first = true;
        if (i + 1 < n && line[i + 1] == '!') {
          buf += '!';
        } else {
          buf += c;
          if (i + 1 < n) buf += line[i + 1];
        }
        i += 2;
      } else if (c == '!' && !bang_off && i + 1 < n && !is_blank(line[i + 1]) &&
                 line[i + 1] != '\\') {
        size_t end = i + 1;
        // No history kept yet: the "!" is an ordinary character.
        buf += c;
        i = end;
      } else if (first_word && !split_done && !escaped_first && !word_start &&
                 in_set(c, "0123456789{}*$^.") && !buf.empty() &&
                 !in_set(buf.back(), "0123456789{}-^. \t")) {
        // t2 is "t 2": a command word glued to its message list.
        split_done = true;
        buf += ' ';
        while (i < n && in_set(line[i], "0123456789-,${}.")) buf += line[i++];
      } else {
        buf += c;
        ++i;
      }
      word_start = false;
      if (buf.size() > kMaxLineLen) {
        print("argument list too long.\n");
        return false;
      }
    }
    if (!squote) buf += ' ';
    first_word = false;
    if (buf.size() > kMaxLineLen) {
      print("argument list too long.\n");
      return false;
    }
  }
  *out = std::move(buf);
  return true;
}

}  // namespace zelk

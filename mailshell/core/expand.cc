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
#include "mailshell/core/history.h"
#include "mailshell/base/output.h"
#include "mailshell/base/shell_words.h"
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

// One variable reference while it is read: where it stands, how far it has been read,
// and what it was found to name.
struct VarRef {
  VarRef(const std::string& text, size_t from) : line(text), start(from), p(from + 1) {}
  char at(size_t i) const { return i < line.size() ? line[i] : '\0'; }
  // A ":" that introduces a modifier: one with a character after it.
  bool modifier_at(size_t i) const {
    return at(i) == ':' && at(i + 1) != '\0' && !is_blank(at(i + 1)) && at(i + 1) != '\n';
  }

  const std::string& line;
  const size_t start;  // the "$"
  size_t p;            // the next character to read
  bool query = false;  // "?": whether it is set, not its value
  bool brace = false;
  std::string name;
  std::string result;
  bool is_set = false;
  bool from_message = false;  // the value is text of the current message
};

// Steps 2-3: "?" and the opening brace, in either order but "?" only once.
bool read_query_and_brace(VarRef& ref) {
  if (ref.at(ref.p) == '?') {
    ref.query = true;
    ++ref.p;
  }
  if (ref.at(ref.p) != '{') return true;
  ref.brace = true;
  ++ref.p;
  if (ref.at(ref.p) == '?') {
    if (ref.query) return illegal_name();
    ref.query = true;
    ++ref.p;
  }
  return true;
}

// $( text ) and $[ text ]: the prompt or the summary codes for the current message.
bool read_format_form(VarRef& ref, char open) {
  const std::string& line = ref.line;
  const char close = open == '(' ? ')' : ']';
  size_t q = ref.p + 1;
  while (q < line.size() && line[q] != close && !is_blank(line[q]) && line[q] != '\n') ++q;
  if (ref.at(q) != close) return illegal_name();
  std::string fmt = line.substr(ref.p + 1, q - ref.p - 1);
  ref.p = q + 1;
  ref.name = line.substr(ref.start, ref.p - ref.start);
  ref.result = open == '(' ? format_prompt(current_msg, fmt.c_str())
                           : summary_tail(current_summary(fmt));
  ref.is_set = !ref.result.empty();
  ref.from_message = true;
  return true;
}

// Step 4: the name, which decides where the value comes from.
bool read_source(VarRef& ref) {
  const std::string& line = ref.line;
  const size_t n = line.size();
  const char c = ref.at(ref.p);
  if (c == '$') {
    ++ref.p;
    ref.name = "$";
    ref.result = std::to_string(platform::process_id());
    ref.is_set = true;
  } else if (c == '(' || c == '[') {
    return read_format_form(ref, c);
  } else if (c == '%') {
    size_t q = ref.p;
    while (q < n && !in_set(line[q], " \t\n;|\"'$") && !(ref.brace && line[q] == '}')) ++q;
    ref.name = line.substr(ref.p, q - ref.p);
    ref.p = q;
    ref.result = summary_tail(current_summary(ref.name));
    ref.is_set = !ref.result.empty();
    ref.from_message = true;
  } else if (is_name_start(c)) {
    size_t q = ref.p;
    while (q < n && is_name_char(line[q])) ++q;
    ref.name = line.substr(ref.p, q - ref.p);
    ref.p = q;
    std::optional<std::string> v = special_variable(ref.name);
    if (!v) v = get_variable(ref.name);
    ref.is_set = v.has_value();
    if (v) ref.result = *v;
  } else {
    return illegal_name();
  }
  return true;
}

// A reference left open is an error whether or not its name is set, so it is found
// before an unset name is reported.
bool brace_closes(const VarRef& ref) {
  if (!ref.brace) return true;
  size_t q = ref.p;
  if (!ref.query && ref.name != "$" && ref.modifier_at(q)) {
    q += 2;
    while (std::isalnum(static_cast<unsigned char>(ref.at(q)))) ++q;
  }
  return ref.at(q) == '}' || illegal_name();
}

// Step 5: the modifier, one character; the digits of a word number, or any further
// letters, are read past.
bool read_modifier(VarRef& ref) {
  if (!ref.modifier_at(ref.p)) return true;
  const char mod = ref.at(ref.p + 1);
  ref.p += 2;
  int word_no = 0;
  if (std::isdigit(static_cast<unsigned char>(mod))) {
    word_no = mod - '0';
    while (std::isdigit(static_cast<unsigned char>(ref.at(ref.p)))) {
      if (word_no < 100000) word_no = word_no * 10 + (ref.at(ref.p) - '0');
      ++ref.p;
    }
  }
  while (std::isalnum(static_cast<unsigned char>(ref.at(ref.p)))) ++ref.p;
  std::string modified;
  if (!apply_modifier(ref.result, mod, word_no, &modified)) return false;
  ref.result = std::move(modified);
  return true;
}

// Steps 5-7: with "?" whether it is set; otherwise the value, modified, of a set name.
bool resolve_value(VarRef& ref) {
  if (ref.query) {
    ref.result = ref.is_set ? "1" : "0";
    return true;
  }
  if (!ref.is_set && !ref.name.empty() && is_name_start(ref.name[0])) {
    print("%s: undefined variable\n", ref.name.c_str());
    return false;
  }
  return read_modifier(ref);
}

// expand_var, telling also whether the value is message text.
bool expand_ref(const std::string& line, size_t start, std::string* value, size_t* end,
                bool* from_message) {
  VarRef ref(line, start);
  *from_message = false;
  // Step 1: a "$" that starts nothing stays itself.
  const char c = ref.at(ref.p);
  if (c == '\0' || c == ' ' || c == '\t' || c == '\n') {
    *value = "$";
    *end = ref.p;
    return true;
  }
  if (!read_query_and_brace(ref) || !read_source(ref) || !brace_closes(ref)) return false;
  if (debug >= 4) print("expanding (%s) ", ref.name.c_str());
  if (!resolve_value(ref)) return false;
  // Step 8: the text goes on after the closing brace.
  if (ref.brace) {
    if (ref.at(ref.p) != '}') return illegal_name();
    ++ref.p;
  }
  if (debug >= 4) print("--> (%s)", ref.result.c_str());
  *value = std::move(ref.result);
  *end = ref.p;
  *from_message = ref.from_message;
  return true;
}

}  // namespace

bool expand_var(const std::string& line, size_t start, std::string* value, size_t* end) {
  bool from_message = false;
  return expand_ref(line, start, value, end, &from_message);
}

namespace {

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

// Where a character of the expanded line came from. Quotes, backslashes and separators
// from a value are plain text: a header or a variable must not be able to end a word's
// quoting or start another command. Message text is also quoted on the command lines
// of outside programs.
enum Origin : char { kLineText = 0, kValue = 1, kMessageText = 2 };

// The expansion pass; (*origin)[k] tells where buf[k] came from.
bool expand_marked(const std::string& line, std::string* out, std::vector<char>* origin) {
  std::string buf;
  origin->clear();
  note_typed_backquotes(line);
  // Marks are filled in only around values; line text gets its marks at the end.
  auto add_line_text = [&](size_t from, size_t len) { buf.append(line, from, len); };
  auto add_value = [&](const std::string& v, Origin kind) {
    origin->resize(buf.size(), kLineText);
    buf += v;
    origin->resize(buf.size(), kind);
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
      add_value(result, kValue);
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
      bool from_message = false;
      if (!expand_ref(line, i, &value, &end, &from_message)) return false;
      add_value(value, from_message ? kMessageText : kValue);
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
  origin->resize(buf.size(), kLineText);
  if (debug >= 4) print("expanded to: %s\n", buf.c_str());
  *out = std::move(buf);
  return true;
}

}  // namespace

bool typed_backquote(const std::string& command) {
  return typed_set.count(backquote_key(command)) != 0;
}

bool expand_line(const std::string& line, std::string* out) {
  std::vector<char> origin;
  return expand_marked(line, out, &origin);
}

namespace {

// The splitter's state over one line: where it reads, and what it has met so far.
struct Splitter {
  Splitter(const std::string& text, const std::vector<char>& origins, bool expanding)
      : line(text), origin(origins), expand(expanding) {}
  // A character that came from a value is plain text: it quotes, escapes and separates
  // nothing.
  bool plain(size_t k) const { return k < origin.size() && origin[k] != kLineText; }
  bool from_message(size_t k) const { return k < origin.size() && origin[k] == kMessageText; }

  const std::string& line;
  const std::vector<char>& origin;
  const bool expand;
  size_t i = 0;
  bool unmatched = false;        // a quote without its match: the count becomes -1
  bool after_semicolon = false;  // the rest of the line is one word, unexpanded
};

// A word as it is built, with the characters of it that are message text.
struct Word {
  std::string text;
  std::vector<bool> from_message;
  bool any_message = false;
  void add(const Splitter& sp, size_t from, size_t len) {
    for (size_t k = from; k < from + len; ++k) {
      text += sp.line[k];
      from_message.push_back(sp.from_message(k));
      any_message = any_message || sp.from_message(k);
    }
  }
};

// The quoted stretch that starts at line[i] with the quote c; returns where the word
// goes on.
size_t read_quoted(const Splitter& sp, size_t i, char c, Word* word, bool* unmatched) {
  const std::string& line = sp.line;
  size_t q = i + 1;
  while (q < line.size() && (line[q] != c || sp.plain(q))) ++q;
  if (q >= line.size()) {
    if (sp.expand) print("Unmatched %c.\n", c);
    *unmatched = true;
    word->add(sp, i, 1);
    return i + 1;
  }
  // Expanding drops the quotes; without expansion they stay for the next pass.
  if (sp.expand)
    word->add(sp, i + 1, q - i - 1);
  else
    word->add(sp, i, q - i + 1);
  return q + 1;
}

// Step 2: one word, up to a blank or a separator. False when it grows too long.
bool read_word(Splitter& sp, Word* word, bool* real_sep) {
  const std::string& line = sp.line;
  const size_t n = line.size();
  size_t i = sp.i;
  bool ok = true;
  while (i < n) {
    const char c = line[i];
    if ((c == ';' || c == '|') && !sp.plain(i)) {
      if (word->text.empty()) {
        word->add(sp, i, 1);
        *real_sep = sp.expand;
        ++i;
      }
      break;
    }
    if (is_blank(c)) break;
    if (c == '\\' && i + 1 < n && !sp.plain(i)) {
      const char next = line[i + 1];
      if (!(sp.expand && (next == ';' || next == '|'))) word->add(sp, i, 1);
      word->add(sp, i + 1, 1);
      i += 2;
    } else if ((c == '"' || c == '\'') && !sp.plain(i)) {
      i = read_quoted(sp, i, c, word, &sp.unmatched);
    } else {
      word->add(sp, i, 1);
      ++i;
    }
    if (word->text.size() > kMaxWordLen) {
      print("argument list too long.\n");
      ok = false;
      break;
    }
  }
  sp.i = i;
  return ok;
}

}  // namespace

std::optional<Argv> mk_argv(const std::string& input, int* argc, bool expand) {
  *argc = 0;
  std::string line;
  std::vector<char> origin;
  if (expand) {
    if (!expand_marked(input, &line, &origin)) return std::nullopt;
  } else {
    line = input;
  }
  if (debug >= 4) print("Working on: %s\n", line.c_str());

  Splitter sp(line, origin, expand);
  Argv argv;
  const size_t n = line.size();
  while (true) {
    // Step 1: blanks between words; after a ";" the rest waits for its turn.
    while (sp.i < n && is_blank(line[sp.i])) ++sp.i;
    if (sp.i >= n) break;
    if (sp.after_semicolon) {
      argv.push_back(line.substr(sp.i));
      sp.i = n;
    } else {
      Word word;
      bool real_sep = false;
      if (!read_word(sp, &word, &real_sep)) return std::nullopt;
      // Step 3: a real separator in the form do_command recognises.
      if (real_sep) {
        sp.after_semicolon = word.text[0] == ';';
        word.text = separator_word(word.text[0]);
      }
      if (word.any_message) note_message_word(word.text, word.from_message);
      argv.push_back(std::move(word.text));
    }
    if (static_cast<int>(argv.size()) > kMaxWords) {
      // Dropping the words past the limit would run a different command than typed.
      print("argument list too long.\n");
      return std::nullopt;
    }
  }
  // Step 4: no word, no vector.
  if (argv.empty()) return std::nullopt;
  if (debug >= 4) {
    print("Made argv: ");
    for (const std::string& w : argv) print("\"%s\" ", w.c_str());
    print("\n");
  }
  *argc = sp.unmatched ? -1 : static_cast<int>(argv.size());
  return argv;
}

namespace {

// The normalising pass over one line.
struct Normalizer {
  Normalizer(const std::string& text, const Argv* previous) : line(text), history(previous) {}

  const std::string& line;
  const Argv* history;      // what "!!" means; none for the newest history entry
  bool substituted = false;
  std::string buf;
  size_t i = 0;
  bool bang_off = false;    // "!" is an ordinary character
  bool squote = false;      // inside a single-quoted stretch, which may span blanks
  bool first_word = true;   // inside the first word of a command
  bool split_done = false;  // the number split happens once per command
};

bool too_long(const Normalizer& nz) {
  if (nz.buf.size() <= kMaxLineLen) return false;
  print("argument list too long.\n");
  return true;
}

// Step 7: a "!" followed by neither a blank nor a backslash, while "!" is not ordinary.
bool starts_reference(const Normalizer& nz) {
  const std::string& line = nz.line;
  return line[nz.i] == '!' && !nz.bang_off && nz.i + 1 < line.size() && !is_blank(line[nz.i + 1]) &&
         line[nz.i + 1] != '\\';
}

// A backslash before "!" where "!" is not ordinary; where it is (init files, ignore_bang)
// its backslash is ordinary too.
bool escaped_bang(const Normalizer& nz) {
  const std::string& line = nz.line;
  return line[nz.i] == '\\' && nz.i + 1 < line.size() && line[nz.i + 1] == '!' && !nz.bang_off;
}

// Replaces the reference at nz.i; false when the line fails.
bool substitute(Normalizer& nz) {
  size_t end = nz.i + 1;
  std::string text;
  switch (history_reference(nz.line, &end, nz.history, &text)) {
    case BangResult::kReplaced:
      nz.buf += text;
      nz.i = end;
      nz.substituted = true;
      return true;
    case BangResult::kFailed:
      return false;
    case BangResult::kKept:
      break;
  }
  nz.buf += '!';
  ++nz.i;
  return true;
}

// Step 5: a double-quoted stretch as it is, but for a backslash before "!".
void copy_double_quoted(Normalizer& nz) {
  const std::string& line = nz.line;
  const size_t n = line.size();
  size_t q = nz.i + 1;
  nz.buf += line[nz.i];
  while (q < n && line[q] != '"') {
    if (line[q] == '\\' && q + 1 < n && line[q + 1] == '!') ++q;
    nz.buf += line[q++];
  }
  if (q < n) nz.buf += line[q++];
  nz.i = q;
}

// Steps 2 and 4-8: one word, up to an unescaped blank, ";" or "|".
bool normalize_word(Normalizer& nz) {
  const std::string& line = nz.line;
  const size_t n = line.size();
  std::string& buf = nz.buf;
  bool escaped_first = false;
  bool word_start = true;
  while (nz.i < n) {
    const char c = line[nz.i];
    if (nz.squote) {
      // Single quotes do not keep a history reference out, but a backslash does.
      if (starts_reference(nz)) {
        if (!substitute(nz)) return false;
      } else if (escaped_bang(nz)) {
        buf += '!';
        nz.i += 2;
      } else {
        buf += c;
        ++nz.i;
        if (c == '\'') nz.squote = false;
      }
      word_start = false;
      if (too_long(nz)) return false;
      continue;
    }
    if (is_blank(c) || c == ';' || c == '|') break;
    if (c == '\'') {
      nz.squote = true;
      buf += c;
      ++nz.i;
    } else if (c == '"') {
      copy_double_quoted(nz);
    } else if (c == '\\') {
      if (nz.first_word) escaped_first = true;
      if (escaped_bang(nz)) {
        buf += '!';
      } else {
        buf += c;
        if (nz.i + 1 < n) buf += line[nz.i + 1];
      }
      nz.i += 2;
    } else if (starts_reference(nz)) {
      if (!substitute(nz)) return false;
    } else if (nz.first_word && !nz.split_done && !escaped_first && !word_start &&
               in_set(c, "0123456789{}*$^.") && !buf.empty() &&
               !in_set(buf.back(), "0123456789{}-^. \t")) {
      // t2 is "t 2": a command word glued to its message list.
      nz.split_done = true;
      buf += ' ';
      while (nz.i < n && in_set(line[nz.i], "0123456789-,${}.")) buf += line[nz.i++];
    } else {
      buf += c;
      ++nz.i;
    }
    word_start = false;
    if (too_long(nz)) return false;
  }
  return true;
}

}  // namespace

bool normalize_line(const std::string& line, const Argv* history, std::string* out,
                    bool* substituted) {
  Normalizer nz(line, history);
  // Where history is off (init files) a command abbreviation still takes its own words.
  nz.bang_off = (ison(glob_flags, IGN_BANG) && !history) || var_set("ignore_bang");
  const size_t n = line.size();
  while (nz.i < n) {
    // Step 1: blanks between words, not inside a single-quoted stretch.
    while (!nz.squote && nz.i < n && is_blank(line[nz.i])) ++nz.i;
    if (nz.i >= n) break;
    // Step 3: a separator is a word of its own and starts a new command.
    if (line[nz.i] == ';' || line[nz.i] == '|') {
      nz.buf += line[nz.i];
      nz.buf += ' ';
      ++nz.i;
      nz.first_word = true;
      nz.split_done = false;
      continue;
    }
    if (!normalize_word(nz)) return false;
    if (!nz.squote) nz.buf += ' ';
    nz.first_word = false;
    if (too_long(nz)) return false;
  }
  *out = std::move(nz.buf);
  *substituted = nz.substituted;
  return true;
}

}  // namespace zelk

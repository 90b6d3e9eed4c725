/*
 * Keeps the shell's named lists and copies certain settings into globals that the program reads
 * directly. add_variable and set_variable both go through set_one, which refuses reserved names,
 * unsets the old node, lets apply_setting update the globals and perhaps rewrite the value, and
 * then stores it. unset_variable removes a node and has undo_setting put the globals back. These
 * side effects belong to variable_list alone; the other lists share the calls but only store names
 * and values.
 */
#include "mailshell/base/variables.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace zelk {

// The flag chooses sorted order; personal headers alone keep the order in which they were added.
VarList variable_list(true);
VarList alias_list(true);
VarList cmd_alias_list(true);
VarList my_hdr_list(false);
VarList fkey_list(true);
VarList ignore_list(true);

// reset_variables repeats these start-up values, so a change here must be made there too.
std::string prompt_format = kDefaultPrompt;
std::string hdr_format = kDefaultHdrFormat;
std::string escape_str = "~";
int crt = 24;
int screen = 18;
int wrapcolumn = 0;
int hist_size = 1;
std::string cmd_help_path = "cmd_help";
std::string default_help_path = "cmd_help";
std::vector<std::string> known_hosts;
std::vector<std::string> host_names;
int complete_char = 0;
int list_char = 0;

// The pointer leads into nodes_ and is good only until the list next changes.
const VarNode* VarList::find(const std::string& name) const {
  if (sorted_) {
    auto it = std::lower_bound(nodes_.begin(), nodes_.end(), name,
                               [](const VarNode& n, const std::string& k) { return n.name < k; });
    // lower_bound stops at the first name not less than the key, which may be a different name,
    // hence the comparison.
    return it != nodes_.end() && it->name == name ? &*it : nullptr;
  }
  for (const VarNode& n : nodes_)
    if (n.name == name) return &n;
  return nullptr;
}

void VarList::put(const std::string& name, const std::optional<std::string>& value) {
  // Removing first keeps names unique. In an unsorted list it also moves a name that is set again
  // to the end.
  remove(name);
  if (!sorted_) {
    nodes_.push_back({name, value});
    return;
  }
  auto it = std::upper_bound(nodes_.begin(), nodes_.end(), name,
                             [](const std::string& k, const VarNode& n) { return k < n.name; });
  nodes_.insert(it, {name, value});
}

bool VarList::remove(const std::string& name) {
  const VarNode* n = find(name);
  if (!n) return false;
  // The distance from the start of the vector turns the found pointer into the iterator that erase
  // needs.
  nodes_.erase(nodes_.begin() + (n - nodes_.data()));
  return true;
}

namespace {

// Settings whose value zelk runs as command lines, or which decide what ends input: an
// environment exported for other programs (a shell's IGNOREEOF=10, say) must not run
// commands or keep zelk from quitting.
constexpr const char* kNeverFromEnvironment[] = {"ignoreeof", "newline", "sort"};

// Case is ignored here because the environment lookup ignores it too; otherwise IGNOREEOF would
// slip past "ignoreeof".
bool may_come_from_environment(const std::string& name) {
  for (const char* n : kNeverFromEnvironment)
    if (strcasecmp(n, name.c_str()) == 0) return false;
  return true;
}

}  // namespace

std::optional<std::string> get_variable(const VarList& list, const std::string& name) {
  if (const VarNode* n = list.find(name)) return n->value.value_or("");
  // The list is recognised by its address, so a missing alias or header never picks up an
  // environment value.
  if (&list == &variable_list && may_come_from_environment(name)) return platform::get_env_nocase(name);
  return std::nullopt;
}

std::optional<std::string> get_variable(const std::string& name) {
  return get_variable(variable_list, name);
}

bool var_lists_word(const std::string& name, const std::string& word) {
  std::optional<std::string> v = get_variable(name);
  if (!v) return false;
  const std::string& s = *v;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != ',') ++i;
    // The lengths must agree as well, so "new" does not match a listed "news".
    if (i - start == word.size() && strncasecmp(s.c_str() + start, word.c_str(), word.size()) == 0) return true;
  }
  return false;
}

namespace {

const char* const kSpecialNames[] = {"iscurses", "istool", "hdrs_only", "is_shell", "is_sending",
                                     "redirect", "thisfolder", "status", "output", "version"};

bool is_special(const std::string& name) {
  for (const char* s : kSpecialNames)
    if (name == s) return true;
  return false;
}

// Numbers in settings read like atoi: leading blanks, a sign, digits; junk gives 0.
int leading_number(const std::string& text) {
  // strtol stops at the first character that is no digit, so "24 lines" gives 24; the clamping
  // below makes the cast to int fit.
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > 1000000) return 1000000;
  if (v < -1000000) return -1000000;
  return static_cast<int>(v);
}

std::vector<std::string> host_words(std::string value) {
  // Commas become blanks first, so "a, b" and "a b" both give two words and no empty ones.
  std::replace(value.begin(), value.end(), ',', ' ');
  std::vector<std::string> words;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && std::strchr(" \t\n", value[i])) ++i;
    size_t j = i;
    while (j < value.size() && !std::strchr(" \t\n", value[j])) ++j;
    if (j > i) words.push_back(value.substr(i, j - i));
    i = j;
  }
  return words;
}

void help_path_default() {
  // A missing help file is reported by its full name when help is asked for; only a name
  // that cannot be used at all falls back to the bare one.
  platform::FileInfo fi = platform::stat_or_missing(default_help_path);
  // Only a directory gives way to the bare name; a path that does not exist is kept.
  cmd_help_path = fi.exists && fi.is_directory ? "cmd_help" : default_help_path;
}

// The "On set" column: `node` is the value as stored, which some settings rewrite.
void apply_setting(const std::string& name, std::optional<std::string>* node) {
  // v refers to the same object as *node, so a branch must finish reading v before it assigns to
  // *node.
  const std::optional<std::string>& v = *node;
  bool has = v.has_value() && !v->empty();
  if (name == "prompt") {
    prompt_format = v ? *v : kDefaultPrompt;
  } else if (name == "hdr_format") {
    hdr_format = v ? *v : kDefaultHdrFormat;
  } else if (name == "escape") {
    escape_str = v ? *v : "~";
  } else if (name == "crt") {
    // Set without a value gives 18, while an empty value reads as 0 and is raised to 2.
    crt = v ? std::max(2, leading_number(*v)) : 18;
  } else if (name == "screen") {
    screen = v ? std::max(1, leading_number(*v)) : 18;
  } else if (name == "wrapcolumn") {
    // No value or an empty one means 78, and a negative number becomes 0, which is no wrapping.
    // The number used is then stored, so "72x" is kept as "72".
    wrapcolumn = has ? std::max(0, leading_number(*v)) : 78;
    *node = std::to_string(wrapcolumn);
  } else if (name == "warning") {
    turnon(glob_flags, WARNING);
  } else if (name == "mil_time") {
    turnon(glob_flags, MIL_TIME);
  } else if (name == "date_received") {
    turnon(glob_flags, DATE_RECV);
  } else if (name == "history") {
    // The history keeps at least the line being run.
    hist_size = has ? std::max(1, leading_number(*v)) : 1;
  } else if (name == "cmd_help") {
    if (has) {
      cmd_help_path = *v;
    } else {
      help_path_default();
      *node = cmd_help_path;
    }
  } else if (name == "realname") {
    platform::set_env("NAME", v.value_or(""));
  } else if (name == "known_hosts") {
    known_hosts = host_words(v.value_or(""));
  } else if (name == "hostname") {
    host_names = host_words(v.value_or(""));
  } else if (name == "complete") {
    if (has) {
      std::string t = translate_escapes(*v);
      // Translating a non-empty text yields at least one character, so t[0] exists. Going through
      // unsigned char keeps bytes above 127 positive.
      complete_char = static_cast<unsigned char>(t[0]);
      list_char = t.size() > 1 ? static_cast<unsigned char>(t[1]) : 0;
    } else {
      // Escape starts the sequences a Linux terminal sends for its keys; Tab is free.
      *node = "\\t\\CD";
      // These are the codes that the stored text translates to: Tab, and "D" (68) with its low
      // five bits kept, which is 4.
      complete_char = '\t';
      list_char = 4;
    }
  }
}

// Unsetting is not the same as setting without a value: wrapcolumn goes to 0 rather than 78, and
// complete turns completion off rather than choosing Tab.
void undo_setting(const std::string& name) {
  if (name == "prompt") prompt_format = kDefaultPrompt;
  else if (name == "hdr_format") hdr_format = kDefaultHdrFormat;
  else if (name == "escape") escape_str = "~";
  else if (name == "crt") crt = 18;
  else if (name == "screen") screen = 18;
  else if (name == "wrapcolumn") wrapcolumn = 0;
  else if (name == "warning") turnoff(glob_flags, WARNING);
  else if (name == "mil_time") turnoff(glob_flags, MIL_TIME);
  else if (name == "date_received") turnoff(glob_flags, DATE_RECV);
  else if (name == "history") hist_size = 1;
  else if (name == "cmd_help") help_path_default();
  else if (name == "known_hosts") known_hosts.clear();
  else if (name == "hostname") host_names.clear();
  else if (name == "complete") complete_char = list_char = 0;
}

}  // namespace

int unset_variable(VarList& list, const std::string& name) {
  // The refusal comes before anything is removed. set_one unsets first, so its -1 also blocks
  // setting edit_hdrs again while IS_GETTING is on.
  if (&list == &variable_list && name == "edit_hdrs" && ison(glob_flags, IS_GETTING)) {
    print("You must finish this letter first.\n");
    return -1;
  }
  // A name that is not in the list leaves the globals untouched.
  if (!list.remove(name)) return 0;
  if (&list == &variable_list) undo_setting(name);
  return 1;
}

int unset_variable(const std::string& name) { return unset_variable(variable_list, name); }

namespace {

// Steps 3 to 6 of setting one name: refusals, replacing the old node, the side effects.
int set_one(VarList& list, const std::string& name, std::optional<std::string> value) {
  if (&list == &variable_list && is_special(name)) {
    print("You can't change %s with \"set\".\n", name.c_str());
    return 0;
  }
  // Only -1 stops the setting; 0 just means that there was no old node. The old value's effects
  // are undone here before the new ones apply.
  if (unset_variable(list, name) < 0) return 0;
  // Must come before put, since it may rewrite the value: wrapcolumn set without one is stored as
  // "78".
  if (&list == &variable_list) apply_setting(name, &value);
  list.put(name, value);
  return 1;
}

}  // namespace

int add_variable(VarList& list, const Argv& words) {
  size_t i = 0;
  while (i < words.size()) {
    const std::string& w = words[i++];
    std::string name;
    std::optional<std::string> value;
    // The first "=" divides the word, so "a=b=c" sets a to "b=c".
    size_t eq = w.find('=');
    if (eq != std::string::npos) {
      // Words handled before this one stay set; the refusal does not roll them back.
      if (eq == 0) {
        print("No variable specified\n");
        return 0;
      }
      name = w.substr(0, eq);
      value = w.substr(eq + 1);
      // "name=" takes the following word whatever it holds, so "a= b=c" sets a to "b=c". As the
      // last word it stores an empty value.
      if (value->empty() && i < words.size()) value = words[i++];
    } else {
      name = w;
      // A separate "=" also takes the next word, but at the end of the line it leaves the name set
      // without a value.
      if (i < words.size() && words[i] == "=") {
        ++i;
        if (i < words.size()) value = words[i++];
      }
    }
    if (set_one(list, name, value) == 0) return 0;
  }
  return 1;
}

int set_variable(const std::string& name, const std::optional<std::string>& value) {
  return set_one(variable_list, name, value);
}

const std::string& version_string() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::string v = [] {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s (%d.%s.%d %s - %s %d.%d.%d)", "Zelk", 7, "1", 1, "5/02/90",
                  "PC Port", 7, 1, 1);
    return std::string(buf);
  }();
  return v;
}

std::string translate_escapes(const std::string& text) {
  std::string out;
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    // A backslash at the very end has nothing to combine with and is copied as it is.
    if (c != '\\' || i + 1 >= n) {
      out += c;
      ++i;
      continue;
    }
    char d = text[i + 1];
    switch (d) {
      case 'E': out += '\033'; i += 2; continue;
      case 'b': out += '\b'; i += 2; continue;
      case 'f': out += '\f'; i += 2; continue;
      case 'n': out += '\n'; i += 2; continue;
      case 'r': out += '\r'; i += 2; continue;
      case 't': out += '\t'; i += 2; continue;
      case '\\': out += '\\'; i += 2; continue;
      case 'C': {
        if (i + 2 >= n) break;
        char k = text[i + 2];
        // Stays -1 when the character after \C names no control code, and the sequence is then
        // kept as text. "\Cd" is raised to "D" (68) and masked to 4.
        int code = -1;
        if (k == '?') code = 127;
        else if (k == '~') code = 30;
        else if (k == '/') code = 31;
        else if ((k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z') || std::strchr("[\\]^_", k))
          code = (k >= 'a' && k <= 'z' ? k - 'a' + 'A' : k) & 0x1f;
        if (code < 0) break;
        out += static_cast<char>(code);
        i += 3;
        continue;
      }
      default:
        if (d >= '0' && d <= '7') {
          // Reads at most three octal digits: "\101" gives 64 + 0 + 1 = 65, the letter A. Codes 0
          // and above 255, such as "\777" (511), are not converted and keep their backslash.
          size_t j = i + 1;
          int code = 0;
          while (j < n && j < i + 4 && text[j] >= '0' && text[j] <= '7') code = code * 8 + (text[j++] - '0');
          if (code >= 1 && code <= 255) {
            out += static_cast<char>(code);
            i = j;
            continue;
          }
        }
        break;
    }
    // Anything else keeps its backslash; the character after it is copied as it is.
    out += c;
    ++i;
  }
  return out;
}

void reset_variables() {
  // Clearing a list directly bypasses undo_setting, so each global has to be put back by hand
  // below.
  for (VarList* l : {&variable_list, &alias_list, &cmd_alias_list, &my_hdr_list, &fkey_list, &ignore_list})
    l->clear();
  prompt_format = kDefaultPrompt;
  hdr_format = kDefaultHdrFormat;
  escape_str = "~";
  // The start-up value, not the 18 that unsetting crt leaves.
  crt = 24;
  screen = 18;
  wrapcolumn = 0;
  hist_size = 1;
  cmd_help_path = default_help_path;
  known_hosts.clear();
  host_names.clear();
  complete_char = list_char = 0;
  turnoff(glob_flags, WARNING | MIL_TIME | DATE_RECV);
}

}  // namespace zelk

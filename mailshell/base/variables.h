#ifndef MAILSHELL_BASE_VARIABLES_H_
#define MAILSHELL_BASE_VARIABLES_H_

#include <optional>
#include <string>
#include <vector>

#include "mailshell/base/command.h"

/// zelk's variables and the other named lists of the shell (aliases, command aliases,
/// personal headers, function keys, ignored headers). Other modules read a variable
/// only through get_variable: "set" is a value present, "empty" is no value or "".
namespace zelk {

/// One entry of a list: a name and, unless set without one, a value.
struct VarNode {
  std::string name;
  std::optional<std::string> value;
};

/// An ordered list of names, each at most once. Sorted lists keep byte order of the
/// names; the personal-header list keeps insertion order.
class VarList {
 public:
  explicit VarList(bool sorted) : sorted_(sorted) {}
  const std::vector<VarNode>& nodes() const { return nodes_; }
  bool empty() const { return nodes_.empty(); }
  size_t size() const { return nodes_.size(); }
  const VarNode* find(const std::string& name) const;
  /// Replaces any node of that name, then inserts in the list's order.
  void put(const std::string& name, const std::optional<std::string>& value);
  /// True when a node was removed.
  bool remove(const std::string& name);
  void clear() { nodes_.clear(); }

 private:
  bool sorted_;
  std::vector<VarNode> nodes_;
};

extern VarList variable_list;
extern VarList alias_list;
extern VarList cmd_alias_list;
extern VarList my_hdr_list;
extern VarList fkey_list;
extern VarList ignore_list;

/// A node's value ("" for a node without value). For variable_list only, a name that
/// is not in the list falls back to the environment without regard to case.
std::optional<std::string> get_variable(const VarList& list, const std::string& name);
std::optional<std::string> get_variable(const std::string& name);
inline bool var_set(const std::string& name) { return get_variable(name).has_value(); }
/// The value of `name` holds `word` (any case) among its words separated by blanks,
/// tabs or commas, as `quiet` names what to keep quiet about.
bool var_lists_word(const std::string& name, const std::string& word);
/// Set and not "".
inline bool var_nonempty(const std::string& name) {
  auto v = get_variable(name);
  return v && !v->empty();
}

/// Sets names from words as `set` takes them (name, name=value, name= value,
/// name = value; several in a row). Returns 1 when all words were handled, 0 after a
/// refusal or a missing name.
int add_variable(VarList& list, const Argv& words);
/// 1 when a node was removed, 0 when the name was not there, -1 when refused.
/// Undoes the internal state of the setting when the list is variable_list.
int unset_variable(VarList& list, const std::string& name);

/// Sets one variable of variable_list with every side effect of `set` (value none:
/// set without a value). Returns 1, or 0 when refused.
int set_variable(const std::string& name, const std::optional<std::string>& value);
int unset_variable(const std::string& name);

/// "Zelk (7.1.1 5/02/90 - PC Port 7.1.1)".
const std::string& version_string();

/// Turns the backslash sequences of key texts (\E, \Cx, \n, octal, ...) into characters.
std::string translate_escapes(const std::string& text);

// Internal state that follows a variable at once; the rest of the program reads these.
inline constexpr const char* kDefaultPrompt = "Msg %m of %t: ";
inline constexpr const char* kDefaultHdrFormat = "%25f %7d (%l/%c) \"%s\"";
extern std::string prompt_format;
extern std::string hdr_format;
extern std::string escape_str;  // compose escape text; its first character is the escape
extern int crt;                 // lines the screen holds (paging threshold)
extern int screen;              // header summaries per screenful
extern int wrapcolumn;          // compose wrap column, 0 for none
extern int hist_size;           // most history entries kept
extern std::string cmd_help_path;
/// The help file's path before any setting; start-up fills it from the library directory.
extern std::string default_help_path;
extern std::vector<std::string> known_hosts;
extern std::vector<std::string> host_names;  // the variable hostname: this machine's names
extern int complete_char;                    // 0 when completion is off
extern int list_char;

/// Puts the internal state and every list back to the start-up values (tests).
void reset_variables();

}  // namespace zelk

#endif  // MAILSHELL_BASE_VARIABLES_H_

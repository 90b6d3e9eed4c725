/*
 * Keeps two lists of key mappings, one for line mode and one for composition, and replaces typed
 * keys by their mapped text. The map commands pick a list from the command word, turn escapes into
 * real characters and store the pair. While input is read, typed characters are compared with the
 * stored keys, and the text of a match is pushed back to be read as input. For listing and saving,
 * the stored characters are turned into escapes again.
 */
#include "mailshell/terminal/key_maps.h"

#include <cctype>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/output.h"
#include "mailshell/base/shell_words.h"
#include "mailshell/base/variables.h"
#include "mailshell/terminal/line_input.h"
#include "mailshell/terminal/macros.h"
#include "mailshell/terminal/pager.h"

namespace zelk {

// Newest mapping first. A key occurs at most once, because add_mapping removes an equal one before
// it inserts.
KeyMap line_map;
KeyMap compose_map;

namespace {

// True only for a strictly longer whole, so equal strings do not count as prefixes of each other.
bool begins(const std::string& whole, const std::string& start) {
  return whole.size() > start.size() && whole.compare(0, start.size(), start) == 0;
}

// Warns about the first bracketed name that is no macro command; false then.
bool check_macro_value(const std::string& value) {
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash hides the character after it, so an escaped "[" does not open a name.
    if (value[i] == '\\') {
      ++i;
    } else if (value[i] == '[') {
      size_t end = value.find(']', i + 1);
      if (end == std::string::npos) return true;
      std::string name = value.substr(i + 1, end - i - 1);
      if (name != "getstr" && name != "getline") {
        print("Warning: unrecognized curses command: \"%s\"\n", name.c_str());
        return false;
      }
      i = end;
    }
  }
  return true;
}

// Keys and values written back so that the map command reads them as they are.
}  // namespace

// The result points into the map, so use it before the map is changed.
const MapEntry* find_mapping(const std::string& key, const KeyMap& map) {
  for (const MapEntry& e : map)
    if (e.key == key) return &e;
  return nullptr;
}

bool remove_mapping(const std::string& key, KeyMap& map) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it->key != key) continue;
    // Erasing invalidates the iterator, so the loop must end here; keys are unique, so nothing is
    // missed.
    map.erase(it);
    return true;
  }
  return false;
}

// c is compared as an unsigned byte, so characters above 127 match and a negative end-of-input
// code does not.
bool map_starts_with(int c, const KeyMap& map) {
  for (const MapEntry& e : map)
    if (static_cast<unsigned char>(e.key[0]) == c) return true;
  return false;
}

// Stores the mapping whatever it warns about. The result counts warnings downward from -1: -1
// means none, and adding "ab" beside "a" and "abc" gives -3. Prefixes are worth a warning because
// match_key_map takes the shorter key at once, which leaves the longer one out of reach.
int add_mapping(const std::string& key, const std::string& value, KeyMap& map) {
  int result = check_macro_value(value) ? -1 : -2;
  remove_mapping(key, map);
  for (const MapEntry& e : map) {
    const std::string mine = key_display(key, false), its = key_display(e.key, false);
    if (begins(e.key, key)) {
      print("Warning: \"%s\" prefixes \"%s\" (%s)\n", mine.c_str(), its.c_str(), "macro");
    } else if (begins(key, e.key)) {
      print("Warning: \"%s\" (%s) prefixes: \"%s\"\n", its.c_str(), "macro", mine.c_str());
    } else if (key == e.key) {
      print("Something impossible just happened.");
    } else {
      continue;
    }
    --result;
  }
  MapEntry entry;
  entry.key = key;
  if (!value.empty()) entry.value = value;
  map.insert(map.begin(), std::move(entry));
  return result;
}

// Returns 1 with the mapped text pushed as input, or 0 when no key matches. Characters are read on
// only while some longer key could still fit, up to kMaxMapKey. If "ab" is mapped and "a", "x"
// arrive, "x" is pushed back and 0 tells the caller to handle "a" itself.
int match_key_map(int c, const KeyMap& map) {
  std::string typed(1, static_cast<char>(c));
  while (!intr_pending()) {
    bool longer = false;
    for (const MapEntry& e : map) {
      if (e.key == typed) {
        turnon(glob_flags, LINE_MACRO);
        push_macro_text(e.value.value_or(""));
        return 1;
      }
      if (begins(e.key, typed)) longer = true;
    }
    if (!longer || typed.size() >= kMaxMapKey) break;
    int next = next_input_char();
    if (next < 0) break;
    typed += static_cast<char>(next);
  }
  // The first character stays with the caller, so just the ones read here go back.
  if (typed.size() > 1) push_macro_text(typed.substr(1));
  return 0;
}

std::string key_display(const std::string& text, bool long_form) {
  std::string out;
  for (char ch : text) {
    // Unsigned, so that bytes above 127 do not turn negative and pass for control characters.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == 27) out += "\\E";
    else if (c < 32 || c == 127) out += (long_form ? "\\C" : "^") + ctrl_display(c).substr(1);
    else out += ch;
  }
  return out;
}

namespace {

// Keys and results are quoted even where a bare word would read back the same.
std::string quoted_always(const std::string& text) {
  std::string q = quote_value(text);
  // An unchanged result means quote_value found nothing to quote, so plain single quotes are
  // enough.
  return q == text ? "'" + text + "'" : q;
}

}  // namespace

// Writes the maps as map and map! commands, with no heading for an empty map. The long display
// form is used because those commands run their words through translate_escapes.
void save_key_maps(std::FILE* file) {
  const struct {
    const char* title;
    const char* command;
    const KeyMap& map;
  } sections[] = {{"line mode mappings", "map", line_map},
                  {"composition mode mappings", "map!", compose_map}};
  for (const auto& s : sections) {
    if (s.map.empty()) continue;
    std::fprintf(file, "#\n# %s\n#\n", s.title);
    // Oldest first, so that reading the lines back builds the map in the same order.
    for (auto it = s.map.rbegin(); it != s.map.rend(); ++it) {
      const MapEntry& e = *it;
      std::string line = std::string(s.command) + " " + quoted_always(key_display(e.key, true));
      if (e.value) line += " " + quoted_always(key_display(*e.value, true));
      std::fprintf(file, "%s\n", line.c_str());
    }
  }
}

namespace {

// The command word names the map; the help topic drops any "un".
struct MapCommand {
  std::string name;
  std::string topic;
  // Points at one of the two global maps and is not owned.
  KeyMap* map;
};

// Case is ignored: "UNMAP!" gives the topic "map!" and the composition map. A word other than map!
// or unmap! selects the line map.
MapCommand map_command(const std::string& word) {
  std::string lower;
  for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.compare(0, 2, "un") == 0) lower.erase(0, 2);
  return {word, lower, lower == "map!" ? &compose_map : &line_map};
}

// A question's answer, read with completion off. False at end of input.
bool read_answer(std::string* answer, size_t size) {
  int saved_complete = complete_char, saved_list = list_char;
  // With both characters switched off, one of them typed as part of a key is not taken as a
  // request for completion. The saved values go back before the result is looked at, so end of
  // input restores them too.
  complete_char = list_char = 0;
  int r = edit_line(answer, size, 0);
  complete_char = saved_complete;
  list_char = saved_list;
  return r >= 0;
}

int list_map(const MapCommand& mc) {
  if (mc.map->empty()) {
    print("No %s settings.\n", mc.name.c_str());
    return -1;
  }
  page_output(PAGE_START, nullptr);
  page_output(PAGE_LINE, "\nCurrent " + mc.name + " settings:\n\n");
  for (const MapEntry& e : *mc.map) {
    char key[32];
    std::snprintf(key, sizeof key, "%-20.20s  ", key_display(e.key, false).c_str());
    // A negative result ends the listing early, but the pager is still told to finish.
    if (page_output(PAGE_LINE, key + key_display(e.value.value_or(""), true) + "\n") < 0) break;
  }
  page_output(PAGE_FINISH, nullptr);
  return 0;
}

// `typed` affects just the debug message. The result is that of add_mapping, so it is -1 even when
// the mapping drew no warning.
int set_mapping(const MapCommand& mc, const std::string& key, const std::string& text,
                bool typed) {
  std::string value = translate_escapes(text);
  if (debug > 0)
    print("\"%s\" will execute \"%s\".\n", key_display(key, true).c_str(),
          typed ? key_display(value, true).c_str() : "macro");
  return add_mapping(key, value, *mc.map);
}

// Step 4: a key without a value asks for one.
int ask_value(const MapCommand& mc, const std::string& key) {
  // "unset" covers both a key that is not mapped and one stored without a value. End of input
  // leaves the map alone and returns 0; an empty answer is refused with -1.
  const MapEntry* e = find_mapping(key, *mc.map);
  std::string now = e && e->value ? key_display(*e->value, true) : "unset";
  print("\"%s\" = <%s>\nNew macro: ", key_display(key, true).c_str(), now.c_str());
  std::string value;
  if (!read_answer(&value, 256)) return 0;
  if (value.empty()) {
    print("Can't bind to null macro\n");
    return -1;
  }
  return set_mapping(mc, key, value, true);
}

}  // namespace

// The number of words decides: none asks for a key and then its value, one shows that key's
// mapping, and more set it, with everything after the key joined into the value. At the question,
// an empty answer lists the whole map.
int map_cmd(Argv& argv, MsgList&) {
  const MapCommand mc = map_command(argv[0]);
  if (argv.size() > 1 && argv[1] == "-?") return command_help(mc.topic);
  if (argv.size() < 2) {
    print("%s [<CR>=all, -?=help]: ", mc.name.c_str());
    std::string answer;
    if (!read_answer(&answer, 19)) return 0;
    if (answer.empty()) return list_map(mc);
    if (answer == "-?") return command_help(mc.topic);
    return ask_value(mc, translate_escapes(answer));
  }
  const std::string key = translate_escapes(argv[1]);
  if (argv.size() == 2) {
    if (const MapEntry* e = find_mapping(key, *mc.map)) {
      print("\"%s\" is mapped to ", key_display(key, true).c_str());
      print("\"%s\".\n", key_display(e->value.value_or(""), false).c_str());
    } else {
      print("\"%s\" isn't mapped.\n", key_display(key, true).c_str());
    }
    return 0;
  }
  return set_mapping(mc, key, join_words(argv, 2), false);
}

// A key that is not mapped gets a message but still returns 0; -1 is for a question left without
// an answer.
int unmap_cmd(Argv& argv, MsgList&) {
  const MapCommand mc = map_command(argv[0]);
  if (argv.size() > 1 && argv[1] == "-?") return command_help(mc.topic);
  std::string text;
  if (argv.size() > 1) {
    text = argv[1];
  } else {
    print("%s what? ", mc.name.c_str());
    if (!read_answer(&text, 256) || text.empty()) return -1;
  }
  const std::string key = translate_escapes(text);
  if (!remove_mapping(key, *mc.map))
    print("\"%s\" isn't bound to a command.\n", key_display(key, true).c_str());
  return 0;
}

}  // namespace zelk

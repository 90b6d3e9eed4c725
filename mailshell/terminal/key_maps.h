#ifndef MAILSHELL_TERMINAL_KEY_MAPS_H_
#define MAILSHELL_TERMINAL_KEY_MAPS_H_

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "mailshell/base/command.h"

/// Key maps: typed key sequences that the line editor replaces by other text, read as
/// if typed. The line-mode map serves the prompt and questions, the compose-mode map
/// the lines of a letter. The map commands fill them; saveopts writes them back.
namespace zelk {

/// Every entry the map commands make is of this kind.
inline constexpr int kMacroKind = 57;
/// The longest key sequence the matcher reads.
inline constexpr size_t kMaxMapKey = 255;

struct MapEntry {
  int kind = kMacroKind;
  std::string key;                   // escape-translated, at least one character
  std::optional<std::string> value;  // escape-translated; none for an empty one
};
/// Newest entry first; keys are unique.
using KeyMap = std::vector<MapEntry>;
extern KeyMap line_map;     // map
extern KeyMap compose_map;  // map!

/// Adds key -> value to map (replacing an entry of that key) and warns about keys that
/// begin one another. -1, lowered by one for a value naming an unknown bracketed
/// command and by one for each warning.
int add_mapping(const std::string& key, const std::string& value, KeyMap& map);
/// True when key had an entry.
bool remove_mapping(const std::string& key, KeyMap& map);
const MapEntry* find_mapping(const std::string& key, const KeyMap& map);
/// Whether some key of map starts with c.
bool map_starts_with(int c, const KeyMap& map);

/// The input-side matcher: reads on after c while the typed sequence begins some key.
/// On a whole key its value becomes macro text and the result is 1; otherwise what was
/// read after c is given back and the result is 0.
int match_key_map(int c, const KeyMap& map);

/// How key texts are shown: \n, \r, \t, \E, and other control characters as ^X (short
/// form) or \CX (long form, also the form that escape translation reads back).
std::string key_display(const std::string& text, bool long_form);

/// The map commands of both maps, written as saveopts writes them: each non-empty map
/// under its title, one map or map! line per entry.
void save_key_maps(std::FILE* file);

/// map, map!, unmap, unmap! (the command word tells the map).
int map_cmd(Argv& argv, MsgList& list);
int unmap_cmd(Argv& argv, MsgList& list);

}  // namespace zelk

#endif  // MAILSHELL_TERMINAL_KEY_MAPS_H_

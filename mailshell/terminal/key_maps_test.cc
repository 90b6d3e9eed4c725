/*
 * Checks key maps from two sides: the table functions and map commands called directly, and the
 * line editor reading typed keys through the maps. In the editor tests the maps are filled first,
 * type supplies the keys and read_line gives the edited line, so a map's text comes back through
 * macro input as if typed. line_map, compose_map, glob_flags and edit_chars are globals, and steps
 * within a test build on what earlier ones left there.
 */
#include "mailshell/terminal/key_maps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/terminal/macros.h"
#include "tests/support/keyboard_fixture.h"

namespace zelk {
namespace {

using testing_support::KeyboardFixture;

TEST(KeyDisplay, ShortAndLongForms) {
  struct Case {
    std::string text;
    std::string short_form;
    std::string long_form;
  };
  // The expected letter is the control code with bit 0x40 flipped: 0x01 gives A (0x41), 0x7f gives
  // ? (0x3f), 0x1f gives _ (0x5f).
  const std::vector<Case> cases = {
      {"abc", "abc", "abc"},
      {"\x01", "^A", "\\CA"},
      {"\n\r\t", "\\n\\r\\t", "\\n\\r\\t"},
      {"\033[D", "\\E[D", "\\E[D"},
      {"\x7f\x1f", "^?^_", "\\C?\\C_"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_display(c.text, false), c.short_form) << c.long_form;
    EXPECT_EQ(key_display(c.text, true), c.long_form);
  }
}

// Output of f (printed messages), with its result.
template <typename F>
std::string printed(F f, int* result) {
  testing::internal::CaptureStdout();
  *result = f();
  return testing::internal::GetCapturedStdout();
}

TEST(AddMapping, WarnsAboutKeysThatBeginOneAnother) {
  KeyMap map;
  struct Step {
    std::string key, value;
    int result;
    std::string says;
  };
  // The steps share one map, so their order matters. A result is -1 less one per warning: "a",
  // added after "ab" and "abc", begins both and gives -3. For "x" only nosuch is unknown; the
  // quoted and the unclosed bracket of "y" bring no warning.
  const std::vector<Step> steps = {
      {"ab", "one", -1, ""},
      {"abc", "two", -2, "Warning: \"ab\" (macro) prefixes: \"abc\"\n"},
      {"a", "three", -3, "Warning: \"a\" prefixes \"abc\" (macro)\nWarning: \"a\" prefixes \"ab\" (macro)\n"},
      {"ab", "again", -3, "Warning: \"a\" (macro) prefixes: \"ab\"\nWarning: \"ab\" prefixes \"abc\" (macro)\n"},
      {"x", "[getline] [nosuch] [getstr]", -2, "Warning: unrecognized curses command: \"nosuch\"\n"},
      {"y", "\\[nosuch] [unclosed", -1, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    int r = 0;
    EXPECT_EQ(printed([&] { return add_mapping(s.key, s.value, map); }, &r), s.says);
    EXPECT_EQ(r, s.result);
  }
  // Six steps leave five entries because the second "ab" replaced the first. Newest first they are
  // y, x, ab, a, abc, which puts "ab" at index 2.
  ASSERT_EQ(map.size(), 5u);
  EXPECT_EQ(map[0].key, "y");
  EXPECT_EQ(map[2].key, "ab");
  EXPECT_EQ(map[2].value, "again");
  EXPECT_TRUE(remove_mapping("ab", map));
  EXPECT_FALSE(remove_mapping("ab", map));
}

TEST_F(KeyboardFixture, TypedKeysRunTheirMaps) {
  // With escape as the kill key, the text "xx\033uv" loses its xx: escape and u form no editing
  // key, so u is pushed back and the escape erases the line, leaving uv.
  edit_chars.kill = 27;  // as at a terminal
  add_mapping("\x01", "help\n", line_map);
  add_mapping("ab", "AB", line_map);
  // This map cannot fire: "ab" is already a whole key when b arrives, so c is read afterwards as
  // plain text.
  add_mapping("abc", "never", line_map);
  add_mapping("q", "say [getline]!", line_map);
  add_mapping("w", "say [getstr]!", line_map);
  add_mapping("z", "[nosuch]", line_map);
  // The editor offers an escape to the key map before its own key table, so this text is inserted
  // where Left would have moved the cursor.
  add_mapping("\033[D", "<left>", line_map);
  add_mapping("\x0b", "xx\033uv", line_map);
  add_mapping("\x0c", "xy\033[Hu", line_map);
  add_mapping("\x0e", "say \\[getline]", line_map);
  struct Case {
    const char* name;
    std::string keys;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a control key", "\x01", {"help"}},
      {"the shorter key wins", "abcx\n", {"ABcx"}},
      {"no map: the keys are given back", "axb\n", {"axb"}},
      {"a map binds a cursor key", "x\033[D\n", {"x<left>"}},
      {"getline reads a line into the macro", "q" "there\n" "\n", {"say there", "!"}},
      {"getstr without its newline", "w" "there\n" "\n", {"say there!"}},
      {"a name that is no command stays text", "z\n", {"[nosuch]"}},
      {"a key quoted by a backslash", "\\\x01\n", {"\x01"}},
      {"an escape in a map's text is the kill key", "\x0b\n", {"uv"}},
      {"... or an editing key", "\x0c\n", {"uxy"}},
      {"a bracket quoted by a backslash", "\x0e\n", {"say [getline]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    type(c.keys);
    // A case may give several lines: with "say [getline]!" the newline of the answer ends the
    // first line, and the "!" still pending starts the second, which the extra typed newline ends.
    for (const std::string& want : c.lines) {
      std::string line, echo;
      EXPECT_EQ(read_line(&line, 80, &echo), static_cast<int>(want.size()));
      EXPECT_EQ(line, want);
    }
    EXPECT_FALSE(macro_pending());
  }
}

TEST_F(KeyboardFixture, LinesOfALetterUseTheComposeMap) {
  add_mapping("q", "line", line_map);
  add_mapping("q", "letter", compose_map);
  for (bool composing : {false, true}) {
    // The editor picks its map once, as a line starts, so the flag has to be set before read_line.
    if (composing) turnon(glob_flags, IS_GETTING);
    type("q\n");
    std::string line, echo;
    read_line(&line, 80, &echo);
    EXPECT_EQ(line, composing ? "letter" : "line");
  }
}

TEST_F(KeyboardFixture, NestedGetlineAbandonsTheLine) {
  add_mapping("q", "say [getline]", line_map);
  // The first q starts the map's text; the second is typed at its getline step and calls for the
  // same map again. The step's negative result ends the outer line too, and no macro text may be
  // left over.
  type("abq" "q" "more\n");
  std::string line = "", echo;
  EXPECT_EQ(read_line(&line, 80, &echo), -1);
  EXPECT_FALSE(macro_pending());
}

TEST_F(KeyboardFixture, AMacroThatGrowsStopsWhenTheStackIsFull) {
  add_mapping("x", "xy", line_map);
  // Each x read from the macro text matches again and leaves one more y waiting, until the stack
  // is full. The waiting y's then fill the line to its limit of 80, and a further one is refused
  // with the bell.
  type("x\n");
  std::string line, echo, bell;
  EXPECT_EQ(read_line(&line, 80, &echo, &bell), 80);
  EXPECT_EQ(line, std::string(80, 'y'));
  EXPECT_NE(echo.find("calloc: "), std::string::npos);
  EXPECT_FALSE(bell.empty());
}

TEST_F(KeyboardFixture, MacroTextsKeepTheirModes) {
  glob_flags = LINE_MACRO;
  push_macro_text("ab");
  glob_flags = QUOTE_MACRO;
  push_macro_text("c");
  // Pushed text is read before what was already waiting, queued text after it, so the order is c,
  // a, b, z. Each pushed text brings back the mode flags set when it was pushed.
  queue_macro_text("z");
  EXPECT_EQ(next_input_char(), 'c');
  EXPECT_TRUE(ison(glob_flags, QUOTE_MACRO));
  EXPECT_EQ(next_input_char(), 'a');
  EXPECT_EQ(glob_flags & (LINE_MACRO | QUOTE_MACRO), LINE_MACRO);
  unread_input_char('A');
  EXPECT_EQ(next_input_char(), 'A');
  EXPECT_EQ(next_input_char(), 'b');
  EXPECT_TRUE(macro_pending());
  EXPECT_EQ(next_input_char(), 'z');
  EXPECT_FALSE(macro_pending());
  EXPECT_FALSE(flush_macros());
  push_macro_text("left");
  EXPECT_TRUE(flush_macros());
  EXPECT_EQ(glob_flags & (LINE_MACRO | QUOTE_MACRO | IN_MACRO), 0u);
}

TEST_F(KeyboardFixture, SavedMapsReadBackAsTheyWere) {
  add_mapping("\x01", "a 'b'\n", line_map);
  add_mapping("\033[D", "say \"x\"", line_map);
  add_mapping("k", "", compose_map);
  add_mapping("j", "x", compose_map);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  save_key_maps(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  // Entries are written oldest first, so running the lines again rebuilds the newest-first order.
  // A value holding single quotes is put in double quotes, and the other way round.
  EXPECT_EQ(text,
            "#\n# line mode mappings\n#\n"
            "map '\\CA' \"a 'b'\\n\"\n"
            "map '\\E[D' 'say \"x\"'\n"
            "#\n# composition mode mappings\n#\n"
            "map! 'k'\n"
            "map! 'j' 'x'\n");

  // What was written, oldest first, goes back through escape translation to the same map.
  KeyMap saved = line_map;
  line_map.clear();
  MsgList list;
  Argv a{"map", "\\CA", "a 'b'\\n"}, b{"map", "\\E[D", "say \"x\""};
  testing::internal::CaptureStdout();
  map_cmd(a, list);
  map_cmd(b, list);
  testing::internal::GetCapturedStdout();
  // The loop below indexes line_map by the saved size, so a mismatch has to stop the test here.
  ASSERT_EQ(line_map.size(), saved.size());
  for (size_t i = 0; i < saved.size(); ++i) {
    EXPECT_EQ(line_map[i].key, saved[i].key);
    EXPECT_EQ(line_map[i].value, saved[i].value);
  }
}

TEST_F(KeyboardFixture, MapCommands) {
  struct Step {
    Argv words;
    std::string keys;  // typed at the command's questions
    int result;
    std::string says;
  };
  // Each step sees the maps as the previous ones left them: \CB is unset, then bound to "new", and
  // keeps that when the next question gets an empty answer. An empty value given as a word is
  // accepted, though the key is still shown as <unset>.
  const std::vector<Step> steps = {
      {{"map"}, "\n", -1, "map [<CR>=all, -?=help]: \nNo map settings.\n"},
      {{"map", "\\CA", "help\\n"}, "", -1, ""},
      {{"map", "\\CA"}, "", 0, "\"\\CA\" is mapped to \"help\\n\".\n"},
      {{"map", "\\CB"}, "", 0, "\"\\CB\" isn't mapped.\n"},
      {{"map"}, "\\CB\nnew\n", -1, "map [<CR>=all, -?=help]: \\CB\n\"\\CB\" = <unset>\nNew macro: new\n"},
      {{"map"}, "\\CB\n\n", -1,
       "map [<CR>=all, -?=help]: \\CB\n\"\\CB\" = <new>\nNew macro: \nCan't bind to null macro\n"},
      {{"map"}, "\n", 0,
       "map [<CR>=all, -?=help]: \n\nCurrent map settings:\n\n"
       "^B                    new\n^A                    help\\n\n"},
      {{"map", "\\CC", ""}, "", -1, ""},
      {{"map"}, "\\CC\n\n", -1,
       "map [<CR>=all, -?=help]: \\CC\n\"\\CC\" = <unset>\nNew macro: \nCan't bind to null macro\n"},
      {{"MAP!"}, "\n", -1, "MAP! [<CR>=all, -?=help]: \nNo MAP! settings.\n"},
      {{"unmap", "\\CB"}, "", 0, ""},
      {{"unmap", "\\CB"}, "", 0, "\"\\CB\" isn't bound to a command.\n"},
      {{"unmap!"}, "\n", -1, "unmap! what? \n"},
      {{"map"}, "", 0, "map [<CR>=all, -?=help]: "},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::PrintToString(s.words) + " " + testing::PrintToString(s.keys));
    type(s.keys);
    Argv words = s.words;
    MsgList list;
    int r = 0;
    EXPECT_EQ(printed([&] { return words[0].find("un") == 0 || words[0].find("UN") == 0
                                       ? unmap_cmd(words, list)
                                       : map_cmd(words, list); },
                      &r),
              s.says);
    EXPECT_EQ(r, s.result);
  }
}

}  // namespace
}  // namespace zelk

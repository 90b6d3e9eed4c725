/*
 * Checks the editing-key table by matching typed bytes against tables built for named terminal
 * types, and checks which sequences add accepts. The cases cover the three answers of match: a
 * key, a sequence still open, and one that has ended without being an editing key.
 */
#include "mailshell/terminal/keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelk {
namespace {

// Turns the result into a word so that a failed comparison reads as "partial" against "key".
const char* name_of(SeqMatch m) {
  switch (m) {
    case SeqMatch::kKey: return "key";
    case SeqMatch::kPartial: return "partial";
    case SeqMatch::kUnknown: return "unknown";
  }
  return "?";
}

TEST(KeySequences, MatchesWhatTerminalsSend) {
  struct Case {
    const char* term;
    std::string typed;
    SeqMatch match;
    EditKey key;
  };
  // The vt52 row passes only where the terminfo database knows that type; for dumb the same two
  // bytes are complete by form and so unknown. The last row is 42 bytes long with no final
  // character, so the limit of 32 decides it.
  const std::vector<Case> cases = {
      {"xterm", "\033[D", SeqMatch::kKey, EditKey::kLeft},
      {"xterm", "\033OD", SeqMatch::kKey, EditKey::kLeft},
      {"xterm", "\033[C", SeqMatch::kKey, EditKey::kRight},
      {"xterm", "\033[A", SeqMatch::kKey, EditKey::kUp},
      {"xterm", "\033OB", SeqMatch::kKey, EditKey::kDown},
      {"xterm", "\033OH", SeqMatch::kKey, EditKey::kHome},
      {"xterm", "\033OF", SeqMatch::kKey, EditKey::kEnd},
      {"xterm", "\033[3~", SeqMatch::kKey, EditKey::kDelete},
      {"xterm", "\033[1;5D", SeqMatch::kKey, EditKey::kWordLeft},
      {"xterm", "\033[1;5C", SeqMatch::kKey, EditKey::kWordRight},
      {"linux", "\033[1~", SeqMatch::kKey, EditKey::kHome},
      {"linux", "\033[4~", SeqMatch::kKey, EditKey::kEnd},
      {"rxvt", "\033[7~", SeqMatch::kKey, EditKey::kHome},
      {"rxvt", "\033Od", SeqMatch::kKey, EditKey::kWordLeft},
      // Only terminfo knows that a vt52 sends escape D for Left.
      {"vt52", "\033D", SeqMatch::kKey, EditKey::kLeft},
      {"dumb", "\033D", SeqMatch::kUnknown, EditKey::kNone},
      {"no-such-terminal", "\033[D", SeqMatch::kKey, EditKey::kLeft},
      // Not whole yet: read on.
      {"xterm", "\033", SeqMatch::kPartial, EditKey::kNone},
      {"xterm", "\033[", SeqMatch::kPartial, EditKey::kNone},
      {"xterm", "\033[1", SeqMatch::kPartial, EditKey::kNone},
      {"xterm", "\033[1;5", SeqMatch::kPartial, EditKey::kNone},
      {"xterm", "\033O", SeqMatch::kPartial, EditKey::kNone},
      {"linux", "\033[[", SeqMatch::kPartial, EditKey::kNone},
      // Whole, but no editing key: swallowed.
      {"xterm", "\033OP", SeqMatch::kUnknown, EditKey::kNone},       // F1
      {"xterm", "\033[15~", SeqMatch::kUnknown, EditKey::kNone},     // F5
      {"xterm", "\033[1;2A", SeqMatch::kUnknown, EditKey::kNone},    // Shift-Up
      {"linux", "\033[[A", SeqMatch::kUnknown, EditKey::kNone},      // the console's F1
      {"xterm", "\033x", SeqMatch::kUnknown, EditKey::kNone},        // Meta-x
      {"xterm", "\033\033[A", SeqMatch::kUnknown, EditKey::kNone},   // Meta-Up
      {"xterm", "\033[" + std::string(40, '1'), SeqMatch::kUnknown, EditKey::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + testing::PrintToString(c.typed));
    EditKey key = EditKey::kNone;
    // The table is built for the case's own type, since terminal_keys is fixed to the TERM of the
    // process.
    const SeqMatch m = key_sequences_for(c.term).match(c.typed, &key);
    EXPECT_STREQ(name_of(m), name_of(c.match));
    // match sets the key only when it reports kKey, so in the other rows the key column is not
    // compared.
    if (c.match == SeqMatch::kKey) EXPECT_EQ(key, c.key);
  }
}

TEST(KeySequences, ASequenceNotStartingWithEscapeStaysAPlainKey) {
  KeySequences keys;
  keys.add("\177", EditKey::kDelete);
  keys.add("", EditKey::kLeft);
  keys.add("\033[D", EditKey::kLeft);
  keys.add("\033[D", EditKey::kRight);
  // Of four adds one entry stays: "\177" does not start with an escape, the empty string is too
  // short, and the second "\033[D" is a repeat. The match below shows that the repeat did not
  // change Left to Right.
  EXPECT_EQ(keys.size(), 1u);
  EditKey key = EditKey::kNone;
  EXPECT_EQ(keys.match("\033[D", &key), SeqMatch::kKey);
  EXPECT_EQ(key, EditKey::kLeft);
}

}  // namespace
}  // namespace zelk

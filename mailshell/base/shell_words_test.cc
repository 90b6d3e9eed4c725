/*
 * Checks that noted message characters, and no others, are quoted on a shell line, that marks for
 * the same text add up, and that the oldest word is dropped past the limit.
 */
#include "mailshell/base/shell_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk {
namespace {

class ShellWordsTest : public ::testing::Test {
 protected:
  // Noted words are global, so without this they would carry over into the next test.
  void TearDown() override { forget_message_words(); }
};

// marks: 'm' where the character came from a message, '.' where it was typed.
std::vector<bool> marks(const std::string& m) {
  std::vector<bool> v;
  for (char c : m) v.push_back(c == 'm');
  return v;
}

TEST_F(ShellWordsTest, QuotesOnlyTheMessageCharacters) {
  struct Case {
    const char* word;
    const char* marks;  // nullptr: never noted
    const char* shell;
  };
  const Case cases[] = {
      {"$(touch x)", "mmmmmmmmmm", "'$(touch x)'"},
      {"hello; sh evil", "mmmmmmmmmmmmmm", "'hello; sh evil'"},
      {"it's", "mmmm", "'it'\\''s'"},
      {"Re:a|b", "...mmm", "Re:'a|b'"},
      {"a`b`c", ".mmm.", "a'`b`'c"},
      {"typed|shell", nullptr, "typed|shell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    if (c.marks) note_message_word(c.word, marks(c.marks));
    EXPECT_EQ(holds_message_text(c.word), c.marks != nullptr);
    EXPECT_EQ(shell_word(c.word), c.shell);
  }
  // The second word is still noted from the loop above; the others never were and pass through as
  // typed.
  const std::vector<std::string> words = {"echo", "$(touch x)", "\\|", "wc"};
  EXPECT_EQ(shell_command(words), "echo '$(touch x)' \\| wc");
}

TEST_F(ShellWordsTest, SameTextNotedTwiceKeepsEveryMessageCharacter) {
  note_message_word("ab;cd", marks("mm..."));
  // The marks combine to "mm.mm", leaving only the ";" bare.
  note_message_word("ab;cd", marks("...mm"));
  EXPECT_EQ(shell_word("ab;cd"), "'ab';'cd'");
}

TEST_F(ShellWordsTest, OldestWordsAreForgottenPastTheLimit) {
  // The "<=" notes one word more than the limit, so exactly w0 is pushed out.
  for (size_t i = 0; i <= kMaxMessageWords; ++i) note_message_word("w" + std::to_string(i), marks("mm"));
  EXPECT_FALSE(holds_message_text("w0"));
  EXPECT_TRUE(holds_message_text("w1"));
  EXPECT_TRUE(holds_message_text("w" + std::to_string(kMaxMessageWords)));
}

}  // namespace
}  // namespace zelk

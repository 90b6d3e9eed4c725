/*
 * Feeds keystrokes to the line editor and checks what comes of them: the returned length, the
 * stored line, the exact bytes echoed and the bells rung. A test queues its keys with type, sets
 * whatever process-wide state the case depends on (glob_flags, wrapcolumn, term_cols, the
 * history), and then calls read_line, since that state must be in place before the first key is
 * handled. Echo strings are compared byte for byte, so a change in how the screen is repainted
 * fails here even when the stored line stays right. The last test checks ctrl_display alone,
 * without a keyboard.
 */
#include "mailshell/terminal/line_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/history_list.h"
#include "mailshell/base/mime_codecs.h"
#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"
#include "mailshell/terminal/term_size.h"
#include "tests/support/keyboard_fixture.h"

namespace zelk {
namespace {

using testing_support::KeyboardFixture;

// The terminal's charset is read once: these tests run at a UTF-8 terminal, where plain
// ASCII must be edited exactly as at any other.
const bool utf8_terminal = (setenv("LC_ALL", "C.UTF-8", 1), true);

TEST_F(KeyboardFixture, EditingKeys) {
  struct Case {
    const char* name;
    std::string keys;
    size_t size;
    int result;
    std::string line;
    std::string echo;
  };
  // The tab is stored as spaces up to the next multiple of eight: after "abc" it adds five, so
  // with x the length is 9. A control character is one stored byte but two columns, so one erase
  // gives "\b \b" twice. End of input returns -1 yet leaves what was typed in the line.
  const std::vector<Case> cases = {
      {"erase", "ab\bc\n", 80, 2, "ac", "ab\b \bc\n"},
      {"DEL erases", "ab\x7f" "c\n", 80, 2, "ac", "ab\b \bc\n"},
      {"literal next", "\x16\x01\n", 80, 1, "\x01", "^\b \b^A\n"},
      {"control stored", "\x01\n", 80, 1, "\x01", "^A\n"},
      {"erase a control", "\x01\b\n", 80, 0, "", "^A\b \b\b \b\n"},
      {"backslash x", "\\x\n", 80, 2, "\\x", "\\x\n"},
      {"backslash kill", "\\\x15\n", 80, 1, "\x15", "\\\b \b^U\n"},
      {"tab", "abc\tx\n", 80, 9, "abc     x", "abc     x\n"},
      {"tab at a stop", "\t\n", 80, 8, "        ", "        \n"},
      {"word erase", "foo bar\x17\n", 80, 4, "foo ", "foo bar\b \b\b \b\b \b\n"},
      {"word erase at punctuation", "a.bc\x17\n", 80, 2, "a.", "a.bc\b \b\b \b\n"},
      {"kill", "abc\x15x\n", 80, 1, "x", "abc\b \b\b \b\b \bx\n"},
      {"reprint", "ab\x12\n", 80, 2, "ab", "ab\nab\n"},
      {"end of input on empty line", "\x1a", 80, -1, "", ""},
      {"end of input character later", "a\x1a\n", 80, 2, "a\x1a", "a^Z\n"},
      {"closed keyboard", "ab", 80, -1, "ab", "ab"},
      {"CR ends a line", "ab\rcd", 80, 2, "ab", "ab\n"},
      {"continued line", "ab\\\ncd\n", 80, 4, "abcd", "ab\\\ncd\n"},
      {"continued then closed", "ab\\\ncd", 80, -1, "ab\\", "ab\\\ncd"},
      {"size limit", "abcd\b\n", 3, 2, "ab", "abc\b \b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The CR case leaves "cd" unread, and the case after it expects only its own text, so type has
    // to discard leftover keys.
    type(c.keys);
    std::string line, echo, bell;
    EXPECT_EQ(read_line(&line, c.size, &echo, &bell), c.result);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(echo, c.echo);
    // Only the size limit case uses size 3. There d is refused with one bell, and the backspace
    // then removes c, not d, which leaves "ab".
    EXPECT_EQ(bell, std::string(c.size == 3 ? "\a" : ""));
  }
}

TEST_F(KeyboardFixture, TypedAheadTextIsKept) {
  type("cd\n");
  std::string line = "ab", echo;
  // The result counts the two characters already in the line, while the echo shows only the newly
  // typed ones.
  EXPECT_EQ(read_line(&line, 80, &echo), 4);
  EXPECT_EQ(line, "abcd");
  EXPECT_EQ(echo, "cd\n");
}

TEST_F(KeyboardFixture, AnEscapeFromAPipeIsACharacter) {
  // Only a terminal sends sequences: a script's escape is stored, and the line end after
  // it still ends the line.
  type_piped("a\033[Db\nx\033\ny\n");
  std::string line, echo, bell;
  EXPECT_EQ(read_line(&line, 80, &echo, &bell), 5);
  EXPECT_EQ(line, "a\033[Db");
  EXPECT_EQ(echo, "a^[[Db\n");
  line.clear();
  EXPECT_EQ(read_line(&line, 80, &echo, &bell), 2);
  EXPECT_EQ(line, "x\033");
  EXPECT_EQ(bell, "");
}

TEST_F(KeyboardFixture, ComposeLinesWrapAtTheColumn) {
  turnon(glob_flags, IS_GETTING);
  wrapcolumn = 20;
  // The j lands in column 21, past the wrap column of 20. It and the space before it are erased
  // from the screen, which leaves the 19 characters of "the quick brown fox".
  type("the quick brown fox jumps\n");
  std::string line, echo;
  EXPECT_EQ(read_line(&line, 256, &echo), 19);
  EXPECT_EQ(line, "the quick brown fox");
  EXPECT_EQ(echo, "the quick brown fox j\b \b\b \b\n");
  line.clear();
  // No keys are typed for this read: the carried j comes back first, followed by "umps" and the
  // line end still waiting.
  EXPECT_EQ(read_line(&line, 256, &echo), 5);
  EXPECT_EQ(line, "jumps");
  EXPECT_EQ(wrapcolumn, 20);
}

TEST_F(KeyboardFixture, ControlCharactersMoveTheWrapColumnOnlyWhileEchoed) {
  wrapcolumn = 30;
  type("\x01\x02\n");
  std::string line, echo;
  EXPECT_EQ(read_line(&line, 80, &echo), 2);
  // Two stored characters take four columns on the screen as ^A^B. wrapcolumn is process-wide, so
  // any shift made for them has to be undone by the end of the line, or later lines would wrap at
  // the wrong place.
  EXPECT_EQ(wrapcolumn, 30);
}

TEST_F(KeyboardFixture, UnechoedInputWarnsWhenTruncated) {
  // With ECHO_FLAG set the typed characters are not shown, so the warning is the only sign that
  // "secret" was cut to four.
  turnon(glob_flags, ECHO_FLAG);
  type("secret\n");
  std::string line, echo;
  EXPECT_EQ(read_line(&line, 4, &echo), 4);
  EXPECT_EQ(line, "secr");
  EXPECT_EQ(echo, "\nWarning: string too long. Truncated at 4 chars.");
}

TEST_F(KeyboardFixture, QuotedMacroTextIsCutAtTheSize) {
  turnon(glob_flags, QUOTE_MACRO);
  // The macro text is cut to "abc", the warning is printed, and the line is shown again below it.
  // The line is then full, so the typed x is refused with the single bell.
  push_macro_text("abcdef");
  type("x\n");
  std::string line, echo, bell;
  EXPECT_EQ(read_line(&line, 3, &echo, &bell), 3);
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(echo, "abc\nWarning: string too long. Truncated at 3 chars.\nabc\n");
  EXPECT_EQ(bell, "\a");
  // The flag holds for one quoted text only; left on, it would make later input count as quoted
  // too.
  EXPECT_FALSE(ison(glob_flags, QUOTE_MACRO));
}

// A line typed, what it became, and what was shown (not looked at when absent) and rung.
struct TypedLine {
  const char* name;
  std::string keys;
  std::string line;
  std::optional<std::string> echo;
  std::string bell;
};

class EditorFixture : public KeyboardFixture {
 protected:
  void expect_lines(const std::vector<TypedLine>& cases) {
    for (const TypedLine& c : cases) {
      SCOPED_TRACE(c.name);
      type(c.keys);
      std::string line, echo, bell;
      // The expected result is the line's size in bytes, so this helper cannot express a case that
      // ends in -1.
      EXPECT_EQ(read_line(&line, 80, &echo, &bell), static_cast<int>(c.line.size()));
      EXPECT_EQ(line, c.line);
      if (c.echo) EXPECT_EQ(echo, *c.echo);
      EXPECT_EQ(bell, c.bell);
    }
  }
};

// An insertion writes the new character and the tail, then backs up over the tail: X before c
// gives "Xc\b". A deletion also writes a blank over the column left behind. Enter writes the tail
// once more, so that the line end comes after the whole text and not in its middle.
TEST_F(EditorFixture, CursorKeysEditInsideTheLine) {
  const std::string left = "\033[D", right = "\033[C", home = "\033[H", end = "\033[F";
  // Word right stops at the end of a word, not at the start of the next: in the words case Z lands
  // directly after foo, giving "YfooZ Xbar".
  const std::string del = "\033[3~", word_left = "\033[1;5D", word_right = "\033[1;5C";
  expect_lines({
      {"insert", "abc" + left + "X\n", "abXc", "abc\bXc\bc\n", ""},
      {"application mode left", "abc\033ODX\n", "abXc", "abc\bXc\bc\n", ""},
      {"home and end", "bc" + home + "a" + end + "d\n", "abcd", "bc\b\babc\b\bbcd\n", ""},
      {"erase before the cursor", "abc" + left + "\b\n", "ac", "abc\b\bc \b\bc\n", ""},
      {"delete at the cursor", "abc" + home + del + "\n", "bc", "abc\b\b\bbc \b\b\bbc\n", ""},
      {"delete at the end", "ab" + del + "\n", "ab", "ab\n", "\a"},
      {"left at the start", "a" + left + left + "b\n", "ba", "a\bba\ba\n", "\a"},
      {"right at the end", "a" + right + "\n", "a", "a\n", "\a"},
      {"words", "foo bar" + word_left + "X" + word_left + word_left + "Y" + word_right + "Z\n",
       "YfooZ Xbar", "foo bar\b\b\bXbar\b\b\b\b\b\b\b\bYfoo Xbar\b\b\b\b\b\b\b\b"
       "fooZ Xbar\b\b\b\b\b Xbar\n", ""},
      {"a control character inside", "ab" + left + "\x16\x01\n", "a\x01" "b",
       "ab\b^b\b\bb \b\b^Ab\bb\n", ""},
      {"kill from inside", "abc" + left + left + "\x15x\n", "x", "abc\b\bbc\b \b\b \b\b \bx\n", ""},
      {"word erase from inside", "foo bar" + left + "\x17\n", "foo r",
       "foo bar\b\br \b\b\br \b\br\n", ""},
      {"unknown sequence dropped", "a\033OPb\033[15~c\n", "abc", "abc\n", "\a\a"},
      {"meta key dropped", "a\033xb\n", "ab", "ab\n", "\a"},
      {"up without a history", "a\033[A\n", "a", "a\n", "\a"},
  });
}

TEST_F(EditorFixture, UTF8CharactersAreEditedWholeByTheirColumns) {
  // Every column count below depends on this, so the test stops here if the UTF-8 locale did not
  // take effect.
  ASSERT_TRUE(utf8_terminal && locale_is_utf8());
  const std::string left = "\033[D", right = "\033[C", home = "\033[H", del = "\033[3~";
  const std::string word_left = "\033[1;5D";
  // Two bytes and one column, three bytes and two columns, a combining mark of none.
  const std::string e_acute = "\xc3\xa9", wide = "\xe4\xb8\xad", acute = "\xcc\x81";
  // With room for three bytes, a takes one and the wide character would need three more, so it is
  // refused with a bell. The b still fits afterwards.
  type("a" + wide + "b\n");
  std::string line, echo, bell;
  EXPECT_EQ(read_line(&line, 3, &echo, &bell), 2);
  EXPECT_EQ(line, "ab") << "a character that does not fit is refused whole";
  EXPECT_EQ(bell, "\a");
  // Cursor moves and blanks go by columns, the stored length by bytes. A tab after a wide
  // character adds six spaces, since the character fills two columns. Erasing a combining mark
  // frees no column, so the editor steps back and prints the bare e over the accented one.
  expect_lines({
      {"erase a two-byte character", "h" + e_acute + "\b\n", "h", "h" + e_acute + "\b \b\n", ""},
      {"erase a wide character", "a" + wide + "\b\n", "a", "a" + wide + "\b \b\b \b\n", ""},
      {"erase a combining mark", "e" + acute + "\b\n", "e", "e" + acute + "\be\n", ""},
      {"erase a combining mark inside", "e" + acute + "x" + left + "\b\n", "ex",
       "e" + acute + "x\b\bex\b\bex\n", ""},
      {"tab stop by columns", wide + "\tx\n", wide + "      x", std::nullopt, ""},
      {"left over a character, insert", "a" + e_acute + left + "X\n", "aX" + e_acute,
       "a" + e_acute + "\bX" + e_acute + "\b" + e_acute + "\n", ""},
      {"left over a wide character, insert", wide + left + "X\n", "X" + wide,
       wide + "\b\bX" + wide + "\b\b" + wide + "\n", ""},
      {"right over a wide character", wide + "a" + home + right + "X\n", wide + "Xa",
       wide + "a\b\b\b" + wide + "Xa\ba\n", ""},
      {"delete a wide character", wide + "a" + home + del + "\n", "a",
       wide + "a\b\b\ba  \b\b\ba\n", ""},
      {"erase a wide character inside", wide + "a" + left + "\b\n", "a",
       wide + "a\b\b\ba  \b\b\ba\n", ""},
      {"a character typed inside shows whole", "ab" + left + e_acute + "\n", "a" + e_acute + "b",
       "ab\b" + e_acute + "b\bb\n", ""},
      {"word erase takes the whole word", "say h" + e_acute + "llo\x17\n", "say ", std::nullopt, ""},
      {"word left over the whole word", "h" + e_acute + "llo" + word_left + "X\n", "Xh" + e_acute + "llo",
       std::nullopt, ""},
  });
}

TEST_F(KeyboardFixture, UTF8TextWrapsByColumns) {
  ASSERT_TRUE(utf8_terminal && locale_is_utf8());
  const std::string e5 = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", wide = "\xe4\xb8\xad";
  std::string line, echo;
  // Ten columns in fifteen bytes fit a wrap column of ten.
  turnon(glob_flags, IS_GETTING);
  // Five two-byte letters and " abcd" make exactly ten columns, so nothing is carried over;
  // counting the fifteen bytes would break the line.
  wrapcolumn = 10;
  type(e5 + " abcd\n");
  EXPECT_EQ(read_line(&line, 256, &echo), 15);
  EXPECT_EQ(line, e5 + " abcd");
  turnoff(glob_flags, IS_GETTING);
  wrapcolumn = 0;
  // A prompt of four columns on a terminal ten wide: the third wide character fills the row.
  line.clear();
  type(wide + wide + wide + "\n");
  term_cols = 10;
  // Tells the output tracking that a prompt stands on the row, so the editor starts from column 4.
  // Three wide characters add six columns and fill the ten, hence the "\r\n" before the line's own
  // newline.
  note_output("\nabcd");
  EXPECT_EQ(read_line(&line, 80, &echo), 9);
  term_cols = 0;
  EXPECT_EQ(echo, wide + wide + wide + "\r\n\n");
}

TEST_F(KeyboardFixture, ALineWiderThanTheTerminalWrapsAndTheCursorFollows) {
  // A prompt of four columns on a terminal ten wide.
  struct Case {
    const char* name;
    std::string keys;
    std::string line;
    std::string echo;
  };
  // In the first case six digits fit beside the prompt and four go to the next row. Home therefore
  // goes up one row and right to column 4, and after X is inserted the cursor belongs at column 5.
  // In the margin case "abcde" ends with one column free, too few for the wide character, so
  // erasing it must also go back up to column 9.
  const std::vector<Case> cases = {
      {"home and insert across the wrap", "0123456789\033[HX\033[F\n", "X0123456789",
       "012345\r\n6789\r\033[A\033[4CX0123456789\r\033[A\033[5C0123456789\n"},
      {"erase back over the wrap", "0123456\b\b\n", "01234",
       "012345\r\n6\b \b\r\033[A\033[9C \r\n\r\033[A\033[9C\n"},

      // The terminal leaves the last column empty and puts a wide character on the next row.
      {"a wide character at the margin, erased", "abcde\xe4\xb8\xad\b\n", "abcde",
       "abcde\xe4\xb8\xad\b \b\b \b\r\033[A\033[9C \r\n\r\033[A\033[9C\n"},
      {"a wide character at the margin, home and insert", "abcde\xe4\xb8\xad\033[HX\n", "Xabcde\xe4\xb8\xad",
       "abcde\xe4\xb8\xad\r\033[A\033[4CXabcde\xe4\xb8\xad\r\033[A\033[5Cabcde\xe4\xb8\xad\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    type(c.keys);
    term_cols = 10;
    note_output("\nabcd");
    std::string line, echo;
    EXPECT_EQ(read_line(&line, 80, &echo), static_cast<int>(c.line.size()));
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(echo, c.echo);
    // The tracked column has to follow all the cursor moves and wraps and be back at zero after
    // the line end.
    EXPECT_EQ(output_column(), 0u);
    // The width is process-wide, so it is put back before the next case or test.
    term_cols = 0;
  }
}

TEST_F(EditorFixture, UpAndDownWalkTheHistory) {
  // The history needs room for all three lines, or the older ones could not be reached.
  hist_size = 10;
  for (const char* line : {"first", "second", "third"}) add_history({line});
  const std::string up = "\033[A", down = "\033[B";
  // Each case starts its walk from "third" again, so neither the position nor the lines read here
  // carry over. A fourth up rings and stays on "first". In the last case two erasures turn "third"
  // into "thi" before "ee" is added.
  expect_lines({
      {"latest", up + "\n", "third", std::nullopt, ""},
      {"older", up + up + "\n", "second", std::nullopt, ""},
      {"past the oldest", up + up + up + up + "\n", "first", std::nullopt, "\a"},
      {"back down to what was typed", "ty" + up + up + down + down + "\n", "ty", std::nullopt, ""},
      {"below what was typed", down + "x\n", "x", std::nullopt, "\a"},
      {"edited after the walk", up + "\b\bee\n", "thiee", std::nullopt, ""},
  });
  hist_size = 1;
}

TEST(CtrlDisplay, ShowsEveryControlCharacter) {
  EXPECT_EQ(ctrl_display(0), "^@");
  EXPECT_EQ(ctrl_display(1), "^A");
  EXPECT_EQ(ctrl_display(26), "^Z");
  EXPECT_EQ(ctrl_display(27), "^[");
  EXPECT_EQ(ctrl_display(28), "^\\");
  EXPECT_EQ(ctrl_display(29), "^]");
  // The other codes below 32 show the character 64 places higher, as 1 gives A. For 30 that would
  // be a second caret, and a tilde is shown instead.
  EXPECT_EQ(ctrl_display(30), "^~");
  EXPECT_EQ(ctrl_display(31), "^_");
  // DEL lies above the control range; flipping its 64 bit gives 63, the question mark.
  EXPECT_EQ(ctrl_display(127), "^?");
}

}  // namespace
}  // namespace zelk

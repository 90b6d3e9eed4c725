#include "mailshell/terminal/line_input.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/history_list.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/mime_codecs.h"
#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"
#include "mailshell/terminal/completion.h"
#include "mailshell/terminal/key_maps.h"
#include "mailshell/terminal/keys.h"
#include "mailshell/terminal/term_size.h"
#include "platform/terminal.h"

namespace zelk {

EditChars edit_chars;

namespace {

int pending_key = -1;

bool is_ctrl(int c) { return (c >= 0 && c < 32) || c == 127; }

void echo(const std::string& s) {
  if (ison(glob_flags, ECHO_FLAG)) return;
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

void ring_bell() {
  std::fputc(7, stderr);
  std::fflush(stderr);
}

// Where the line being edited sits on the screen: the column its first character is
// in and the terminal's width (0 when unknown: then the line is taken to fit its row).
struct ScreenLine {
  size_t origin = 0;
  size_t cols = 0;
};
ScreenLine screen_line;
// Where the cursor stands when a getstr step starts its line inside the current one.
size_t inner_origin = 0;
bool have_inner_origin = false;

size_t columns_of(int c) { return is_ctrl(c) ? 2 : 1; }

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// The bytes of the character that `lead` starts: with a UTF-8 terminal a whole
// sequence, otherwise one.
size_t lead_len(int lead) {
  if (!locale_is_utf8()) return 1;
  return lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 && lead < 0xf0 ? 3 : lead >= 0xc2 && lead < 0xe0 ? 2 : 1;
}

// The bytes of the character at line[i], looking no further than n; one that n cuts
// is *partial (its other bytes are still to be typed). A byte that starts no valid
// sequence is a character of its own.
size_t char_len(const std::string& line, size_t i, size_t n, bool* partial) {
  *partial = false;
  const size_t len = lead_len(static_cast<unsigned char>(line[i]));
  size_t k = 1;
  while (k < len && i + k < n && is_continuation(line[i + k])) ++k;
  if (k == len) return len;
  if (i + k < n) return 1;
  *partial = true;
  return k;
}

// Where the character that ends at pos starts.
size_t char_before(const std::string& line, size_t pos) {
  size_t p = pos - 1;
  while (p > 0 && pos - p < 4 && is_continuation(line[p])) --p;
  bool partial;
  return p < pos - 1 && char_len(line, p, pos, &partial) == pos - p ? p : pos - 1;
}

size_t char_after(const std::string& line, size_t pos, size_t n) {
  bool partial;
  return pos + char_len(line, pos, n, &partial);
}

// A character two columns wide that would start in a row's last column: the terminal
// leaves that column empty and puts the character at the start of the next row.
size_t pad_before(size_t col, size_t char_cols) {
  return char_cols == 2 && screen_line.cols > 1 && (screen_line.origin + col) % screen_line.cols == screen_line.cols - 1;
}

// The column where the first n bytes of line end on the screen; a character not yet
// typed whole takes none so far.
size_t width_of(const std::string& line, size_t n) {
  n = std::min(n, line.size());
  size_t w = 0;
  for (size_t i = 0; i < n;) {
    bool partial;
    const size_t len = char_len(line, i, n, &partial);
    if (partial) {
    } else if (len == 1) {
      w += columns_of(static_cast<unsigned char>(line[i]));
    } else {
      const size_t cols = display_width(std::string_view(line).substr(i, len));
      w += pad_before(w, cols) + cols;
    }
    i += len;
  }
  return w;
}

// The column where text shown from column col ends (text as shown: controls made visible).
size_t end_col(const std::string& text, size_t col) {
  for (size_t i = 0; i < text.size();) {
    bool partial;
    const size_t len = char_len(text, i, text.size(), &partial);
    const size_t cols = display_width(std::string_view(text).substr(i, len));
    col += pad_before(col, cols) + cols;
    i += len;
  }
  return col;
}

bool ends_inside_char(const std::string& line, size_t n) {
  if (n == 0) return false;
  bool partial;
  char_len(line, char_before(line, n), n, &partial);
  return partial;
}

size_t screen_row(size_t col) { return (screen_line.origin + col) / screen_line.cols; }

// Shows text that starts at column `col` of the line. A cursor left at the right margin
// is moved on to the next row, as the terminal would only do with the next character.
void show_at(const std::string& text, size_t col, size_t text_cols) {
  echo(text);
  if (screen_line.cols && text_cols > 0 && (screen_line.origin + col + text_cols) % screen_line.cols == 0)
    echo("\r\n");
}
void show_at(const std::string& text, size_t col) { show_at(text, col, end_col(text, col) - col); }

// Moves the cursor back from column `from` of the line to column `to`: backspaces
// within a row, up and across when the line has wrapped in between.
void back_to(size_t from, size_t to) {
  if (from <= to) return;
  if (!screen_line.cols || screen_row(from) == screen_row(to)) {
    echo(std::string(from - to, '\b'));
    return;
  }
  std::string moves = "\r";
  for (size_t r = screen_row(to); r < screen_row(from); ++r) moves += "\033[A";
  const size_t across = (screen_line.origin + to) % screen_line.cols;
  if (across > 0) moves += "\033[" + std::to_string(across) + "C";
  echo(moves);
}

// Stores c and shows it; a control character takes two columns, so the wrap column
// moves in by one.
void store(std::string* line, size_t* count, int c, bool show = true) {
  line->resize(*count);
  const size_t col = width_of(*line, *count);
  *line += static_cast<char>(c);
  ++*count;
  if (!show) return;
  if (is_ctrl(c)) {
    show_at(ctrl_display(c), col);
    if (wrapcolumn > 1) --wrapcolumn;
  } else {
    show_at(std::string(1, static_cast<char>(c)), col, width_of(*line, *count) - col);
  }
}

// Set while reading a line that must be refused when it does not fit (edit_line with
// `refused`); the refusal itself is noted in long_line.
bool refuse_long = false;
bool long_line = false;

int edit_line_impl(std::string* line, size_t size, size_t start);

}  // namespace

std::string ctrl_display(int c) {
  if (c == 127) return "^?";
  if (c == 30) return "^~";
  if (c == 31) return "^_";
  return std::string{'^', static_cast<char>('@' + (c & 31))};
}

void init_terminal_input() {
  edit_chars = EditChars();
  follow_terminal_size();
  platform::TermChars tc;
  if (!platform::terminal_chars(0, &tc)) return;
  platform::remember_terminal_modes(0);
  // The user's own terminal settings win; what they leave unset keeps zelk's default.
  edit_chars.kill = 27;
  if (tc.erase >= 0) edit_chars.erase = tc.erase;
  if (tc.kill >= 0) edit_chars.kill = tc.kill;
  if (tc.werase >= 0) edit_chars.werase = tc.werase;
  if (tc.eof >= 0) edit_chars.eof = tc.eof;
  if (tc.reprint >= 0) edit_chars.reprint = tc.reprint;
  if (tc.lnext >= 0) edit_chars.lnext = tc.lnext;
}

int read_key() {
  if (pending_key >= 0) {
    int c = pending_key;
    pending_key = -1;
    return c;
  }
  while (true) {
    int c = platform::read_byte(0);
    if (c == -2) {
      process_pending_signals();
      if (intr_pending()) return -1;
      continue;
    }
    return c == '\r' ? '\n' : c;
  }
}

void unread_key(int c) { pending_key = c; }

void erase_char(std::string* line, size_t* count) {
  if (*count == 0) return;
  const size_t from = char_before(*line, *count);
  const std::string gone = line->substr(from, *count - from);
  const size_t old_end = width_of(*line, *count);
  *count = from;
  line->resize(*count);
  // Backspace, blank, backspace for each column the character took.
  const size_t col = width_of(*line, *count);
  for (size_t k = old_end - col; k > 0; --k) {
    back_to(col + k, col + k - 1);
    show_at(" ", col + k - 1);
    back_to(col + k, col + k - 1);
  }
  // A combining mark sits on the character before it: that one is shown again bare.
  if (gone.size() > 1 && display_width(gone) == 0 && from > 0) {
    const size_t base = char_before(*line, from);
    const size_t base_col = width_of(*line, base);
    if (base_col < col && !is_ctrl(static_cast<unsigned char>((*line)[base]))) {
      back_to(col, base_col);
      show_at(line->substr(base), base_col);
    }
  }
  if (gone.size() == 1 && is_ctrl(static_cast<unsigned char>(gone[0])) && wrapcolumn != 0) ++wrapcolumn;
}

int wrap_line(std::string* line, size_t* count) {
  // Columns of text count; a character still being typed is waited for.
  if (wrapcolumn < 1 || display_width(std::string_view(*line).substr(0, *count)) <= static_cast<size_t>(wrapcolumn) ||
      isoff(glob_flags, IS_GETTING) || ison(glob_flags, QUOTE_MACRO | ECHO_FLAG) ||
      ends_inside_char(*line, *count))
    return 0;
  size_t b = prefix_for_columns(std::string_view(*line).substr(0, *count), static_cast<size_t>(wrapcolumn));
  while (b > 0 && !std::isspace(static_cast<unsigned char>((*line)[b]))) --b;
  if (!std::isspace(static_cast<unsigned char>((*line)[b]))) return 0;
  std::string word = line->substr(b + 1, *count - b - 1);
  size_t keep = b;
  while (keep > 0 && std::isspace(static_cast<unsigned char>((*line)[keep - 1]))) --keep;
  while (*count > keep) erase_char(line, count);
  if (!word.empty()) {
    turnon(glob_flags, QUOTE_MACRO);
    push_macro_text(word);
  }
  return 1;
}

int edit_line(std::string* buf, size_t size, size_t start) {
  platform::RawMode raw(0);
  // A getstr step reads a line in the middle of another one.
  const ScreenLine outer = screen_line;
  int r = edit_line_impl(buf, size, start);
  screen_line = outer;
  line_has_text = 0;
  return r;
}

int edit_line(std::string* buf, size_t size, size_t start, bool* refused) {
  refuse_long = !platform::is_terminal(0);
  long_line = false;
  int r = edit_line(buf, size, start);
  *refused = long_line;
  refuse_long = long_line = false;
  return r;
}

namespace {

// One line while it is edited. The line holds exactly count characters; the cursor is
// where typing goes in, at the end unless the cursor keys moved it.
struct LineEdit {
  std::string* line;
  size_t size;       // most characters kept
  size_t count = 0;  // characters typed so far
  size_t cursor = 0;
  bool literal = false;  // a backslash (or literal-next) quotes the next character
  bool ctrlv = false;    // ... and it was literal-next
  bool macro = false;    // characters come from macro text
  const KeyMap* map = nullptr;  // the key map of this line, none while macro text is read
  int saved_wrap = 0;    // wrapcolumn as the line found it
  int history_back = 0;  // how far Up has gone into the history; 0 is the line typed
  std::string typed;     // that line, kept while an older one is shown
  size_t drop_rest = 0;  // bytes still to come of a character refused for want of room
};

// What a key did to the line.
enum class KeyResult {
  kNext,     // read on (after the wrap check)
  kNoWrap,   // read on, without the wrap check
  kLineEnd,  // the line is done
  kEnd,      // end of input: the line is abandoned
};

std::string shown(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    out += is_ctrl(c) ? ctrl_display(c) : std::string(1, ch);
  }
  return out;
}

size_t cursor_col(const LineEdit& ed) { return width_of(*ed.line, ed.cursor); }

// After the line was shown again from its start: the cursor goes back to its place.
void shown_again(LineEdit& ed) {
  screen_line.origin = 0;
  back_to(width_of(*ed.line, ed.count), cursor_col(ed));
}

// After a change at the cursor: the rest of the line shown again, `blanks` columns that
// it no longer covers cleared, and the cursor put back.
void redraw_tail(LineEdit& ed, size_t blanks) {
  const size_t col = cursor_col(ed);
  const std::string tail = shown(ed.line->substr(ed.cursor)) + std::string(blanks, ' ');
  show_at(tail, col);
  back_to(end_col(tail, col), col);
}

void move_to(LineEdit& ed, size_t pos) {
  const size_t col = cursor_col(ed);
  if (pos < ed.cursor) back_to(col, width_of(*ed.line, pos));
  else if (pos > ed.cursor) show_at(shown(ed.line->substr(ed.cursor, pos - ed.cursor)), col);
  ed.cursor = pos;
}

// Stores c at the cursor, shown as `show` (nothing for an empty one).
void insert_char(LineEdit& ed, int c, const char* show = nullptr) {
  const size_t col = cursor_col(ed);
  if (ed.cursor == ed.count) {
    store(ed.line, &ed.count, c, show == nullptr);
    if (show) show_at(show, col);
    ed.cursor = ed.count;
    return;
  }
  ed.line->insert(ed.cursor, 1, static_cast<char>(c));
  ++ed.count;
  ++ed.cursor;
  // The bytes of a character go to the screen together, once the last has come.
  if (ends_inside_char(*ed.line, ed.cursor)) return;
  const size_t from = char_before(*ed.line, ed.cursor);
  show_at(show ? std::string(show) : shown(ed.line->substr(from, ed.cursor - from)), col);
  if (!show && is_ctrl(c) && wrapcolumn > 1) --wrapcolumn;
  redraw_tail(ed, 0);
}

// Takes out the character at pos (the cursor or the one before it).
void remove_char(LineEdit& ed, size_t pos, bool show = true) {
  const size_t end = char_after(*ed.line, pos, ed.count);
  if (ed.cursor == ed.count && end == ed.count) {
    if (show) {
      erase_char(ed.line, &ed.count);
    } else {
      ed.count = pos;
      ed.line->resize(ed.count);
    }
    ed.cursor = ed.count;
    return;
  }
  const std::string gone = ed.line->substr(pos, end - pos);
  const size_t old_end = width_of(*ed.line, ed.count);
  if (pos < ed.cursor) {
    if (show) back_to(cursor_col(ed), width_of(*ed.line, pos));
    ed.cursor -= gone.size();
  }
  ed.line->erase(pos, gone.size());
  ed.count -= gone.size();
  // A combining mark goes off the screen only when the character it sat on is shown again.
  const bool mark = gone.size() > 1 && display_width(gone) == 0 && pos > 0;
  if (show && mark) {
    const size_t base = char_before(*ed.line, pos);
    back_to(cursor_col(ed), width_of(*ed.line, base));
    ed.cursor = base;
  }
  const size_t new_end = width_of(*ed.line, ed.count);
  if (show) redraw_tail(ed, old_end > new_end ? old_end - new_end : 0);
  if (show && mark) move_to(ed, pos);
  if (gone.size() == 1 && is_ctrl(static_cast<unsigned char>(gone[0])) && wrapcolumn != 0) ++wrapcolumn;
}

void erase_before(LineEdit& ed) {
  if (ed.cursor > 0) remove_char(ed, char_before(*ed.line, ed.cursor));
}

// With a UTF-8 terminal the bytes of other characters than ASCII belong to words too.
bool is_word(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || (u >= 0x80 && locale_is_utf8());
}

size_t word_left(const LineEdit& ed) {
  size_t p = ed.cursor;
  while (p > 0 && !is_word((*ed.line)[p - 1])) --p;
  while (p > 0 && is_word((*ed.line)[p - 1])) --p;
  return p;
}

size_t word_right(const LineEdit& ed) {
  size_t p = ed.cursor;
  while (p < ed.count && !is_word((*ed.line)[p])) ++p;
  while (p < ed.count && is_word((*ed.line)[p])) ++p;
  return p;
}

// The whole line becomes text (an entry of the history, or the line typed before).
void replace_line(LineEdit& ed, const std::string& text) {
  move_to(ed, ed.count);
  while (ed.count > 0) erase_char(ed.line, &ed.count);
  ed.cursor = 0;
  for (char c : text) {
    if (ed.count >= ed.size) break;
    insert_char(ed, static_cast<unsigned char>(c));
  }
}

// Up (step 1 back) and Down (step -1).
void walk_history(LineEdit& ed, int step) {
  const int back = ed.history_back + step;
  if (back < 0 || back > history_count()) {
    ring_bell();
    return;
  }
  if (ed.history_back == 0) ed.typed = ed.line->substr(0, ed.count);
  ed.history_back = back;
  replace_line(ed, back == 0 ? ed.typed : history_line(history_count() - back));
}

void edit_key_action(LineEdit& ed, EditKey key) {
  switch (key) {
    case EditKey::kLeft:
      if (ed.cursor > 0) move_to(ed, char_before(*ed.line, ed.cursor));
      else ring_bell();
      break;
    case EditKey::kRight:
      if (ed.cursor < ed.count) move_to(ed, char_after(*ed.line, ed.cursor, ed.count));
      else ring_bell();
      break;
    case EditKey::kHome: move_to(ed, 0); break;
    case EditKey::kEnd: move_to(ed, ed.count); break;
    case EditKey::kWordLeft: move_to(ed, word_left(ed)); break;
    case EditKey::kWordRight: move_to(ed, word_right(ed)); break;
    case EditKey::kDelete:
      if (ed.cursor < ed.count) remove_char(ed, ed.cursor);
      else ring_bell();
      break;
    case EditKey::kUp: walk_history(ed, 1); break;
    case EditKey::kDown: walk_history(ed, -1); break;
    case EditKey::kNone: break;
  }
}

// Whether more of a sequence is there to read: from macro text at once, from the
// keyboard when it comes with the escape.
bool sequence_goes_on() {
  return macro_pending() || pending_key >= 0 || platform::byte_ready(0, kEscapeWaitMs);
}

// An escape: a key map that starts with it gets it first, then the editing keys. False
// for an escape alone, which is then an ordinary key (the kill character, perhaps).
// A sequence that is no editing key is read to its end and dropped with a bell.
bool escape_sequence(LineEdit& ed) {
  if (ed.map && map_starts_with(27, *ed.map) && match_key_map(27, *ed.map)) return true;
  // Macro text is no terminal: an escape there is the key itself unless a whole
  // editing-key sequence follows, and what came after it is read again. Keys from a
  // file or pipe are no terminal's either: there the escape is a character.
  const bool from_macro = macro_pending();
  if (!from_macro && !platform::keys_from_terminal(0)) return false;
  if (!sequence_goes_on()) return false;
  std::string typed(1, '\033');
  EditKey key = EditKey::kNone;
  do {
    const int c = next_input_char();
    if (c < 0) break;
    typed += static_cast<char>(c);
    const SeqMatch m = terminal_keys().match(typed, &key);
    if (m == SeqMatch::kKey) {
      edit_key_action(ed, key);
      return true;
    }
    if (m == SeqMatch::kUnknown) break;
  } while (sequence_goes_on());
  if (from_macro) {
    push_macro_text(typed.substr(1));
    return false;
  }
  ring_bell();
  return true;
}

// Step 3b: characters taken as they are (quoted macro text, unechoed input).
KeyResult store_as_is(LineEdit& ed, int c) {
  if (ed.count < ed.size) {
    insert_char(ed, c);
    return KeyResult::kNext;
  }
  print("\nWarning: string too long. Truncated at %zu chars.", ed.size);
  if (isoff(glob_flags, QUOTE_MACRO)) return KeyResult::kLineEnd;
  discard_macro_input();
  // Show what was kept, so that typing goes on from a line the user can see.
  print("\n%s", ed.line->c_str());
  shown_again(ed);
  return KeyResult::kNoWrap;
}

// Step 3f: the character after a backslash or literal-next.
void take_literal(LineEdit& ed, int c) {
  const EditChars& ec = edit_chars;
  // A map's text may start within a typed line: what counts is where c came from.
  const bool from_macro = ison(glob_flags, LINE_MACRO | IN_MACRO);
  ed.literal = false;
  if (is_ctrl(c) || c == ec.kill || c == ec.erase || c == ec.werase || c == ec.lnext ||
      ed.ctrlv || (ed.map && map_starts_with(c, *ed.map)) || (from_macro && c == '[')) {
    // The backslash only quoted this character: the character takes its place.
    // Off the screen too when it was shown: only literal-next in macro text shows none.
    remove_char(ed, ed.cursor - 1, !(ed.ctrlv && from_macro));
    insert_char(ed, c);
  } else if (ed.count < ed.size) {
    insert_char(ed, c);
  } else {
    ring_bell();
  }
  ed.ctrlv = false;
}

// Step 3j: back to the start of the word before the cursor.
void erase_word(LineEdit& ed) {
  std::string& line = *ed.line;
  while (ed.cursor > 0) {
    const char gone = line[ed.cursor - 1];
    erase_before(ed);
    if (ed.cursor == 0) break;
    const char before = line[ed.cursor - 1];
    if (std::isspace(static_cast<unsigned char>(before)) && !std::isspace(static_cast<unsigned char>(gone))) break;
    if (!is_word(before) && is_word(gone)) break;
  }
}

// A "[" read from a key map's text: a bracketed getstr or getline reads a line from the
// user; any other bracketed text is taken literally. kEnd when the line is abandoned.
KeyResult macro_command(LineEdit& ed, int* result) {
  std::string name;
  bool closed = false;
  while (name.size() < 31 && macro_pending()) {
    const int c = next_input_char();
    if (c == ']') {
      closed = true;
      break;
    }
    name += static_cast<char>(c);
  }
  if (closed && (name == "getstr" || name == "getline")) {
    inner_origin = screen_line.origin + cursor_col(ed);
    have_inner_origin = true;
    const int r = macro_input_step(name == "getline");
    if (r < 0) {
      *result = r;
      return KeyResult::kEnd;
    }
    print("%s", ed.line->c_str());
    shown_again(ed);
    return KeyResult::kNoWrap;
  }
  insert_char(ed, '[');
  if (closed) name += ']';
  if (!name.empty()) {
    turnon(glob_flags, QUOTE_MACRO);
    push_macro_text(name);
  }
  return KeyResult::kNext;
}

// Steps 3b-3n: one key.
KeyResult edit_key(LineEdit& ed, int c, int* result) {
  const EditChars& ec = edit_chars;
  if (ison(glob_flags, QUOTE_MACRO | ECHO_FLAG)) return store_as_is(ed, c);
  if (ed.drop_rest > 0 && is_continuation(static_cast<char>(c))) {
    --ed.drop_rest;
    return KeyResult::kNext;
  }
  ed.drop_rest = 0;
  if (c == ec.eof && ed.count == 0) return KeyResult::kEnd;
  if (c == '\\' && ed.count < ed.size) {
    ed.literal = true;
    ed.ctrlv = false;
    insert_char(ed, c);
  } else if (c == ec.lnext && ed.count < ed.size) {
    ed.literal = ed.ctrlv = true;
    insert_char(ed, '\\', ison(glob_flags, LINE_MACRO | IN_MACRO) ? "" : "^");
  } else if (ed.literal) {
    take_literal(ed, c);
  } else if (c == 27 && escape_sequence(ed)) {
    // An editing key, a key map, or a sequence dropped.
  } else if (complete_char != 0 && (c == complete_char || (list_char != 0 && c == list_char)) &&
             completion_hooks.complete_word) {
    // Completion works on the word before the end of the line.
    move_to(ed, ed.count);
    completion_hooks.complete_word(ed.line, &ed.count, c == list_char);
    ed.cursor = ed.count;
  } else if (c == ec.kill) {
    move_to(ed, ed.count);
    while (ed.count > 0) erase_char(ed.line, &ed.count);
    ed.cursor = 0;
  } else if (c == ec.reprint) {
    print("\n%s", ed.line->c_str());
    shown_again(ed);
  } else if (c == ec.werase) {
    erase_word(ed);
  } else if (c == ec.erase || c == 8 || c == 127) {
    erase_before(ed);
  } else if (ed.count + lead_len(c) > ed.size) {
    // Half a character is never kept.
    ring_bell();
    ed.drop_rest = lead_len(c) - 1;
  } else if (c == '\t') {
    do insert_char(ed, ' ');
    while (display_width(std::string_view(*ed.line).substr(0, ed.cursor)) % 8 != 0 && ed.count < ed.size);
  } else if (c == '[' && ison(glob_flags, LINE_MACRO | IN_MACRO)) {
    return macro_command(ed, result);
  } else if (ed.map && !ed.map->empty() && match_key_map(c, *ed.map)) {
    // The map's text is read next, as if typed.
  } else {
    insert_char(ed, c);
  }
  return KeyResult::kNext;
}

// The newline after a line; what is shown next starts in the first column.
void end_row() {
  if (ison(glob_flags, ECHO_FLAG)) return;
  echo("\n");
  note_output("\n");
}

// Steps 5-7: the line as the caller gets it; a trailing backslash continues it.
int finish_line(LineEdit& ed, bool ended) {
  std::fflush(stdout);
  wrapcolumn = ed.saved_wrap;
  if (ended) {
    std::clearerr(stdin);
    return -1;
  }
  std::string& line = *ed.line;
  if (ed.count > 0 && line[ed.count - 1] == '\\' && !long_line) {
    end_row();
    std::string more;
    int r = edit_line_impl(&more, ed.size - ed.count + 1, 0);
    if (r < 0) return -1;
    line.resize(ed.count - 1);
    line += more;
    return static_cast<int>(line.size());
  }
  end_row();
  line.resize(ed.count);
  return static_cast<int>(ed.count);
}

int edit_line_impl(std::string* line, size_t size, size_t start) {
  // Steps 1-2: no key map while macro text is read, and no wrapping of it either.
  LineEdit ed;
  ed.line = line;
  ed.size = size;
  ed.count = ed.cursor = start < line->size() ? start : line->size();
  line->resize(ed.count);
  ed.saved_wrap = wrapcolumn;
  std::fflush(stdout);
  screen_line = ScreenLine();
  if (term_cols > 0 && isoff(glob_flags, ECHO_FLAG)) {
    screen_line.cols = static_cast<size_t>(term_cols);
    screen_line.origin = (have_inner_origin ? inner_origin : output_column()) % screen_line.cols;
  }
  have_inner_origin = false;
  ed.macro = reading_macro();
  if (ed.macro) wrapcolumn = 0;
  else ed.map = ison(glob_flags, IS_GETTING) ? &compose_map : &line_map;

  bool ended = false;  // end of input, interrupt or an abandoned line
  int last_dropped = 0;
  while (true) {
    line_has_text = ed.count > 0 && isoff(glob_flags, ECHO_FLAG);
    const bool typed = !macro_pending();
    // Step 3a. An interrupt that came while macro text was read must not cost the
    // key typed next, which the read would take from the keyboard.
    const int c = intr_pending() ? -1 : next_input_char();
    if (c == -1 || intr_pending()) {
      ended = true;
      break;
    }
    if (long_line) {
      // Past the end of a line that will not run: only its end matters.
      if (c == '\n' && last_dropped != '\\') break;
      last_dropped = c;
      continue;
    }
    if (c == '\n' || c == '\r') {
      move_to(ed, ed.count);
      break;
    }
    if (refuse_long && typed && ed.count >= ed.size) {
      long_line = true;
      last_dropped = c;
      continue;
    }
    int abandoned = 0;
    const KeyResult r = edit_key(ed, c, &abandoned);
    if (r == KeyResult::kNoWrap) continue;
    if (abandoned < 0) {
      line->resize(start < line->size() ? start : line->size());
      wrapcolumn = ed.saved_wrap;
      return abandoned;
    }
    if (r == KeyResult::kEnd) ended = true;
    if (r != KeyResult::kNext) break;
    // Step 4: only typing at the end of the line wraps it.
    if (ed.cursor == ed.count && wrap_line(line, &ed.count)) break;
  }
  return finish_line(ed, ended);
}

}  // namespace

}  // namespace zelk

#include "mailshell/terminal/line_input.h"

#include <cctype>
#include <cstdio>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"
#include "mailshell/terminal/completion.h"
#include "platform/terminal.h"

namespace zelk {

EditChars edit_chars;

namespace {

int pending_key = -1;
std::string macro_text;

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

// Stores c and shows it; a control character takes two columns, so the wrap column
// moves in by one.
void store(std::string* line, size_t* count, int c, bool show = true) {
  line->resize(*count);
  *line += static_cast<char>(c);
  ++*count;
  if (!show) return;
  if (is_ctrl(c)) {
    echo(ctrl_display(c));
    if (wrapcolumn > 1) --wrapcolumn;
  } else {
    echo(std::string(1, static_cast<char>(c)));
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

int next_input_char() {
  if (!macro_text.empty()) {
    int c = static_cast<unsigned char>(macro_text.front());
    macro_text.erase(0, 1);
    return c;
  }
  turnoff(glob_flags, QUOTE_MACRO | IN_MACRO | LINE_MACRO);
  return read_key();
}

void unread_input_char(int c) {
  if (c < 0) return;
  if (!macro_text.empty())
    macro_text.insert(macro_text.begin(), static_cast<char>(c));
  else
    pending_key = c;
}

void push_macro_text(const std::string& text) { macro_text.insert(0, text); }

void discard_macro_input() {
  macro_text.clear();
  turnoff(glob_flags, QUOTE_MACRO | IN_MACRO | LINE_MACRO);
}

bool reading_macro() { return ison(glob_flags, IN_MACRO) && !macro_text.empty(); }

void erase_char(std::string* line, size_t* count) {
  if (*count == 0) return;
  --*count;
  int c = static_cast<unsigned char>((*line)[*count]);
  line->resize(*count);
  echo("\b \b");
  if (is_ctrl(c)) {
    echo("\b \b");
    if (wrapcolumn != 0) ++wrapcolumn;
  }
}

int wrap_line(std::string* line, size_t* count) {
  if (wrapcolumn < 1 || *count <= static_cast<size_t>(wrapcolumn) ||
      isoff(glob_flags, IS_GETTING) || ison(glob_flags, QUOTE_MACRO | ECHO_FLAG))
    return 0;
  size_t b = static_cast<size_t>(wrapcolumn);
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
  int r = edit_line_impl(buf, size, start);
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

// One line while it is edited.
struct LineEdit {
  std::string* line;
  size_t size;       // most characters kept
  size_t count = 0;  // characters typed so far
  bool literal = false;  // a backslash (or literal-next) quotes the next character
  bool ctrlv = false;    // ... and it was literal-next
  bool macro = false;    // characters come from macro text
  int saved_wrap = 0;    // wrapcolumn as the line found it
};

// What a key did to the line.
enum class KeyResult {
  kNext,     // read on (after the wrap check)
  kNoWrap,   // read on, without the wrap check
  kLineEnd,  // the line is done
  kEnd,      // end of input: the line is abandoned
};

// Step 3b: characters taken as they are (quoted macro text, unechoed input).
KeyResult store_as_is(LineEdit& ed, int c) {
  if (ed.count < ed.size) {
    store(ed.line, &ed.count, c);
    return KeyResult::kNext;
  }
  print("\nWarning: string too long. Truncated at %zu chars.", ed.size);
  if (isoff(glob_flags, QUOTE_MACRO)) return KeyResult::kLineEnd;
  discard_macro_input();
  // Show what was kept, so that typing goes on from a line the user can see.
  print("\n%s", ed.line->c_str());
  return KeyResult::kNoWrap;
}

// Step 3f: the character after a backslash or literal-next.
void take_literal(LineEdit& ed, int c) {
  const EditChars& ec = edit_chars;
  ed.literal = false;
  if (is_ctrl(c) || c == ec.kill || c == ec.erase || c == ec.werase || c == ec.lnext ||
      ed.ctrlv || (ed.macro && c == '[')) {
    // The backslash only quoted this character: the character takes its place.
    if (ed.macro) {
      --ed.count;
      ed.line->resize(ed.count);
    } else {
      erase_char(ed.line, &ed.count);
    }
    store(ed.line, &ed.count, c);
  } else if (ed.count < ed.size) {
    store(ed.line, &ed.count, c);
  } else {
    ring_bell();
  }
  ed.ctrlv = false;
}

// Step 3j: back to the start of the word before the cursor.
void erase_word(LineEdit& ed) {
  std::string& line = *ed.line;
  while (ed.count > 0) {
    unsigned char gone = static_cast<unsigned char>(line[ed.count - 1]);
    erase_char(ed.line, &ed.count);
    if (ed.count == 0) break;
    unsigned char before = static_cast<unsigned char>(line[ed.count - 1]);
    if (std::isspace(before) && !std::isspace(gone)) break;
    if (!std::isalnum(before) && std::isalnum(gone)) break;
  }
}

// Steps 3b-3n: one key.
KeyResult edit_key(LineEdit& ed, int c) {
  const EditChars& ec = edit_chars;
  if (ison(glob_flags, QUOTE_MACRO | ECHO_FLAG)) return store_as_is(ed, c);
  if (c == ec.eof && ed.count == 0) return KeyResult::kEnd;
  if (c == '\\' && ed.count < ed.size) {
    ed.literal = true;
    ed.ctrlv = false;
    store(ed.line, &ed.count, c);
  } else if (c == ec.lnext && ed.count < ed.size) {
    ed.literal = ed.ctrlv = true;
    store(ed.line, &ed.count, '\\', false);
    if (!ed.macro) echo("^");
  } else if (ed.literal) {
    take_literal(ed, c);
  } else if (complete_char != 0 && (c == complete_char || (list_char != 0 && c == list_char)) &&
             completion_hooks.complete_word) {
    completion_hooks.complete_word(ed.line, &ed.count, c == list_char);
  } else if (c == ec.kill) {
    while (ed.count > 0) erase_char(ed.line, &ed.count);
  } else if (c == ec.reprint) {
    print("\n%s", ed.line->c_str());
  } else if (c == ec.werase) {
    erase_word(ed);
  } else if (c == ec.erase || c == 8 || c == 127) {
    if (ed.count > 0) erase_char(ed.line, &ed.count);
  } else if (ed.count >= ed.size) {
    ring_bell();
  } else if (c == '\t') {
    do store(ed.line, &ed.count, ' ');
    while (ed.count % 8 != 0 && ed.count < ed.size);
  } else {
    store(ed.line, &ed.count, c);
  }
  return KeyResult::kNext;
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
    echo("\n");
    std::string more;
    int r = edit_line_impl(&more, ed.size - ed.count + 1, 0);
    if (r < 0) return -1;
    line.resize(ed.count - 1);
    line += more;
    return static_cast<int>(line.size());
  }
  echo("\n");
  line.resize(ed.count);
  return static_cast<int>(ed.count);
}

int edit_line_impl(std::string* line, size_t size, size_t start) {
  // Steps 1-2: no key map while macro text is read, and no wrapping of it either.
  LineEdit ed;
  ed.line = line;
  ed.size = size;
  ed.count = start < line->size() ? start : line->size();
  line->resize(ed.count);
  ed.saved_wrap = wrapcolumn;
  std::fflush(stdout);
  ed.macro = reading_macro();
  if (ed.macro) wrapcolumn = 0;

  bool ended = false;  // end of input, interrupt or an abandoned line
  int last_dropped = 0;
  while (true) {
    line_has_text = ed.count > 0 && isoff(glob_flags, ECHO_FLAG);
    const bool typed = macro_text.empty();
    // Step 3a.
    const int c = next_input_char();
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
    if (c == '\n' || c == '\r') break;
    if (refuse_long && typed && ed.count >= ed.size) {
      long_line = true;
      last_dropped = c;
      continue;
    }
    const KeyResult r = edit_key(ed, c);
    if (r == KeyResult::kNoWrap) continue;
    if (r == KeyResult::kEnd) ended = true;
    if (r != KeyResult::kNext) break;
    // Step 4.
    if (wrap_line(line, &ed.count)) break;
  }
  return finish_line(ed, ended);
}

}  // namespace

}  // namespace zelk

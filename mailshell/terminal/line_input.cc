#include "mailshell/terminal/line_input.h"

#include <cctype>
#include <cstdio>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"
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

namespace {

int edit_line_impl(std::string* line, size_t size, size_t start) {
  size_t count = start < line->size() ? start : line->size();
  line->resize(count);
  bool literal = false, ctrlv = false;
  int saved_wrap = wrapcolumn;
  std::fflush(stdout);
  bool macro = reading_macro();
  if (macro) wrapcolumn = 0;
  bool compose = ison(glob_flags, IS_GETTING);
  const EditChars& ec = edit_chars;
  bool ended = false;  // end of input, interrupt or an abandoned line

  while (true) {
    line_has_text = count > 0 && isoff(glob_flags, ECHO_FLAG);
    int c = next_input_char();
    if (c == '\n' || c == '\r' || c == -1 || intr_pending()) {
      ended = c == -1 || intr_pending();
      break;
    }
    if (ison(glob_flags, QUOTE_MACRO | ECHO_FLAG)) {
      if (count >= size) {
        print("\nWarning: string too long. Truncated at %zu chars.", size);
        if (ison(glob_flags, QUOTE_MACRO)) {
          discard_macro_input();
          // Show what was kept, so that typing goes on from a line the user can see.
          print("\n%s", line->c_str());
          continue;
        }
        break;
      }
      store(line, &count, c);
    } else if (c == ec.eof && count == 0) {
      ended = true;
      break;
    } else if (c == '\\' && count < size) {
      literal = true;
      ctrlv = false;
      store(line, &count, c);
    } else if (c == ec.lnext && count < size) {
      literal = ctrlv = true;
      store(line, &count, '\\', false);
      if (!macro) echo("^");
    } else if (literal) {
      literal = false;
      if (is_ctrl(c) || c == ec.kill || c == ec.erase || c == ec.werase || c == ec.lnext ||
          ctrlv || (macro && c == '[')) {
        // The backslash only quoted this character: the character takes its place.
        if (macro) {
          --count;
          line->resize(count);
        } else {
          erase_char(line, &count);
        }
        store(line, &count, c);
      } else if (count < size) {
        store(line, &count, c);
      } else {
        ring_bell();
      }
      ctrlv = false;
    } else if (c == ec.kill) {
      while (count > 0) erase_char(line, &count);
    } else if (c == ec.reprint) {
      print("\n%s", line->c_str());
    } else if (c == ec.werase) {
      while (count > 0) {
        unsigned char gone = static_cast<unsigned char>((*line)[count - 1]);
        erase_char(line, &count);
        if (count == 0) break;
        unsigned char before = static_cast<unsigned char>((*line)[count - 1]);
        if (std::isspace(before) && !std::isspace(gone)) break;
        if (!std::isalnum(before) && std::isalnum(gone)) break;
      }
    } else if (c == ec.erase || c == 8 || c == 127) {
      if (count > 0) erase_char(line, &count);
    } else if (count >= size) {
      ring_bell();
    } else if (c == '\t') {
      do store(line, &count, ' ');
      while (count % 8 != 0 && count < size);
    } else {
      store(line, &count, c);
    }
    if (wrap_line(line, &count)) break;
  }

  std::fflush(stdout);
  if (ended) {
    std::clearerr(stdin);
    wrapcolumn = saved_wrap;
    return -1;
  }
  if (count > 0 && (*line)[count - 1] == '\\') {
    echo("\n");
    wrapcolumn = saved_wrap;
    std::string more;
    int r = edit_line_impl(&more, size - count + 1, 0);
    if (r < 0) return -1;
    line->resize(count - 1);
    *line += more;
    return static_cast<int>(line->size());
  }
  echo("\n");
  line->resize(count);
  wrapcolumn = saved_wrap;
  return static_cast<int>(count);
}

}  // namespace

}  // namespace zelk

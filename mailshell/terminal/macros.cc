/*
 * Feeds stored texts to the line editor character by character and falls back to the keyboard when
 * none is left. Each push saves the current mode bits next to the text, and next_input_char
 * restores the bits of the text below when it pops a finished one, so modes must be set before
 * pushing. macro_input_step moves the stack aside while the user types a line, then puts it back
 * beneath that line.
 */
#include "mailshell/terminal/macros.h"

#include <errno.h>

#include <cstdint>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/terminal/line_input.h"

namespace zelk {

namespace {

constexpr uint32_t kMacroModes = IN_MACRO | LINE_MACRO | QUOTE_MACRO;

struct MacroText {
  uint32_t saved_flags;
  size_t pos = 0;
  std::string text;
  bool done() const { return pos >= text.size(); }
};

// The back is the newest.
std::vector<MacroText> macro_stack;
// The stack of a running getstr step, under what the user's typing pushes meanwhile.
std::vector<MacroText> parked_stack;
bool step_running = false;

void set_modes_from(uint32_t saved) {
  glob_flags = (glob_flags & ~kMacroModes) | (saved & kMacroModes);
}

void pop_macro() {
  macro_stack.pop_back();
  if (!macro_stack.empty()) set_modes_from(macro_stack.back().saved_flags);
}

bool room_for_more() {
  if (macro_stack.size() < kMaxMacroDepth) return true;
  errno = ENOMEM;
  error("calloc");
  return false;
}

}  // namespace

int push_macro_text(const std::string& text) {
  // A text read to its end is finished with; dropping it here keeps a macro that types
  // its own key again from piling up texts until it is interrupted.
  while (!macro_stack.empty() && macro_stack.back().done()) macro_stack.pop_back();
  if (!room_for_more()) return -1;
  // The bits are saved as the caller set them; dropping finished texts through pop_macro above
  // would have overwritten them with an older text's.
  macro_stack.push_back({glob_flags, 0, text});
  return 0;
}

int queue_macro_text(const std::string& text) {
  if (!room_for_more()) return -1;
  macro_stack.insert(macro_stack.begin(), {glob_flags, 0, text});
  return 0;
}

bool flush_macros() {
  bool any = macro_pending() || !parked_stack.empty();
  macro_stack.clear();
  parked_stack.clear();
  turnoff(glob_flags, kMacroModes);
  return any;
}

void discard_macro_input() { flush_macros(); }

bool macro_pending() {
  for (const MacroText& m : macro_stack)
    if (!m.done()) return true;
  return false;
}

bool reading_macro() { return ison(glob_flags, IN_MACRO | LINE_MACRO) && macro_pending(); }

int next_input_char() {
  while (!macro_stack.empty() && macro_stack.back().done()) pop_macro();
  if (!macro_stack.empty()) {
    MacroText& m = macro_stack.back();
    return static_cast<unsigned char>(m.text[m.pos++]);
  }
  turnoff(glob_flags, kMacroModes);
  int c;
  do c = read_key();
  while (c == 0);
  return c;
}

void unread_input_char(int c) {
  if (c < 0) return;
  // A text read to its end stays on the stack until the next read or push, so even its last
  // character can go back here.
  if (!macro_stack.empty() && macro_stack.back().pos > 0) {
    MacroText& m = macro_stack.back();
    m.text[--m.pos] = static_cast<char>(c);
  } else {
    unread_key(c);
  }
}

int macro_input_step(bool with_newline) {
  // A second step would overwrite parked_stack and lose the texts in it.
  if (step_running) return -1;
  step_running = true;
  parked_stack = std::move(macro_stack);
  macro_stack.clear();
  std::string line;
  int r = edit_line(&line, 255, 0);
  step_running = false;
  if (r < 0) {
    flush_macros();
    return r;
  }
  if (with_newline) line += '\n';
  // With A and B parked and C pushed during editing, the stack becomes A, B, C, so C is read
  // first.
  macro_stack.insert(macro_stack.begin(), std::make_move_iterator(parked_stack.begin()),
                     std::make_move_iterator(parked_stack.end()));
  parked_stack.clear();
  if (!macro_stack.empty()) {
    uint32_t saved = macro_stack.back().saved_flags;
    glob_flags = (glob_flags & ~(IN_MACRO | LINE_MACRO)) | (saved & (IN_MACRO | LINE_MACRO));
  }
  if (!line.empty()) {
    // Set before the push so that the line's saved bits include it.
    turnon(glob_flags, QUOTE_MACRO);
    push_macro_text(line);
  }
  return 1;
}

}  // namespace zelk

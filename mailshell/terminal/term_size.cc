#include "mailshell/terminal/term_size.h"

#include <algorithm>

#include "mailshell/base/variables.h"
#include "platform/terminal.h"

namespace zelk {

int term_cols = 0;

void follow_terminal_size() {
  int rows = 0, cols = 0;
  if (!platform::is_terminal(1) || !platform::window_size(1, &rows, &cols)) {
    term_cols = 0;
    return;
  }
  term_cols = cols;
  if (!variable_list.find("crt")) crt = std::max(2, rows);
  if (!variable_list.find("screen")) screen = std::max(1, rows - kScreenMargin);
}

std::string fit_columns(const std::string& text) {
  if (term_cols <= 0) return text;
  // The last column is left free: a line that fills it would wrap on some terminals.
  const size_t width = static_cast<size_t>(std::max(1, term_cols - 1));
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    size_t shown = 0, cut = start;
    // Columns are characters, not the bytes of their UTF-8 forms.
    while (cut < end && (shown < width || (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)) {
      if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) ++shown;
      ++cut;
    }
    out += text.substr(start, cut - start);
    if (nl == std::string::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

}  // namespace zelk

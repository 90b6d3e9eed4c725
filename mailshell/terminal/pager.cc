#include "mailshell/terminal/pager.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/mime_codecs.h"
#include "mailshell/base/output.h"
#include "mailshell/base/pipes.h"
#include "mailshell/base/variables.h"
#include "mailshell/terminal/line_input.h"
#include "mailshell/terminal/term_size.h"
#include "platform/terminal.h"

namespace zelk {
namespace {

// The pager of this run: zelk pages one thing at a time.
struct Pager {
  std::FILE* stream = nullptr;  // a pager command's pipe
  bool discard = false;         // the pager command could not be started
  bool quit = false;            // the user answered "q"
  bool echo_was = false;
  bool ign_was = false;
  int screen_lines = 0;
  int char_count = 0;
};
Pager pager;

bool write_terminal(std::string_view s) {
  return std::fwrite(s.data(), 1, s.size(), stdout) == s.size();
}

}  // namespace

int page_text(std::string_view text) {
  if (pager.discard) return 0;
  if (pager.quit) return -1;
  if (pager.stream) {
    if (std::fwrite(text.data(), 1, text.size(), pager.stream) != text.size()) return -1;
    return 0;
  }
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view piece = text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1);
    text.remove_prefix(piece.size());
    bool newline = piece.back() == '\n';
    int cols = static_cast<int>(piece.size());
    if (locale_is_utf8() && mime_on()) cols = static_cast<int>(display_width(piece));
    pager.char_count += cols;
    if (newline) {
      // A line wider than the screen wraps onto more screen lines.
      const int width = term_cols > 0 ? term_cols : 80;
      if (pager.char_count > width) pager.screen_lines += pager.char_count / width;
      pager.char_count = 0;
    }
    // A CR LF line end (letters typed here are stored so) is no trick; a lone CR is.
    bool crlf = newline && piece.size() > 1 && piece[piece.size() - 2] == '\r';
    write_terminal(visible(piece.substr(0, piece.size() - (crlf ? 2 : 0))));
    if (crlf) write_terminal("\r\n");
    if (!newline) continue;
    if (++pager.screen_lines < crt) continue;
    std::fflush(stdout);
    int key = more_prompt(nullptr);
    if (key == '\n' || key == '\r') {
      --pager.screen_lines;
    } else if (key == 'q' || key == 'Q' || (key < 0 && intr_pending())) {
      pager.quit = true;
      return -1;
    } else if (key == 'd' || key == 'D' || key == 4 || key < 0) {
      std::clearerr(stdin);
      pager.screen_lines = (crt - 1) / 2;
    } else {
      pager.screen_lines = 1;
    }
  }
  std::fflush(stdout);
  return 0;
}

int page_output(PageOp op, const char* text) {
  switch (op) {
    case PAGE_START:
      pager = Pager();
      pager.ign_was = ison(glob_flags, IGN_SIGS);
      turnon(glob_flags, IGN_SIGS);
      if (text) {
        pager.stream = pipe_open(text, "w");
        if (!pager.stream) {
          error("%s", text);
          pager.discard = true;
        }
      } else {
        pager.echo_was = ison(glob_flags, ECHO_FLAG);
        turnoff(glob_flags, ECHO_FLAG);
      }
      return 0;
    case PAGE_LINE:
      return text ? page_text(text) : 0;
    case PAGE_FINISH: {
      int status = 0;
      if (pager.stream) {
        // The pager command runs only now, over everything sent: there are no live pipes.
        status = pipe_close(pager.stream);
      } else if (pager.discard) {
        status = -1;
      } else if (pager.echo_was) {
        turnon(glob_flags, ECHO_FLAG);
      }
      std::fflush(stdout);
      if (!pager.ign_was) turnoff(glob_flags, IGN_SIGS);
      pager = Pager();
      return status;
    }
  }
  return 0;
}

int more_prompt(const char* prompt) {
  if (!prompt) prompt = "--more--";
  print("%s", prompt);
  // Raw for the whole answer: the key must act at once, unechoed, not wait for Enter.
  platform::RawMode raw(0);
  int key;
  for (;;) {
    key = read_key();
    if (key < 0 || std::isspace(key) || key == 'q' || key == 'Q' || key == 'd' || key == 'D' || key == 4)
      break;
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
  print("\r%*c\r", static_cast<int>(std::strlen(prompt)), ' ');
  return key;
}

}  // namespace zelk

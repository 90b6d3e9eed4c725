#include "mailshell/core/wiring.h"

#include <string>

#include "mailshell/core/expand.h"
#include "mailshell/core/help.h"
#include "mailshell/core/signals.h"
#include "mailshell/core/variables.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/folders/folder_cmds.h"
#include "mailshell/folders/folder_update.h"
#include "mailshell/folders/msg_table.h"
#include "mailshell/reading/summary.h"
#include "mailshell/terminal/line_input.h"
#include "platform/terminal.h"

namespace zelk {

namespace {

// A name for a file that may yet have to be created: "&" is the mbox, the rest goes
// through the user's file-name conventions.
bool expand_for_hook(const std::string& name, std::string* out, std::string* err) {
  std::string n = name;
  if (n == "&") {
    auto mbox = get_variable("mbox");
    n = mbox && !mbox->empty() ? *mbox : "~/mbox";
  }
  int flag = 1;
  std::string p = expand_path(n, &flag);
  if (flag < 0) {
    if (err) *err = p;
    return false;
  }
  *out = p;
  return true;
}

std::string prompt_for_expand(const std::string& fmt) { return format_prompt(current_msg, fmt.c_str()); }

std::string summary_for_expand(const std::string& fmt) {
  if (msg_cnt <= 0 || current_msg < 0) return "";
  return summary_line(current_msg, fmt.c_str(), false);
}

std::string summary_for_signals(int n) { return summary_of(n); }

void folder_status_line() { print_folder_status(false); }

int help_for_hook(const char* topic) { return command_help(topic); }

bool read_answer(std::string* line, size_t max) { return edit_line(line, max, 0) >= 0; }

}  // namespace

void install_hooks() {
  expand_hooks.expand_path = expand_for_hook;
  expand_hooks.format_prompt = prompt_for_expand;
  expand_hooks.format_hdr = summary_for_expand;

  signal_hooks.restore_terminal = platform::restore_terminal;
  signal_hooks.discard_macro_input = discard_macro_input;
  signal_hooks.summary_line = summary_for_signals;
  signal_hooks.print_folder_status = folder_status_line;

  folder_hooks.print_folder_status = folder_status_line;
  folder_hooks.help = help_for_hook;

  update_hooks.read_line = read_answer;
  update_hooks.expand_path = expand_for_hook;
  update_hooks.help = help_for_hook;
}

}  // namespace zelk

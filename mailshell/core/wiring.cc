/*
 * Fills the hook tables through which the shell, interrupt, new-mail, folder and completion code
 * call functions of other modules. Most hooks take a function directly; the small adapters above
 * install_hooks fix the extra arguments where the hook's signature has fewer than the function
 * behind it. The tables hold plain function pointers, so no state passes through here.
 */
#include "mailshell/base/msg_table.h"
#include "mailshell/core/wiring.h"

#include <cstdio>
#include <string>

#include "mailshell/base/command.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/compose/compose.h"
#include "mailshell/compose/letter.h"
#include "mailshell/core/commands.h"
#include "mailshell/core/help.h"
#include "mailshell/core/expand.h"
#include "mailshell/folders/file_completion.h"
#include "mailshell/folders/folder_cmds.h"
#include "mailshell/folders/folder_update.h"
#include "mailshell/folders/new_mail.h"
#include "mailshell/reading/display.h"
#include "mailshell/reading/summary.h"
#include "mailshell/terminal/completion.h"
#include "mailshell/terminal/line_input.h"

namespace zelk {

namespace {

void folder_status_line() { print_folder_status(false); }

std::string summary_for_notice(int n) { return summary_of(n); }

// Used by list_names in file completion, which calls it after the columns and before the typed
// line is printed again.
void completion_prompt() { print_folder_status(true); }

// The false turns expansion off, so patterns in fignore such as "*.o" reach the matcher as typed
// instead of as file names.
std::optional<Argv> split_unexpanded(const std::string& text, int* argc) { return mk_argv(text, argc, false); }

int copy_for_update(int n, std::FILE* out) { return emit_msg(n, out, UPDATE_STATUS | NO_FLUSH, nullptr); }

bool letter_file_open() { return letter.letter_fp != nullptr; }

}  // namespace

void install_hooks() {
  shell_hooks.run_line = run_command_line;
  shell_hooks.show_help = show_command_help;
  shell_hooks.backquote_list = backquote_list;
  shell_hooks.exec_command = exec_command_text;
  shell_hooks.letter_file_open = letter_file_open;

  signal_hooks.discard_macro_input = discard_macro_input;
  signal_hooks.working_copy_only_copy = working_copy_only_copy;
  signal_hooks.unfinished_letter = unfinished_letter;
  signal_hooks.letter_interrupted = letter_interrupted;

  new_mail_hooks.summary_line = summary_for_notice;
  new_mail_hooks.print_folder_status = folder_status_line;
  folder_hooks.print_folder_status = folder_status_line;
  update_hooks.copy_msg = copy_for_update;
  completion_hooks.complete_word = complete_word;
  // Until these two are set, list_names leaves the prompt out and ignore_matches keeps every name.
  file_completion_hooks.print_prompt = completion_prompt;
  file_completion_hooks.split_words = split_unexpanded;
}

}  // namespace zelk

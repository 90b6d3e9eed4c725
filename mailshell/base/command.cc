/*
 * Joins command words into text and forwards requests to the shell through the shell_hooks table,
 * giving -1 while the hook is unset.
 */
#include "mailshell/base/command.h"

namespace zelk {

ShellHooks shell_hooks;

std::string join_words(const Argv& words, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to && i < words.size(); ++i) {
    // Tests the index, not s, so an empty first word keeps its blank.
    if (i > from) s += ' ';
    s += words[i];
  }
  return s;
}

int cmd_line(const std::string& line, MsgList* list) {
  return shell_hooks.run_line ? shell_hooks.run_line(line, list) : -1;
}

int exec_command(const std::string& text, MsgList& list) {
  return shell_hooks.exec_command ? shell_hooks.exec_command(text, list) : -1;
}

int command_help(const std::string& topic) {
  return shell_hooks.show_help ? shell_hooks.show_help(topic) : -1;
}

}  // namespace zelk

#ifndef MAILSHELL_BASE_COMMAND_H_
#define MAILSHELL_BASE_COMMAND_H_

#include <cstdint>
#include <string>
#include <vector>

#include "mailshell/base/msg_list.h"

/// The shape of every zelk command: its words (the command word first) and the message
/// list it works on, which it may change to pass a list on down a pipeline.
/// Returns 0 or a positive count for success, -1 for failure.
///
/// Errors in zelk's layers: a command prints zelk's own message where the failure is
/// found (print, or error for a failed system call, in output.h, which adds ": " and the
/// system's text) and returns -1, which becomes the variable `status`; a helper below a
/// command returns its result and leaves the message to the command, unless its comment
/// says it prints.
namespace zelk {

using Argv = std::vector<std::string>;
using CommandFn = int (*)(Argv& argv, MsgList& list);

/// words[from, to) joined with one blank between them; `to` past the end stops at the end.
std::string join_words(const Argv& words, size_t from, size_t to = SIZE_MAX);

struct CommandEntry {
  const char* name;
  CommandFn handler;
};

/// What the commands of every layer ask of the shell on top (core/), which start-up
/// installs: running a line as typed, a command's help section, and the message list a
/// backquoted command leaves.
struct ShellHooks {
  int (*run_line)(const std::string& line, MsgList* list) = nullptr;
  int (*show_help)(const std::string& topic) = nullptr;
  bool (*backquote_list)(const std::string& command, MsgList& found) = nullptr;
  int (*exec_command)(const std::string& text, MsgList& list) = nullptr;
  /// Composing: whether the letter being written has its file open (it is closed while
  /// an editor works on it).
  bool (*letter_file_open)() = nullptr;
};
extern ShellHooks shell_hooks;

/// Runs a command line given as text exactly as a typed line, with `list` or a private
/// list. Returns the line's result; -1 when no shell is installed.
int cmd_line(const std::string& line, MsgList* list);

/// Runs one command given as text (expanded and split, but without command aliases or
/// separators), as the value of a setting is run. Returns its result; -1 without a shell.
int exec_command(const std::string& text, MsgList& list);

/// What a command asked for "-?" returns: its section of the current help file.
int command_help(const std::string& topic);

}  // namespace zelk

#endif  // MAILSHELL_BASE_COMMAND_H_

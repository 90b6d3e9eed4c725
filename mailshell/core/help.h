#ifndef MAILSHELL_CORE_HELP_H_
#define MAILSHELL_CORE_HELP_H_

#include <string>
#include <vector>

#include "mailshell/base/command.h"

/// The command help file and the one routine that shows help: the help command, every
/// command's "-?" and the command overview of "?" all page through help_display.
namespace zelk {

/// Shows the section `topic` of the help file at `path` (before file-name expansion)
/// through the built-in pager. Returns 0 when the section was shown or is not in the
/// file, -1 (after a message) when the file cannot be used.
int help_display(const std::string& topic, const std::string& path);

/// Pages lines held in memory, each followed by a newline, until the user quits.
/// Returns 0.
int help_display(const std::vector<std::string>& lines);

/// What command_help shows: the section of the current help file (the variable cmd_help).
int show_command_help(const std::string& topic);

/// The help command: "general" without an argument, "help" for an argument that begins
/// with "-", otherwise the section named by the first argument.
int help_command(Argv& argv, MsgList& list);

}  // namespace zelk

#endif  // MAILSHELL_CORE_HELP_H_

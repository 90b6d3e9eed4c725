#ifndef MAILSHELL_CORE_SET_COMMAND_H_
#define MAILSHELL_CORE_SET_COMMAND_H_

#include <optional>
#include <string>

#include "mailshell/base/command.h"
#include "mailshell/base/variables.h"

/// The shell's side of variables: the commands that set and list them, and the read-only
/// variables that report the shell's own state.
namespace zelk {

/// Writes every node of the list through the pager: the name, then, when the value
/// is not empty, five blanks, a tab and the value.
void list_variables(const VarList& list);

/// The read-only variables (version, status, output, thisfolder, ...); none for any
/// other name. Answered before the variable list wherever a line refers to a variable.
std::optional<std::string> special_variable(const std::string& name);

/// The command function behind set, unset, ignore and unignore.
int set_command(Argv& argv, MsgList& list);

}  // namespace zelk

#endif  // MAILSHELL_CORE_SET_COMMAND_H_

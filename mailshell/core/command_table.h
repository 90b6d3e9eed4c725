#ifndef MAILSHELL_CORE_COMMAND_TABLE_H_
#define MAILSHELL_CORE_COMMAND_TABLE_H_

#include <string>

#include "mailshell/base/command.h"

/// The command tables that exec_argv searches in order.
namespace zelk {

extern const CommandEntry cmd_table[];
extern const CommandEntry ucb_cmd_table[];
extern const CommandEntry hidden_cmd_table[];
/// Commands of zelk's own, searched last, so that "?" and the place of every name in
/// the tables above stay as users know them.
extern const CommandEntry added_cmd_table[];

/// The entry for `name` in the first of the tables above that has it; none when none does.
const CommandEntry* find_command(const std::string& name);

}  // namespace zelk

#endif  // MAILSHELL_CORE_COMMAND_TABLE_H_

#ifndef MAILSHELL_CORE_COMMAND_TABLE_H_
#define MAILSHELL_CORE_COMMAND_TABLE_H_

#include "mailshell/core/command.h"

/// The three command tables that exec_argv searches in order.
namespace zelk {

extern const CommandEntry cmd_table[];
extern const CommandEntry ucb_cmd_table[];
extern const CommandEntry hidden_cmd_table[];

/// The handler of a command whose machinery is not built yet: says so and fails.
int not_yet_available(Argv& argv, MsgList& list);

}  // namespace zelk

#endif  // MAILSHELL_CORE_COMMAND_TABLE_H_

#ifndef MAILSHELL_CORE_COMMAND_TABLE_H_
#define MAILSHELL_CORE_COMMAND_TABLE_H_

#include "mailshell/base/command.h"

/// The three command tables that exec_argv searches in order.
namespace zelk {

extern const CommandEntry cmd_table[];
extern const CommandEntry ucb_cmd_table[];
extern const CommandEntry hidden_cmd_table[];


}  // namespace zelk

#endif  // MAILSHELL_CORE_COMMAND_TABLE_H_

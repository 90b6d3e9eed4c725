#ifndef MAILSHELL_CORE_COMMAND_H_
#define MAILSHELL_CORE_COMMAND_H_

#include <string>
#include <vector>

#include "mailshell/core/msg_list.h"

/// The shape of every zelk command: its words (the command word first) and the message
/// list it works on, which it may change to pass a list on down a pipeline.
/// Returns 0 or a positive count for success, -1 for failure.
namespace zelk {

using Argv = std::vector<std::string>;
using CommandFn = int (*)(Argv& argv, MsgList& list);

struct CommandEntry {
  const char* name;
  CommandFn handler;
};

}  // namespace zelk

#endif  // MAILSHELL_CORE_COMMAND_H_

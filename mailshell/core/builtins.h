#ifndef MAILSHELL_CORE_BUILTINS_H_
#define MAILSHELL_CORE_BUILTINS_H_

#include "mailshell/base/command.h"

/// The shell's own commands that do not work on messages: the command list, the working
/// directory, listings, system programs, the environment, echo, eval, waiting for mail
/// and the debugging aids. Reached through the command tables.
namespace zelk {

int question_mark(Argv& argv, MsgList& list);  // "?"
int cd_cmd(Argv& argv, MsgList& list);         // "cd", "pwd"
int ls_cmd(Argv& argv, MsgList& list);
int sh_cmd(Argv& argv, MsgList& list);
int stty_cmd(Argv& argv, MsgList& list);
int setenv_cmd(Argv& argv, MsgList& list);
int unsetenv_cmd(Argv& argv, MsgList& list);
int printenv_cmd(Argv& argv, MsgList& list);
int echo_cmd(Argv& argv, MsgList& list);
int eval_cmd(Argv& argv, MsgList& list);
int await_cmd(Argv& argv, MsgList& list);
int debug_cmd(Argv& argv, MsgList& list);
int open_cmd(Argv& argv, MsgList& list);
int version_cmd(Argv& argv, MsgList& list);

/// Records the working directory in the variable cwd; unsets it (after the message)
/// when the system cannot tell.
void set_cwd();

/// The new-mail check await runs between its waits; tests put their own in its place.
extern int (*await_mail_check)();

}  // namespace zelk

#endif  // MAILSHELL_CORE_BUILTINS_H_

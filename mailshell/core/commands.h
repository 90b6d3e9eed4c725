#ifndef MAILSHELL_CORE_COMMANDS_H_
#define MAILSHELL_CORE_COMMANDS_H_

#include <optional>
#include <string>

#include "mailshell/base/command.h"

/// Turning a line into commands and running them: command-alias expansion, the ";" and
/// "|" separators, the three command tables, message lists as commands and outside
/// programs. The main loop, init files, `eval`, backquotes and key macros come here.
namespace zelk {

/// How deep lines may nest: command aliases within one line, and lines run by commands
/// (eval, backquotes, init files and cmd_line) within each other.
inline constexpr int kMaxNesting = 20;

/// What cmd_line runs: a line as if typed (no history copy kept), with `list` or a private list.
/// DO_PIPE and IS_PIPE of the caller are kept. Returns the result of the line, or -1
/// when it could not be prepared.
int run_command_line(const std::string& line, MsgList* list);

/// What exec_command runs.
int exec_command_text(const std::string& text, MsgList& list);

/// Runs a backquoted command of a message list (one that was typed) into `found`.
/// False when it may not run or failed.
bool backquote_list(const std::string& command, MsgList& found);

/// Prepares a line: history substitution, command aliases, full expansion and splitting.
/// *unexpanded (when given) receives the words before alias expansion, for the history.
/// Returns none when preparation failed; *argc -1 means the line must not run.
std::optional<Argv> make_command(const std::string& line, Argv* unexpanded, int* argc,
                                 const Argv* history = nullptr);

/// Runs a prepared line (separators included) with `list`.
int do_command(Argv argv, int argc, MsgList& list);

/// Runs a prepared line on behalf of a command (eval, a backquote, cmd_line); refused
/// with a message, -1, when lines are already nested kMaxNesting deep.
int do_nested_command(Argv argv, int argc, MsgList& list);

/// Runs one command: a table entry, a message list, or an outside program.
int exec_argv(Argv& argv, MsgList& list);

/// Runs the words as an outside program and waits; 0 when it exited with 0, else -1.
int execute(const Argv& argv);

/// The result of the last command run by do_command (the special variable `status`).
int last_status();
/// The message list the last successful command left, as text (`output`); empty when
/// that text was longer than kOutputBufSize allows (the list itself still went on).
const std::string& last_output();

}  // namespace zelk

#endif  // MAILSHELL_CORE_COMMANDS_H_

/*
 * Maps command words to their handlers in four constant tables and looks words up in them.
 * find_command walks the tables in a fixed order and the first match wins, so the place of a name
 * decides which handler runs. Many names share one handler; exec_argv passes it the whole argv, so
 * argv[0] still tells which name was used. The tables never change at run time, so a pointer to an
 * entry stays good.
 */
#include "mailshell/core/set_command.h"
#include "mailshell/core/command_table.h"

#include "mailshell/base/addresses.h"
#include "mailshell/compose/compose.h"
#include "mailshell/compose/reply_cmds.h"
#include "mailshell/core/alias_cmds.h"
#include "mailshell/core/builtins.h"
#include "mailshell/core/help.h"
#include "mailshell/core/history.h"
#include "mailshell/core/init_files.h"
#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/folder_cmds.h"
#include "mailshell/folders/folder_update.h"
#include "mailshell/reading/display.h"
#include "mailshell/reading/msg_ops.h"
#include "mailshell/reading/part_cmd.h"
#include "mailshell/reading/pick.h"
#include "mailshell/reading/sort.h"
#include "mailshell/reading/summary.h"
#include "mailshell/terminal/key_maps.h"

namespace zelk {


// The `pipe` entry must stay in this table: when an unknown word stands after a pipe and `dos` is
// set, exec_argv looks for `pipe` here alone and counts on finding it.
const CommandEntry cmd_table[] = {
    {"?", question_mark},
    {"sh", sh_cmd},
    {"alias", alias_cmd},
    {"unalias", alias_cmd},
    {"expand", alias_cmd},
    {"cmd", alias_cmd},
    {"uncmd", alias_cmd},
    {"from", do_from},
    {"un_hdr", alias_cmd},
    {"my_hdr", alias_cmd},
    {"fkey", alias_cmd},
    {"unfkey", alias_cmd},
    {"set", set_command},
    {"unset", set_command},
    {"ignore", set_command},
    {"unignore", set_command},
    {"version", version_cmd},
    {"help", help_command},
    {"pick", pick},
    {"sort", sort},
    {"next", read_msg},
    {"previous", read_msg},
    {"type", read_msg},
    {"print", read_msg},
    {"history", history_cmd},
    {"top", read_msg},
    {"saveopts", saveopts},
    {"source", source_cmd},
    {"headers", do_hdrs},
    {"ls", ls_cmd},
    {"folder", folder_command},
    {"update", folder_command},
    {"cd", cd_cmd},
    {"pwd", cd_cmd},
    {"exit", exit_command},
    {"quit", quit_command},
    {"write", save_msg},
    {"save", save_msg},
    {"copy", save_msg},
    {"folders", folders_command},
    {"merge", merge_command},
    {"map", map_cmd},
    {"unmap", unmap_cmd},
    {"map!", map_cmd},
    {"unmap!", unmap_cmd},
    {"preserve", preserve},
    {"unpreserve", preserve},
    {"replyall", respond},
    {"replysender", respond},
    {"delete", del_msg},
    {"undelete", del_msg},
    {"mail", do_mail},
    {"echo", echo_cmd},
    {"lpr", lpr},
    {"alternates", alts},
    {"edit", edit_msg},
    {"flags", msg_flags},
    {"pipe", pipe_msg},
    {"eval", eval_cmd},
    {"undigest", undigest_command},
    {"await", await_cmd},
    {nullptr, nullptr},
};

// Case matters here, as `r` and `R` are separate entries. exec_argv asks find_command before it
// tries a message list, so a lone `-` runs read_msg although that character can also begin a list.
const CommandEntry ucb_cmd_table[] = {
    {"t", read_msg},
    {"n", read_msg},
    {"p", read_msg},
    {"+", read_msg},
    {"-", read_msg},
    {"P", read_msg},
    {"Print", read_msg},
    {"T", read_msg},
    {"Type", read_msg},
    {"x", exit_command},
    {"q", quit_command},
    {"xit", exit_command},
    {":a", do_hdrs},
    {":d", do_hdrs},
    {":r", do_hdrs},
    {":o", do_hdrs},
    {":u", do_hdrs},
    {":n", do_hdrs},
    {":s", do_hdrs},
    {":p", do_hdrs},
    {"z", do_hdrs},
    {"z-", do_hdrs},
    {"z+", do_hdrs},
    {"h", do_hdrs},
    {"H", do_hdrs},
    {"f", do_from},
    {"m", do_mail},
    {"alts", alts},
    {"d", del_msg},
    {"dt", del_msg},
    {"dp", del_msg},
    {"u", del_msg},
    {"fo", folder_command},
    {"s", save_msg},
    {"co", save_msg},
    {"w", save_msg},
    {"pre", preserve},
    {"unpre", preserve},
    {"R", respond},
    {"r", respond},
    {"reply", respond},
    {"respond", respond},
    {"v", edit_msg},
    {"e", edit_msg},
    {nullptr, nullptr},
};

// An alias that covers one of these names gives no notice even with WARNING on, because
// expand_aliases looks only in the two tables above.
const CommandEntry hidden_cmd_table[] = {
    {"debug", debug_cmd},
    {"open", open_cmd},
    {"stty", stty_cmd},
    {"setenv", setenv_cmd},
    {"unsetenv", unsetenv_cmd},
    {"printenv", printenv_cmd},
    {"Pipe", pipe_msg},
    {nullptr, nullptr},
};

const CommandEntry added_cmd_table[] = {
    {"part", part_cmd},
    {nullptr, nullptr},
};

const CommandEntry* find_command(const std::string& name) {
  // Each array becomes a pointer to its first entry, so one loop can take tables of different
  // lengths. The length is lost that way, and only the null name ends the walk.
  for (const CommandEntry* table : {cmd_table, ucb_cmd_table, hidden_cmd_table, added_cmd_table})
    for (const CommandEntry* e = table; e->name; ++e)
      if (name == e->name) return e;
  // exec_argv then tries the word as a message list and, with `dos` set, as an outside program.
  return nullptr;
}

}  // namespace zelk

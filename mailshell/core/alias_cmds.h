#ifndef MAILSHELL_CORE_ALIAS_CMDS_H_
#define MAILSHELL_CORE_ALIAS_CMDS_H_

#include <cstddef>

#include "mailshell/base/command.h"

/// The commands that fill the user's named lists: address aliases, command
/// abbreviations, personal headers and function-key texts.
namespace zelk {

/// A definition is assembled in this many characters at most; a longer one is refused.
inline constexpr size_t kMaxDefinition = 511;

/// alias, unalias, expand, cmd, uncmd, my_hdr, un_hdr, fkey, unfkey: list, show, define
/// and remove entries of alias_list, cmd_alias_list, my_hdr_list and fkey_list.
int alias_cmd(Argv& argv, MsgList& list);

}  // namespace zelk

#endif  // MAILSHELL_CORE_ALIAS_CMDS_H_

#ifndef MAILSHELL_READING_MSG_OPS_H_
#define MAILSHELL_READING_MSG_OPS_H_

#include <string>

#include "mailshell/base/command.h"

/// The commands that act on listed messages: marking them deleted or preserved, setting
/// flags, saving or writing them to files, printing, piping and editing them.
/// Each is a command-table handler: 0 on success, -1 after a reported error.
namespace zelk {

/// delete, d, dt, dp, undelete, u.
int del_msg(Argv& argv, MsgList& list);
/// preserve, pre, unpreserve, unpre.
int preserve(Argv& argv, MsgList& list);
/// flags: set, add, remove or list message flags.
int msg_flags(Argv& argv, MsgList& list);
/// save, s, copy, co, write, w.
int save_msg(Argv& argv, MsgList& list);
/// lpr: messages through the print command.
int lpr(Argv& argv, MsgList& list);
/// pipe and Pipe: messages (or their bodies) into a command.
int pipe_msg(Argv& argv, MsgList& list);
/// edit, e, v: messages through the editor, reloaded afterwards.
int edit_msg(Argv& argv, MsgList& list);

/// The file name a save with -s or -a gives a message: its subject (without "Re: ") or
/// its author's user name, with everything but letters, digits and ".,@#$%-+=" made "_".
/// Leading dots become "_" (no hidden file, no "." or ".."), and "/" is never kept.
std::string save_file_name(int n, bool by_subject);

}  // namespace zelk

#endif  // MAILSHELL_READING_MSG_OPS_H_

#ifndef MAILSHELL_FOLDERS_FOLDER_CMDS_H_
#define MAILSHELL_FOLDERS_FOLDER_CMDS_H_

#include <cstdio>
#include <string>

#include "mailshell/base/command.h"

/// The commands that change which messages the table holds as a whole: folder (and fo,
/// and update, which re-reads the current folder), folders, merge and undigest.
/// Start-up opens its first folder through folder_command.
namespace zelk {

/// The folder that was left by the last folder change; "" before the first.
extern std::string prev_folder;

int folder_command(Argv& argv, MsgList& list);  // "folder", "fo", "update"
int folders_command(Argv& argv, MsgList& list);
int merge_command(Argv& argv, MsgList& list);
int undigest_command(Argv& argv, MsgList& list);

/// Splits the digest message n into messages written to `out`, one per article with a
/// separator line of its own (articles begin at lines starting with `pattern`).
/// Returns the number of messages written, or -1.
int undigest_msg(int n, std::FILE* out, const std::string& pattern);

/// Services of other modules these commands need; each owner installs its own.
struct FolderHooks {
  /// The folder status line (prompt switch off).
  void (*print_folder_status)() = nullptr;
};
extern FolderHooks folder_hooks;

}  // namespace zelk

#endif  // MAILSHELL_FOLDERS_FOLDER_CMDS_H_

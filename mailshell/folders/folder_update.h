#ifndef MAILSHELL_FOLDERS_FOLDER_UPDATE_H_
#define MAILSHELL_FOLDERS_FOLDER_UPDATE_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "mailshell/base/command.h"

/// Writing the open folder back from the working copy (update_folder), the size watch
/// that tells whether a folder file changed under zelk (folder_changed), and the quit
/// and exit commands.
namespace zelk {

/// Size of the current folder file at its last check; the folder command sets it when
/// it loads a folder.
extern int64_t folder_size_seen;
/// Size of the system mailbox at its last check; 0 when it did not exist, since a
/// missing mailbox holds no mail.
extern int64_t spool_size;
/// On at start-up: the first update of a run skips the new-mail check.
extern bool first_update;

/// Writes the folder back. `question` (or nullptr) is asked when mail arrived.
/// Returns 1 when the folder was written or needed no writing, 0 when the update was
/// refused, abandoned or failed, -1 when the folder was removed because it was empty.
int update_folder(const char* question);

/// 1 when the current folder's size differs from folder_size_seen (then updated),
/// else 0; records the system mailbox's size in spool_size on every call.
int folder_changed();

/// Starts writing to disk what the working copy gained since the last call, without
/// waiting: the update must have the copy on disk before it empties the folder, and a
/// copy written back while the user reads makes that wait short. The main loop calls it
/// before every prompt.
void start_copy_writeback();

/// True from a write-back that failed half-way until one succeeds: the folder file is
/// incomplete and the working copy is the only whole copy, so it must not be removed.
bool folder_needs_rewrite();
/// The folder command calls this when it loads a folder afresh.
void clear_needs_rewrite();
/// True when removing the working copy would lose mail: a write-back failed half-way,
/// or the folder file it was loaded from has gone (and not by an update of ours).
bool working_copy_only_copy();

/// The loader reports records [from, to) as just loaded, with the status letters their
/// file gave them; `fresh` when the table was empty before. Those letters are shown but
/// never make the update drop a message: only a save or a read of this session does.
void note_loaded_status(int from, int to, bool fresh);

/// The loader reports a MODE_LOAD of the open folder (open as `fd`) that has read its
/// first `end` bytes; `last` is the record that ends there when this load added it, or -1.
void note_folder_read(int fd, int64_t end, int last);
/// Whether the folder file still begins with what was read of it (when that is known).
bool folder_begins_as_read(const std::string& path);
/// Text past what was read that opens no message is the rest of the folder's last
/// message, which a writer without the lock appended in pieces: it joins that message
/// in the table and the working copy, up to the next separator. False when there is
/// none or it cannot join.
bool join_unread_tail();

/// quit and q: update with "Really Quit? ", leave unless that failed.
int quit_command(Argv& argv, MsgList& list);
/// exit, x and xit: leave without updating.
int exit_command(Argv& argv, MsgList& list);

/// The reading layer above, which start-up installs.
struct UpdateHooks {
  /// Copies message n with its status brought up to date, leaving the stream unflushed
  /// (the reading layer's emit_msg); the number of lines, or -1.
  int (*copy_msg)(int n, std::FILE* out) = nullptr;
};
extern UpdateHooks update_hooks;

}  // namespace zelk

#endif  // MAILSHELL_FOLDERS_FOLDER_UPDATE_H_

#ifndef MAILSHELL_FOLDERS_FOLDER_LOAD_H_
#define MAILSHELL_FOLDERS_FOLDER_LOAD_H_

#include <cstdint>
#include <string>

#include "mailshell/base/msg_list.h"

/// Reading folder files into the message table and the working copy (the loader), and
/// the resume offset that new mail continues from. Problems are printed here; callers
/// get the result of load_folder. The lock step lives in folder_lock.h, the access to a
/// loaded message in msg_access.h, the lines of a folder in line_scan.h.
namespace zelk {

inline constexpr int MODE_RELOAD = 0;  // replace one record from an edited message's file
inline constexpr int MODE_LOAD = 1;    // the folder from the resume offset (first load, new mail)
inline constexpr int MODE_MERGE = 2;   // append another folder's messages, read from its start

/// Loads `path` into the table. For MODE_LOAD and MODE_MERGE every message added is
/// marked in `list` (when given). Returns 1 when the load succeeded (also for an empty
/// file), 0 when it stopped with a reported problem or found nothing to load, -1 when a
/// file could not be opened. When the working copy cannot be opened again for reading
/// afterwards, cur_folder is read again read-only and tempfp is the folder itself.
int load_folder(const std::string& path, int mode, MsgList* list);
/// MODE_RELOAD: the file holds message `n` after editing; record n is replaced.
/// (With another mode `n` is ignored and no list is marked.)
int load_folder(const std::string& path, int mode, int n);

/// The resume offset: where the next MODE_LOAD continues in the folder file, kept in the
/// record after the last message. Whoever changes msg_cnt without loading moves it.
int64_t resume_offset();
void set_resume_offset(int64_t offset);

/// Whether the table holds as many messages as a folder load may put in it; what
/// arrives then is counted and left out.
bool msg_table_full();

/// Empties the table (msg_cnt 0, resume offset 0), keeping memory for the next folder.
void clear_msg_table();

}  // namespace zelk

#endif  // MAILSHELL_FOLDERS_FOLDER_LOAD_H_

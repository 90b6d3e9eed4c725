#ifndef MAILSHELL_FOLDERS_FOLDER_LOAD_H_
#define MAILSHELL_FOLDERS_FOLDER_LOAD_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mailshell/base/msg_list.h"

/// Reading folder files into the message table and the working copy, and the small
/// routines through which other commands reach a loaded message (seek_msg, find_header),
/// open folder files under the lock (open_locked) and test a file (looks_like_folder).
namespace zelk {

inline constexpr int MODE_RELOAD = 0;  // replace one record from an edited message's file
inline constexpr int MODE_LOAD = 1;    // the folder from the resume offset (first load, new mail)
inline constexpr int MODE_MERGE = 2;   // append another folder's messages, read from its start

/// Loads `path` into the table. For MODE_LOAD and MODE_MERGE every message added is
/// marked in `list` (when given). Returns 1 when the load succeeded (also for an empty
/// file), 0 when it stopped with a reported problem or found nothing to load, -1 when a
/// file could not be opened.
int load_folder(const std::string& path, int mode, MsgList* list);
/// MODE_RELOAD: the file holds message `n` after editing; record n is replaced.
/// (With another mode `n` is ignored and no list is marked.)
int load_folder(const std::string& path, int mode, int n);

/// The resume offset: where the next MODE_LOAD continues in the folder file, kept in the
/// record after the last message. Whoever changes msg_cnt without loading moves it.
int64_t resume_offset();
void set_resume_offset(int64_t offset);

/// Empties the table (msg_cnt 0, resume offset 0), keeping memory for the next folder.
void clear_msg_table();

/// Is this line (a piece of at most 511 bytes, newline included) a separator line?
/// On success and when `date` is given it receives parse_date's internal date string.
/// Lines that do not begin with "From " cost no date parse.
bool is_msg_separator(const char* line, size_t len, std::string* date);

/// Opens a folder file with the lock step: a shared lock for mode "r", an exclusive one
/// for every other mode, taken without waiting (a lock held elsewhere fails with EAGAIN).
/// The locks are per open file, so a second open_locked of a file this process already
/// holds exclusively fails too. Returns nullptr on failure with errno set.
std::FILE* open_locked(const std::string& path, const char* mode);
int close_locked(const std::string& path, std::FILE* fp);

/// Opens the stream that becomes tempfp (the working copy, or the folder when read-only),
/// with a buffer that holds the headers of several messages in a row.
std::FILE* open_message_stream(const std::string& path);

/// Positions tempfp on message n. With size 0 returns buf; otherwise also reads the
/// message's first line (at most size-1 bytes) into buf and returns buf, or nullptr at
/// end of file. nullptr too when the seek fails (reported; the folder becomes read-only).
char* seek_msg(int n, char* buf, size_t size);

/// The joined value of header `name` of message n, in one shared 512-byte buffer that
/// the next call overwrites; nullptr when the message has no such header.
const char* find_header(int n, const char* name);

/// 1 when `path` is empty or begins with a separator line; 0 when it cannot be opened or
/// is not a folder. For a file that is not a folder and a `question`, the user is asked
/// and a "y" answer gives 1.
int looks_like_folder(const std::string& path, const char* question);

}  // namespace zelk

#endif  // MAILSHELL_FOLDERS_FOLDER_LOAD_H_

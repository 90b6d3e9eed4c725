#ifndef MAILSHELL_FOLDERS_MSG_ACCESS_H_
#define MAILSHELL_FOLDERS_MSG_ACCESS_H_

#include <cstddef>
#include <cstdio>
#include <string>

/// The small routines through which commands reach a loaded message in tempfp
/// (seek_msg, find_header), the stream that tempfp is, and the test whether a file is a
/// folder. A failed positioning is reported here and makes the folder read-only.
namespace zelk {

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

/// Whatever find_header keeps of the text behind the table is stale from now on; every
/// load and every emptying of the table says so.
void note_table_changed();

/// 1 when `path` is empty or begins with a separator line; 0 when it cannot be opened or
/// is not a folder. For a file that is not a folder and a `question`, the user is asked
/// and a "y" answer gives 1; without a terminal to ask at the answer is no (and said).
int looks_like_folder(const std::string& path, const char* question);

}  // namespace zelk

#endif  // MAILSHELL_FOLDERS_MSG_ACCESS_H_

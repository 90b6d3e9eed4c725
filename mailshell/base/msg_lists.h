#ifndef MAILSHELL_BASE_MSG_LISTS_H_
#define MAILSHELL_BASE_MSG_LISTS_H_

#include <span>
#include <string>

#include "mailshell/base/msg_list.h"

/// Message-list arguments ("1-3", "* {4}", "`pick -f joe`") and the text form of a list,
/// for every command that takes messages and for the `output` variable and `set` from a
/// pipe.
namespace zelk {

/// Size of the text buffer of the `output` variable, and of `set` taking a list.
inline constexpr size_t kOutputBufSize = 1000;
inline constexpr size_t kSetBufSize = 512;

/// Adds the messages named by the leading words to `list`. Returns how many words the
/// list took (0: none, the current message or the piped list stands), or -1 after an
/// error (message printed, list cleared).
int get_msg_list(std::span<const std::string> words, MsgList& list);

/// Parses message items from text[pos] on into `list`. Returns the position where
/// parsing stopped, or std::string::npos after an error (list cleared).
size_t parse_msg_range(const std::string& text, size_t pos, MsgList& list);

/// The message number of a text of digits, or 0 after printing the complaint.
int check_msg_number(const std::string& digits);

/// Writes the text form of `list` ("1-3 5 9 10") into *out. False when it would not fit
/// in `bufsize` characters (the terminating zero included); *out is then empty.
bool list_to_str(const MsgList& list, std::string* out, size_t bufsize = kOutputBufSize);

}  // namespace zelk

#endif  // MAILSHELL_BASE_MSG_LISTS_H_

#ifndef MAILSHELL_CORE_INIT_FILES_H_
#define MAILSHELL_CORE_INIT_FILES_H_

#include <cstdio>
#include <optional>
#include <string>

#include "mailshell/base/command.h"

/// Init files: finding the user's, reading any file of commands (comments, continued
/// lines, if/else/endif blocks), the source command that start-up, -I and -F use, and
/// saveopts, which writes the settings back as a file that source reads.
namespace zelk {

/// Longest logical line of an init file, continuation lines joined.
inline constexpr size_t kInitLineMax = 511;

/// The user's init file: ZELKRC, MAILRC, then ~/.zelkrc, ~/zelk.rc and
/// ~/no_alt_mail_file when readable. None when there is none.
std::optional<std::string> user_init_file();

/// The system init file, "zelk.rc" in the library directory.
std::string system_init_file();

/// Reads the file `name` (before file-name expansion) as an init file, "!" history off.
/// Returns 0 when it was read, -1 when it could not be, -2 for a directory (the message
/// printed).
int source_file(const std::string& name);

/// Reads the lines of an open file as an init file; `name` is for the messages.
void read_init_file(std::FILE* in, const std::string& name);

/// source [file]: without a file the user's init file, else the system's.
int source_cmd(Argv& argv, MsgList& list);

/// saveopts [file]: 0 saved, -1 error, -2 a directory, -3 the user kept the old file.
int saveopts(Argv& argv, MsgList& list);



/// Writes the settings file to an open stream, every section in order.
void write_settings(std::FILE* out);

}  // namespace zelk

#endif  // MAILSHELL_CORE_INIT_FILES_H_

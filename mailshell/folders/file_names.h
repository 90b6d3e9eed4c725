#ifndef MAILSHELL_FOLDERS_FILE_NAMES_H_
#define MAILSHELL_FOLDERS_FILE_NAMES_H_

#include <cstdio>
#include <string>

/// The user's file-name conventions ("~" home, "+" folder directory, "%" system
/// mailboxes) and the opens every private or outgoing file goes through. Used by
/// folders, saving, init and help files, composing and completion.
namespace zelk {

/// Expands a typed file name. *flag in: 1 when a missing file is acceptable (the caller
/// is about to create it). *flag out: -1 when the name cannot be used (the result is
/// then the reason as text), 1 for a directory, 0 otherwise.
std::string expand_path(const std::string& name, int* flag);

/// A name for a file that may yet have to be created ("&" is the mbox; "~" words of
/// command lines too): true and *out, or false and *err with the reason.
bool expand_file_name(const std::string& name, std::string* out, std::string* err);

/// The short form of a path shown to the user: "+name", "~/name", relative to cwd.
std::string display_path(const std::string& path);

/// The home directory expansion uses: the variable home, "/tmp" when unset or empty.
std::string home_dir();
/// The folder directory as the variable folder gives it ("~/mail" when unset or empty).
std::string folder_dir_setting();

/// A file name taken from a message (a subject, an author) made harmless in a directory
/// of the user's: every leading "." becomes "_", so that no such name is hidden, a
/// shell's start-up file, or the directory itself or its parent.
std::string no_leading_dots(std::string name);

/// fopen with files created owner-only (0600). Sets errno on failure.
std::FILE* open_private(const std::string& path, const char* mode);

/// 0 when the test passes, -1 when it fails (errno says why): mode 4 exists and may be
/// read, 2 exists and may be written, anything else exists. Judged by permission bits.
int check_access(const std::string& path, int mode);

/// Opens an output for sending: a file recipient, the dead-letter file, or (with
/// `command`) a command fed through an emulated pipe. Existing files are appended to.
/// `lock` takes the folder lock. Prints its own messages; nullptr on failure.
std::FILE* open_file(const std::string& name, bool command, bool lock);

}  // namespace zelk

#endif  // MAILSHELL_FOLDERS_FILE_NAMES_H_

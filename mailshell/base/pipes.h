#ifndef MAILSHELL_BASE_PIPES_H_
#define MAILSHELL_BASE_PIPES_H_

#include <cstdio>
#include <string>
#include <vector>

/// Emulated pipes: zelk feeds a command, or reads a command's output, through a temporary
/// file and one run of the command interpreter. Used by delivery, pipe recipients, the
/// pager, printing, piping messages, listings, fortunes and compose-mode filters.
namespace zelk {

/// Where zelk's temporary files go: `tmpdir`, else `home`, else "/tmp".
std::string temp_directory();

/// Creates a new temporary file "<dir>/<prefix><login>_XXXXXX" exclusively, owner-only,
/// in temp_directory() or, failing that, in "/tmp"; the stream is opened "w+".
/// Returns nullptr with err set when neither directory takes it.
std::FILE* create_temp(const std::string& prefix, std::string* path, std::string* err);

/// Mode "w": a stream on a fresh temporary file; the command runs over it at close.
/// Mode "r": runs the command now with its output in a temporary file and returns a
/// stream reading it. Any other mode, a full table or an uncreatable file: nullptr.
std::FILE* pipe_open(const std::string& command, const char* mode);

/// Closes a stream from pipe_open and removes its file; a write pipe's command runs
/// first. Returns the command's exit status (0 success, 128 + n for signal n), or -1
/// for a stream that is not an open pipe, a failed close or an interpreter that could
/// not be started.
int pipe_close(std::FILE* stream);

/// The pieces behind pipe_open; exposed for the callers that want one mode only.
std::FILE* wripipe(const std::string& command);
/// A write pipe whose command gets `args` as its positional parameters ("$1"...): text
/// from outside reaches it as words of its own, never as shell syntax.
std::FILE* wripipe(const std::string& command, const std::vector<std::string>& args);

/// Closes a write pipe without running its command (its text is incomplete) and removes
/// its file.
void pipe_discard(std::FILE* stream);
std::FILE* reapipe(const std::string& command);

}  // namespace zelk

#endif  // MAILSHELL_BASE_PIPES_H_

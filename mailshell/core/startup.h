#ifndef MAILSHELL_CORE_STARTUP_H_
#define MAILSHELL_CORE_STARTUP_H_

#include <optional>
#include <string>
#include <vector>

#include "mailshell/base/command.h"
#include "mailshell/base/session.h"

/// The entry of zelk: who the user is and where the mail lives (environment and the two
/// configuration files), the command line, the working copy, the first folder, and the
/// interactive main loop. zelk_main.cc only calls zelk_main; the pieces are here so
/// that tests can call them one by one.
namespace zelk {

/// Runs the program; returns only an exit status for main to return (most ends exit
/// through cleanup).
int zelk_main(int argc, char** argv);

/// The part of an invocation name after its last "/" (or, with none, its last "\\").
std::string program_name_of(const std::string& argv0);

/// The configuration files' simple reader. Reads the lines of a text file; false when
/// it cannot be opened.
bool read_config_lines(const std::string& path, std::vector<std::string>* lines);
/// Everything after the "=" of the first line whose key (the text before the first
/// "=") equals `key` without regard to case; no blanks trimmed. None when missing.
std::optional<std::string> config_lookup(const std::vector<std::string>& lines, const std::string& key);

/// Identity and directory discovery from the environment and the configuration files.
/// Sets login_name, mail_dir, lib_dir and the variables home, realname and prog_name.
/// Returns 0, or 1 after printing why start-up cannot go on.
int discover_identity();

/// Rewrites a long option word ("-folder" to "-f", "-headers:n" to "-H:n").
std::string rewrite_long_option(const std::string& word);

/// Decides whether this run only sends: sets IS_SENDING (and returns 1) when words
/// remain after the options; otherwise returns 1 when a folder or draft was named
/// (or -S given, which also sets DO_SHELL), 0 when not. `args` excludes the program name.
int prescan_send_mode(const Argv& args);

/// Parses the options into startup_options (and spool_path, glob_flags, debug).
/// *rest receives the index of the first recipient word. Returns 0, or 1 after an
/// option error (message printed).
int parse_options(const Argv& args, size_t* rest);

/// Whether the variable quiet asks for no welcome line: set empty, or holding the
/// word "startup" between blanks or commas.
bool quiet_startup();

/// Creates the working copy in tmpdir, home or "/tmp"; sets tempfile. False after
/// printing why (in "/tmp" as well).
bool create_working_copy();

/// The interactive loop: prompt, line, history, dispatch. Never returns.
[[noreturn]] void main_loop();

/// Runs the words as the named command of the tables, without any expansion (for
/// start-up's own command lines, whose words come from the command line).
int run_table_command(Argv argv, MsgList& list);


/// Puts start-up's own state back (tests that call the pieces in turn).
void reset_startup_state();

}  // namespace zelk

#endif  // MAILSHELL_CORE_STARTUP_H_

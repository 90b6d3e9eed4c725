#ifndef MAILSHELL_BASE_SESSION_H_
#define MAILSHELL_BASE_SESSION_H_

#include <cstdio>
#include <optional>
#include <string>

/// Who the user is and where things are, found once at start-up and read everywhere:
/// the identity globals of zelk and the options the command line gave.
namespace zelk {

/// Last path component of the invocation name; also the variable "prog_name".
extern std::string prog_name;
extern std::string login_name;
/// The mail spool directory ("/var/mail" until configuration says otherwise).
extern std::string mail_dir;
/// The system init file's and help file's directory.
extern std::string lib_dir;
/// The user's system mailbox, made absolute at start-up.
extern std::string spool_path;
/// The folder now open; "" before the first one.
extern std::string cur_folder;
/// The private working copy of the open folder.
extern std::string tempfile;
extern std::FILE* tempfp;

/// What the command line asked for; filled by the option parser, read by start-up.
struct StartupOptions {
  unsigned send_flags = 0;   // 0x80: send the draft at once (-U)
  unsigned send_flags2 = 0;  // 0x01: -U!
  std::optional<std::string> init_file;    // -I
  std::optional<std::string> source_file;  // -F
  int exit_after_source = 0;               // -F!
  std::string folder;                      // -f or -u; "" when none
  std::optional<std::string> draft_file;   // -h
  std::string folder_flags;                // "-N " and "-r " for the start-up folder command
  std::optional<std::string> subject, cc, bcc;
  int init_level = 1;  // 0 skips the system init file, -1 the user's too
  /// Headers-only mode (-H): the selector glued on (":n"), "" when none was; the
  /// summary then uses ":a".
  std::optional<std::string> hdrs_only;
};
extern StartupOptions startup_options;

}  // namespace zelk

#endif  // MAILSHELL_BASE_SESSION_H_

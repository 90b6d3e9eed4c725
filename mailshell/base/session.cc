/*
 * Defines the session-wide globals and the values they hold until start-up or configuration
 * changes them.
 */
#include "mailshell/base/session.h"

namespace zelk {

std::string prog_name = "zelk";
std::string login_name;
std::string mail_dir = "/var/mail";
std::string lib_dir = ZELK_LIBDIR;
std::string spool_path;
std::string cur_folder;
std::string tempfile;
std::FILE* tempfp = nullptr;
StartupOptions startup_options;

}  // namespace zelk

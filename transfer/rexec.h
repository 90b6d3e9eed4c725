#ifndef TRANSFER_REXEC_H_
#define TRANSFER_REXEC_H_

#include <cstdio>
#include <set>
#include <string>
#include <vector>

/// Remote execution after a call: the execute files that remote systems sent run their
/// command ("rmail", "rnews", or a program listed in COMMANDS) on the data file they name.
namespace trask {

/// Runs every execute file in the spool directory. 0 when all succeeded, 1 otherwise.
/// An execute file whose command may succeed later (a busy mailbox, a missing input) is
/// kept for the next pass; one that is refused is removed, its data left in place.
int dcxqt();

/// The local name of the first execute file in the spool directory not in `skip`.
bool xscandir(std::string* name, const std::set<std::string>& skip = {});

/// How one command ended, beyond success.
struct ShellOutcome {
  bool retry = false;                   // keeping the execute file may let it succeed later
  std::vector<std::string> failed;      // rmail recipients that were not served
};

/// What an execute file names besides its command, as this site found it.
struct XqtFiles {
  std::string input, input_local;  // the I spool name (may be empty) and the file holding it
  std::string system;              // the system that delivered the execute file
  std::string user;                // the user its U line names
};

/// Runs one command line on the named input. 1 when the command succeeded, 0 otherwise.
int shell(const std::string& command, const XqtFiles& files, ShellOutcome* outcome = nullptr);

/// Runs an external command from its words (never through a shell) when COMMANDS lists
/// its name; `input` is the file for its standard input. 0 when it ran and succeeded.
int perform(const std::vector<std::string>& words, const std::string& command_line, const std::string& input,
            bool* retry = nullptr);

/// Stores the batch read from `in` in newsdir; 0 on success, -1 on failure.
int rnews(FILE* in);

/// Whether a spool name may be the input or output of an execute file that `system`
/// delivered: a data file that the same system delivered (`*local` is where it is kept),
/// or one not here yet (`*local` is where it will be). Never a file of another system or
/// of this site's own queue.
bool acceptable_data_file(const std::string& spool_name, const std::string& system, std::string* local,
                          std::string* why);

}  // namespace trask

#endif  // TRANSFER_REXEC_H_

#ifndef TRANSFER_CALLUP_H_
#define TRANSFER_CALLUP_H_

#include <string>
#include <vector>

/// Everything between deciding to call a system and starting the packet protocol: the
/// systems file, the direct line or the Hayes modem, the login script, the called role's
/// login prompt, the start-up handshake and the hang-up. The role machines drive these
/// steps; each returns the next state letter.
namespace trask {

/// The role of this run: true when calling out.
extern bool calling_role;
/// The system selector of the run: "all", "any" or a system name.
extern std::string system_selector;
/// The remote system of the call in progress (at most 21 characters).
extern std::string remote_name;

/// Opens confdir/systems for reading; false when it cannot be opened.
bool open_systems_file(const std::string& path);
void close_systems_file();

/// A (end of file), G (line not selected) or S (selected).
char read_systems_line();
/// G (line or modem cannot be set up), Y (login script failed) or P (logged in).
char callup();
/// 1 when the modem reported a connection.
int dial();
/// Calling role: D (accepted) or Y; called role: R (accepted) or Y.
char handshake();
int checkname(const std::string& name);
void setproto(char letter);
/// I once a caller has logged in.
char login();
/// I in the calling role, A in the called role. Hangs up only a line that was opened.
char hangup_call();

}  // namespace trask

#endif  // TRANSFER_CALLUP_H_

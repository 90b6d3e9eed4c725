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
/// 0 when the name stands for one system of the systems file (then named in `system`),
/// -1 otherwise: the name itself, or a name cut to seven characters that begins exactly
/// one system's name.
int checkname(const std::string& name, std::string* system = nullptr);
void setproto(char letter);
/// I once a caller has logged in.
char login();
/// I in the calling role, A in the called role. Hangs up only a line that was opened.
char hangup_call();
/// Opens the line the called role answers on ("-": standard input and output); 0 on
/// success, as openline.
int open_answer_line(const char* device, const char* speed);
/// Closes a line that a call opened without reaching a conversation (a failed dial).
void release_line();
bool line_is_open();

/// The start-up messages: framed ones travel as NUL, DLE, the text, NUL.
void send_message(const std::string& text, bool framed);
/// The text's length, or -1 when a read timed out.
int read_message(std::string* text, bool framed);
/// 1 when the text has been seen within the timeout per byte.
int wait_for_text(const std::string& text, int timeout_s);
/// A secret text (a password) is logged as "*****".
void send_script_text(const std::string& text, bool secret = false);

/// The message read timeout in seconds (40 in the handshake and hang-up).
extern int message_timeout;

/// How a call opens its line: openline, unless a test puts another opener in place.
using LineOpener = int (*)(const char* device, const char* speed);
void set_line_opener(LineOpener opener);

/// The fields of the systems line being called, as read_systems_line left them.
struct SystemsLine {
  std::string name, time, device, dialer, speed, protocol;
  std::vector<std::string> fields;  // every field, the script from field 6 on
};
extern SystemsLine sysline;
/// Whether send field i of the script is a password (it follows an expect for one); such
/// a text is logged only as "*****".
bool is_secret_field(const std::vector<std::string>& fields, size_t i);

}  // namespace trask

#endif  // TRANSFER_CALLUP_H_

#ifndef TRANSFER_ROLES_H_
#define TRANSFER_ROLES_H_

#include <string>

/// trask's command line, the outer loops of the calling and the called role, the
/// master and slave machines that decide who sends, and the receive and send loops.
namespace trask {

struct RunOptions {
  int role = 1;  // 1 calls out; anything else answers
  std::string selector = "all";
  int receive_limit = 0;  // 0: no limit
  int send_limit = 0;
  std::string mailbox_mode = "a";  // "u" with -a: deliver only into existing mailboxes
  int keep_names = 0;
  std::string line;  // -l: the called role's line instead of indevice, "-" for stdin/stdout
};

extern RunOptions run_options;

/// Parses the options; 0, or the exit status to end with (4) after the usage message.
int parse_options(int argc, char** argv);

/// The whole run after the shared start-up, in the spool directory: returns the exit status.
int trask_run();

char master_machine();
char slave_machine();
char receive_loop();
char send_loop();
/// Offers to hang up: G when the other side has work, Y otherwise, 0 on a protocol failure.
char sbreak();
/// Closes the conversation: sends "HY" and closes the protocol; returns P.
char endp();

/// Whether the run reached the protocol machine of its role.
extern bool connected;

}  // namespace trask

#endif  // TRANSFER_ROLES_H_

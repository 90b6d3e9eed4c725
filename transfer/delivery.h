#ifndef TRANSFER_DELIVERY_H_
#define TRANSFER_DELIVERY_H_

#include <cstdio>
#include <string>
#include <vector>

/// Local mail delivery: the built-in "rmail" of trask's remote execution and the mdrop
/// program. Appends letters to mailboxes under maildir (following forwarding lines) and
/// queues remote recipients for the mail server.
namespace trask {

/// Mailbox open mode: "a", or "u" (existing mailboxes only) with trask's -a.
extern const char* mailbox_mode;

/// Delivers the letter read from `in` to every recipient of args[1...] (args[0] is the
/// command word). Returns the number of recipients (or remote batches) that failed, or
/// 1 when the letter could not be copied. Failed recipients are added to `failed`, so a
/// retry can serve exactly those.
/// Where a letter that remote execution delivers came from.
struct MailOrigin {
  std::string system;  // the system that delivered it
  std::string user;    // the user its execute file names
};

int mdrop(const std::vector<std::string>& args, FILE* in, std::vector<std::string>* failed = nullptr,
          const MailOrigin* origin = nullptr);

/// Delivers the run's temporary copy to one local address, or to a blank-separated list
/// of remote addresses; 1 on success, 0 on failure.
int sendone(const std::string& address, bool remote);

/// "Sat, 05 May 1990 14:03:22 EST": now, in the site's zone, for the Received line.
std::string mail_date();
std::string mail_date_at(long long t);
/// "Sat May  5 14:03:22 1990": the separator line's date in the ctime form that the
/// distribution's mail readers split mailboxes at.
std::string separator_date_at(long long t);

/// The letter with its header pass applied, as mdrop keeps it between recipients.
std::string header_pass(const std::string& letter);

/// The standalone program: recipients as arguments (commas between them allowed), the
/// letter on standard input, trask's site configuration.
int mdrop_main(int argc, char** argv);

}  // namespace trask

#endif  // TRANSFER_DELIVERY_H_

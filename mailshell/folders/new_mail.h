#ifndef MAILSHELL_FOLDERS_NEW_MAIL_H_
#define MAILSHELL_FOLDERS_NEW_MAIL_H_

#include <cstdint>
#include <string>

/// Mail that arrives while zelk runs: the check before every prompt, loading what was
/// appended to the open folder, and the notice of the new messages.
namespace zelk {

/// The new-mail check before every prompt: loads what arrived in the open folder and
/// announces it, and tells about mail in the system mailbox while another folder is
/// open. Returns -1 when the system mailbox notice was printed, else 1 when the open
/// folder changed and 0 when it did not.
int check_new_mail();

/// What load_new_mail found.
enum NewMailResult { kNoChange = 0, kChanged = 1, kNewMessages = 2, kReread = 3 };

/// The reload step of the check, for a folder whose size was seen to change: reads a
/// shrunken system mailbox, or a folder that no longer begins with what was read,
/// again from the start, loads the new messages and gives the notice. kNewMessages when
/// messages were announced, kReread when the folder was read anew (update asks before
/// going on after either).
NewMailResult load_new_mail();

/// The notice of messages newest_msg .. msg_cnt-1; "quiet" holding "newmail" silences it.
void new_mail_notice();

/// The system mailbox size at the last check (-1 before the first). The update sets
/// it after a write-back so that its own change is not taken for arrived mail.
extern int64_t recorded_spool_size;

/// The summaries live in the reading layer above; start-up installs them here.
struct NewMailHooks {
  /// The header summary line of message n (the whole line, as a listing shows it).
  std::string (*summary_line)(int n) = nullptr;
  /// The folder status line that is printed when messages went missing.
  void (*print_folder_status)() = nullptr;
};
extern NewMailHooks new_mail_hooks;

}  // namespace zelk

#endif  // MAILSHELL_FOLDERS_NEW_MAIL_H_

#ifndef MAILSHELL_COMPOSE_SEND_H_
#define MAILSHELL_COMPOSE_SEND_H_

#include <cstdio>
#include <string>

/// Handing a finished letter over: the delivery command (variable `sendmail`), record
/// and log files, Fcc, file and pipe recipients the user typed; the header block; the
/// dead-letter file.
namespace zelk {

/// Results of send_letter.
inline constexpr int kNotSent = -1;         // nothing went out; the letter is as it was
inline constexpr int kSent = 0;             // handed over and accepted
inline constexpr int kDeliveryFailed = 1;   // the delivery command failed, could not be
                                            // started or was killed: the letter was saved
                                            // in the dead-letter file and the user told

/// Sends `letter` (compose/letter.h). Reads the body from letter.letter_fp, which is
/// always the letter's file (send mode copies standard input there first). Does not end
/// the letter: the caller does, for kSent and kDeliveryFailed alike. A letter whose
/// delivery failed and that cannot be saved either gives kNotSent: it stays the letter.
/// The delivery command (variable `sendmail`, else the suite's mdrop) runs through
/// "/bin/sh -c '<sendmail> \"$@\"'" with each recipient one positional argument.
int send_letter();

/// The header block for the user to edit at the top of the letter file (mail -E, -h,
/// edit_hdrs): from letter.header_file when one is given. 1, or -1 when the header file
/// cannot be read.
int write_edit_headers(std::FILE* letter_file);

/// Appends the letter to the dead-letter file (`dead`, "~/dead.letter") and says so;
/// `code` > 0 (a signal) makes it an "unfinished" letter. 0 when saved or when there is
/// nothing to save, -1 (said) when it could not be saved.
int dead_letter(int code);

}  // namespace zelk

#endif  // MAILSHELL_COMPOSE_SEND_H_

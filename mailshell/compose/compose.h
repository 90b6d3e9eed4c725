#ifndef MAILSHELL_COMPOSE_COMPOSE_H_
#define MAILSHELL_COMPOSE_COMPOSE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "mailshell/base/command.h"

/// Compose mode: the mail command (and the reply mode the reply commands run it in),
/// the header questions, the letter's life from its file's creation to its hand-over or
/// its end in the dead-letter file, and the interrupt rules while a letter is written.
///
/// There is no jump back into the compose loop: an interrupt makes line input return,
/// and the loop itself decides whether it only warns or kills the letter.
namespace zelk {

/// A typed line of compose mode holds at most this many characters.
inline constexpr size_t kComposeLineMax = 511;

/// What the words of a mail command asked for.
struct MailOptions {
  uint32_t flags = 0;                   // send_flags to be
  std::optional<std::string> subject;   // -s with a value
  std::optional<std::string> cc, bcc;   // -c, -b (normalised)
  std::optional<std::string> route;     // -r, replies only
  std::optional<std::string> header_file, draft_file;  // -h, -H
  MsgList msgs;                         // -i, -I, -f, a piped list, autoinclude
  Argv addresses;                       // the words after the options
  bool help_shown = false;              // -? was answered
};

/// Reads the options of a mail command (argv[0] the command word; `reply` for reply
/// mode) into *o, with `list` the list the command received. 0, or -1 after a message.
int parse_mail_options(const Argv& argv, bool reply, const MsgList& list, MailOptions* o);

/// mail and m; the reply commands run it with "r" or "R" as the command word. 0 when
/// the letter was handed over, -1 otherwise.
int do_mail(Argv& argv, MsgList& list);

/// Shows or asks for the headers and starts the letter (letter.hdr_* already filled).
int prompt_headers(const std::string& subject, uint32_t flags, const MsgList& list);

/// Creates and fills the letter file, then runs compose mode. -1 on failure or when the
/// letter was abandoned.
int start_letter(const MsgList& list);

/// Prints `prompt`; not interactive: prints `value` and a newline and returns it;
/// interactive: reads a line with `value` already typed. "" at end of input or after an
/// interrupt, which *ended (when given) tells apart from an empty answer.
std::string set_header(const std::string& prompt, const std::string& value, bool interactive,
                       bool* ended = nullptr);

/// Appends the address list `more` to *list after ", ". A list that would grow past
/// kMaxHeaderList is left as it was, and the addresses not added are named. False then.
bool add_to_list(std::string* list, const std::string& more, const char* header);

/// The questions before sending and the hand-over. 0 when the letter was sent or
/// discarded, -1 when the user goes on writing it.
int verify_letter();

/// Ends the letter: `code` a signal number, 0 (discard), -1 (failure: always a dead
/// letter), -2 (quit: a dead letter unless nosave), other negative (like a signal).
void end_letter(int code);

/// Runs `editor` on the letter file and opens the file again at its end; an edited
/// forward is an ordinary letter from then on. 0; 1 when the command has no words; -1
/// when the file could not be opened again (the letter is then ended, its file left
/// where it is and named).
int edit_letter(const std::string& editor);

/// The editor the variables name: `visual` first when `visual_first`, then `editor`,
/// and "vi".
std::string default_editor(bool visual_first);

/// Whether the last letter was handed over and accepted (replies and forwards are marked
/// only then).
bool letter_was_sent();

/// Signal hooks: the program ends while a letter is written; an interrupt abandoned it.
void unfinished_letter(int status);
void letter_interrupted();

}  // namespace zelk

#endif  // MAILSHELL_COMPOSE_COMPOSE_H_

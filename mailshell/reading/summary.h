#ifndef MAILSHELL_READING_SUMMARY_H_
#define MAILSHELL_READING_SUMMARY_H_

#include "mailshell/base/command.h"

/// One-line header summaries of messages (the hdr_format layout language), the commands
/// that list them a screenful or a state at a time, the folder status line and the
/// prompt. Used by the listing commands, start-up, the folder command, display and pick.
namespace zelk {

/// The summary of message n (table index): the nine-character prefix (number, current
/// mark, status, replied mark) and `layout` expanded (nullptr: hdr_format). With
/// `show_to`, the user's own messages show "TO: " and their recipient. The text lives in
/// a buffer that the next call overwrites.
const char* summary_line(int n, const char* layout, bool show_to);
/// The summary as every listing shows it: at a terminal, the message's control
/// characters in it are shown visibly (see visible()); elsewhere its bytes are kept.
const char* summary_of(int n);
/// summary_of at a terminal; `at_terminal` decides instead of standard output.
const char* summary_of(int n, bool at_terminal);

/// headers, h, H, z, z+, z- and the state selections (":a", ":n", ... and "-H:").
int do_hdrs(Argv& argv, MsgList& list);
/// from, f: the summaries of a message list or of messages whose author matches.
int do_from(Argv& argv, MsgList& list);

/// Off: the folder status line ("\"+inbox\": 3 messages, 1 new, 2 unread").
/// On: the prompt, expanded by format_prompt.
void print_folder_status(bool prompt);
/// The prompt layout expanded for message index n, in a buffer the next call overwrites.
const char* format_prompt(int n, const char* layout);

/// The screenful state: where the last listing started, how many summaries a screenful
/// had then, and the messages it listed (msg_cnt + 1 past the last one).
inline constexpr int kMaxShown = 128;
extern int first_shown;
extern int last_screen;
extern int shown_msgs[kMaxShown];
/// Back to the start-up state (a new folder, and tests).
void reset_screenful();

}  // namespace zelk

#endif  // MAILSHELL_READING_SUMMARY_H_

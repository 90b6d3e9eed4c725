#ifndef MAILSHELL_COMPOSE_TILDE_H_
#define MAILSHELL_COMPOSE_TILDE_H_

#include <string>
#include <string_view>

/// The lines typed in compose mode: plain text goes into the letter, a line that starts
/// with the escape character (variable `escape`) is a tilde escape that edits the
/// headers, includes messages, runs an editor or a filter, reads or writes files, or
/// ends the letter.
namespace zelk {

/// Handles one typed line. 1: read on; 0: the letter is finished (to be verified and
/// sent); -1: the letter was abandoned or its file lost.
int compose_line(const std::string& line);

/// The text of a variable as ~$ and a `$`-signature put it in the letter: backslash-n a
/// line feed, backslash-t a tab, a backslash before anything else that character; a last
/// lone backslash is dropped.
std::string unescaped(std::string_view text);

/// The lines around a message forwarded into a letter (~f, mail -f -e), each followed
/// by the sender; ~p finds them again to show the message between them as type would.
inline constexpr std::string_view kForwardStart = "--- Forwarded mail from ";
inline constexpr std::string_view kForwardEnd = "--- End of forwarded message from ";

/// The rows of the ~? listing, in order, without the escape string in front.
inline constexpr const char* kEscapeHelp[] = {
    "commands: [OPTIONAL argument]",
    "t [list]\tChange list of recipients",
    "s [subject]\tModify [set] subject header",
    "c [cc list]\tModify [set] carbon copy recipients",
    "b [bcc list]\tModify [set] blind carbon recipients",
    "h\t\tModify all message headers",
    "e [editor]\tEnter editor. Editor used: \"set editor\", env EDITOR, vi",
    "v [editor]\tEnter visual editor. \"set visual\", env VISUAL, vi",
    "u\t\tEdit previous (last) line in file.",
    "p [pager]\tPage message; pager used: \"set pager\", env. PAGER, more",
    "i [msg#'s]\tInclude current msg body [msg#'s] indented by \"indent_str\"",
    "I [msg#'s]\tSame, but include the message headers from included messages",
    "f [msg#'s]\tForward mail. Not indented, but marked as \"forwarded mail\"",
    "S[!]\t\tInclude Signature file [suppress file]",
    "F[!]\t\tAdd a fortune at end of letter [don't add]",
    "w file\t\tWrite msg buffer to file name",
    "a file\t\tAppend msg buffer to file name",
    "r file\t\tRead filename into message buffer",
    "q \t\tQuit message; save in dead.letter (unless \"nosave\" is set).",
    "x \t\tQuit message; don't save in dead.letter.",
    "$variable\tInsert the string value for \"variable\" into message.",
    ":cmd\t\tRun the mail command \"cmd\".",
    "|cmd\t\tPipe the message through the unix command \"cmd\".",
    "E[!]\t\tClear contents of letter after saving to dead.letter [unless !].",
};

}  // namespace zelk

#endif  // MAILSHELL_COMPOSE_TILDE_H_

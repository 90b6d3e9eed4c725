/*
 * Handles compose mode one typed line at a time. compose_line moves to the end of the letter's
 * file, stores plain text there, and passes an escape to do_escape, whose handlers answer with an
 * After value that sets the return code and decides whether the "continue editing" notice is
 * printed. The handlers share the global letter: its stream, path, header fields and send flags.
 * Some replace the stream or read through it, so it is taken from letter again after an escape and
 * put back at the end before more text is added.
 */
#include "mailshell/compose/tilde.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "mailshell/base/addresses.h"
#include "mailshell/base/command.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/mime_codecs.h"
#include "mailshell/base/msg_lists.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/output.h"
#include "mailshell/base/pipes.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/compose.h"
#include "mailshell/compose/letter.h"
#include "mailshell/compose/letter_files.h"
#include "mailshell/compose/send.h"
#include "mailshell/reading/display.h"
#include "mailshell/reading/mime.h"
#include "mailshell/reading/reply_addr.h"
#include "mailshell/terminal/pager.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace zelk {

namespace {

// What an escape leaves for compose_line to do.
enum class After { kContinue, kSilent, kEnd, kLost };

// Only the first character of the setting counts here, and an empty setting falls back to the
// tilde.
char escape_char() { return escape_str.empty() ? '~' : escape_str[0]; }

// With EDIT_HDRS the headers are lines of the letter's own text, so a change to the header fields
// would not reach them. The notice is printed here; callers just stop on true.
bool headers_in_file() {
  if (!(letter.send_flags & EDIT_HDRS)) return false;
  print("You must use an editor to change your headers.\n");
  return true;
}

// A question that an interrupt cut short changes nothing: the interrupt is the compose
// loop's to answer.
bool ask(const char* prompt, const std::string& value, std::string* answer, bool* ended = nullptr) {
  *answer = set_header(prompt, value, true, ended);
  // On false the answer has already been filled in but must not be used: callers return kSilent
  // and leave the header as it was.
  return !intr_pending();
}

// The seek is needed because handlers leave the stream elsewhere, and because C asks for a
// reposition between reading and writing on one stream. The flush lets code that opens the file by
// name see the line.
void append_line(const std::string& text) {
  std::fseek(letter.letter_fp, 0, SEEK_END);
  std::fwrite(text.data(), 1, text.size(), letter.letter_fp);
  std::fputc('\n', letter.letter_fp);
  std::fflush(letter.letter_fp);
}

// ~t, ~c, ~b.
After change_list(std::string* list, const char* prompt, const char* header, const std::string& arg) {
  if (headers_in_file()) return After::kContinue;
  // An argument is added to the list, while an answer to the question replaces it. With "carl" in
  // To, "~t bob, amy" gives "carl, bob, amy", but ~t answered with "dave" gives just "dave".
  if (!arg.empty()) {
    add_to_list(list, normalize_addrs(arg), header);
  } else {
    std::string answer;
    if (!ask(prompt, *list, &answer)) return After::kSilent;
    *list = answer.empty() ? "" : normalize_addrs(answer);
  }
  return After::kContinue;
}

After change_subject(const std::string& arg) {
  if (headers_in_file()) return After::kContinue;
  if (!arg.empty()) {
    letter.hdr_subject = arg.substr(0, kMaxHeaderList);
    return After::kContinue;
  }
  std::string answer;
  if (!ask("Subject: ", letter.hdr_subject, &answer)) return After::kSilent;
  letter.hdr_subject = answer;
  return After::kContinue;
}

After all_headers() {
  if (headers_in_file()) return After::kContinue;
  bool ended = false;
  std::string answer;
  // An empty To is asked for again until something is typed or the question reports ended; in that
  // case the remaining questions are skipped too.
  for (;;) {
    // Only the Cc and Bcc answers are put in list form here; To stays as typed.
    if (!ask("To: ", letter.hdr_to, &answer, &ended)) return After::kSilent;
    letter.hdr_to = answer;
    if (!letter.hdr_to.empty() || ended) break;
    print("(There must be a recipient.)\n");
  }
  if (ended) return After::kContinue;
  if (!ask("Subject: ", letter.hdr_subject, &answer)) return After::kSilent;
  letter.hdr_subject = answer;
  // Each answer is stored before the next question, so an interrupt at Bcc keeps the To, Subject
  // and Cc already given.
  for (std::string* list : {&letter.hdr_cc, &letter.hdr_bcc}) {
    if (!ask(list == &letter.hdr_cc ? "Cc: " : "Bcc: ", *list, &answer)) return After::kSilent;
    *list = normalize_addrs(answer);
  }
  return After::kContinue;
}

After run_editor(char which, const std::string& arg) {
  std::string editor;
  if (which == 'e') editor = arg.empty() || arg[0] == 'i' ? default_editor(false) : arg;
  else editor = arg.empty() || arg == "i" ? default_editor(true) : arg;
  // A negative result becomes kLost, which makes compose_line return -1 and so ends composing.
  return edit_letter(editor) < 0 ? After::kLost : After::kContinue;
}

// The length is checked first because a string_view has no closing null to stop strncasecmp from
// reading on.
bool starts_with_nocase(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && strncasecmp(line.data(), prefix.data(), prefix.size()) == 0;
}

// A message forwarded into the letter (~f, mail -f -e) stays in it as it came; on the
// screen it reads as type shows it: encoded words decoded, a MIME body rendered.
std::string shown_forwards(const std::string& text) {
  // One cursor, pos, runs through the text. Lines outside a forward are copied as they are. A
  // start marker opens a header block, which is collected header by header; the body then reaches
  // to the end marker, and the outer loop picks that line up as an ordinary step.
  std::string out;
  size_t pos = 0;
  // Hands out a line together with its line feed, or the unfinished last line without one. A line
  // is therefore never empty, which is why the code below may look at line[0] unchecked.
  auto next_line = [&](std::string_view* line) {
    if (pos >= text.size()) return false;
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    *line = std::string_view(text).substr(pos, end - pos);
    pos = end;
    return true;
  };
  std::string_view line;
  while (next_line(&line)) {
    if (line.starts_with(kForwardEnd)) {
      out += decode_header_text(line);
      continue;
    }
    if (!line.starts_with(kForwardStart)) {
      out += line;
      continue;
    }
    out += decode_header_text(line);
    while (pos < text.size() && text[pos] == '\n') out += text[pos++];
    // The header block, each header with its continuation lines decoded as one.
    MimeTop top;
    std::string header;
    auto flush = [&] {
      if (header.empty()) return;
      // 13 and 26 are the lengths of the two header names with their colons, so what is kept is
      // the value, continuation lines included.
      if (starts_with_nocase(header, "content-type:")) top.content_type = header.substr(13);
      if (starts_with_nocase(header, "content-transfer-encoding:")) top.encoding = header.substr(26);
      out += decode_header_text(header);
      header.clear();
    };
    bool first = true, more;
    // Three things end the block: the end of the text (more is false), a blank line, or an end
    // marker that comes before any blank line.
    while ((more = next_line(&line)) && line != "\n" && !line.starts_with(kForwardEnd)) {
      // Only the very first line can be the mailbox "From " line; it is no header and is copied
      // undecoded.
      if (first && line.starts_with("From ")) {
        out += line;
      } else if (line[0] == ' ' || line[0] == '\t') {
        // Continuation lines are joined before decoding, so an encoded value folded over several
        // lines is decoded in one go.
        header += line;
      } else {
        flush();
        header = line;
      }
      first = false;
    }
    flush();
    if (!more) break;
    if (line.starts_with(kForwardEnd)) {
      // Steps back over the marker just read, so that the outer loop handles it like any other end
      // marker; there is no body in this case.
      pos -= line.size();
      continue;
    }
    out += line;
    // A marker counts only at the start of a line. One found in the middle of a line belongs to
    // the body, and the search goes on from the next character. With no marker at all the body
    // runs to the end of the text.
    size_t body_start = pos, body_end = text.find(kForwardEnd, pos);
    while (body_end != std::string::npos && body_end > 0 && text[body_end - 1] != '\n')
      body_end = text.find(kForwardEnd, body_end + 1);
    if (body_end == std::string::npos) body_end = text.size();
    std::string_view body = std::string_view(text).substr(body_start, body_end - body_start);
    if (needs_rendering(top)) {
      std::string shown = render_mime(top, body);
      // ~f writes an empty line before the end marker. Rendering may drop it, so a body ending in
      // two line feeds gets one back if the rendered text does not end the same way.
      if (body.ends_with("\n\n") && !shown.ends_with("\n\n")) shown += '\n';
      out += shown;
    } else {
      out += body;
    }
    pos = body_end;
  }
  return out;
}

After page_letter(const std::string& arg) {
  std::string pager = arg;
  if (pager.empty()) pager = get_variable("pager").value_or("");
  // No pager, or the word "internal", is passed on as a null program name.
  const bool internal = pager.empty() || pager == "internal";
  page_output(PAGE_START, internal ? nullptr : pager.c_str());
  // Set once page_output returns a negative value: show then does nothing and the reading loops
  // stop early, but PAGE_FINISH is still sent to close what PAGE_START opened.
  bool stop = false;
  auto show = [&](const std::string& text) {
    if (!stop && page_output(PAGE_LINE, text) < 0) stop = true;
  };
  const bool mime = mime_on();
  auto header = [mime](const std::string& value) { return mime ? decode_header_text(value) : value; };
  // With EDIT_HDRS the headers come out as part of the text below, so printing them here would
  // show them twice.
  if (!(letter.send_flags & EDIT_HDRS)) {
    show("To: " + header(letter.hdr_to) + "\n");
    if (!letter.hdr_subject.empty()) show("Subject: " + header(letter.hdr_subject) + "\n");
    if (!letter.hdr_cc.empty()) show("Cc: " + header(letter.hdr_cc) + "\n");
    if (!letter.hdr_bcc.empty()) show("Bcc: " + header(letter.hdr_bcc) + "\n");
    show("--------\nMessage contains:\n");
  }
  std::fflush(letter.letter_fp);
  std::rewind(letter.letter_fp);
  char buf[512];
  if (mime) {
    std::string text;
    // The whole letter is read first, because a forward can only be rendered with its headers and
    // body together.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, letter.letter_fp)) > 0;) text.append(buf, n);
    std::clearerr(letter.letter_fp);
    std::string shown = shown_forwards(text);
    for (size_t at = 0; !stop && at < shown.size();) {
      size_t nl = shown.find('\n', at);
      size_t end = nl == std::string::npos ? shown.size() : nl + 1;
      show(shown.substr(at, end - at));
      at = end;
    }
  } else {
    while (!stop && std::fgets(buf, sizeof buf, letter.letter_fp)) show(buf);
  }
  page_output(PAGE_FINISH, nullptr);
  return After::kContinue;
}

// The old text back in the letter's file, opened again as the letter.
std::FILE* restore_letter(std::FILE* old) {
  // The copy is made under the letter's own path from a stream that may no longer have a name in
  // the file system. "r+" then opens it for update without emptying it.
  if (letter_file_copy(letter.letter_path, old, "w") < 0) return nullptr;
  return std::fopen(letter.letter_path.c_str(), "r+");
}

After filter_letter(const std::string& arg) {
  if (arg.empty() || arg[0] == 'i') {
    print("No command for pipe\n");
    return After::kSilent;
  }
  std::FILE* old = letter.letter_fp;
  std::fflush(old);
  std::rewind(old);
  const std::string& path = letter.letter_path;
  // The parentheses send the output of the whole filter to the file: without them "cat; exit 3"
  // would redirect only the last command. The path is quoted for the shell. The old name is
  // removed before the filter starts, since the redirection would otherwise empty the very file
  // that old is still being read from.
  const std::string command = "( " + arg + " ) > " + platform::shell_quote(path);
  // The old text stays readable through its stream while the filter writes the new file.
  if (!platform::remove_file(path, nullptr)) {
    error("Can't unlink %s", path.c_str());
    return After::kContinue;
  }
  bool failed = false;
  if (std::FILE* p = wripipe(command)) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, old)) {
      if (std::fputs(buf, p) < 0) {
        print("Broken pipe\n");
        break;
      }
    }
    // The filter's exit status decides. "cat; exit 3" writes a complete copy, yet its output is
    // dropped and the old text restored.
    failed = pipe_close(p) != 0;
    if (failed) print("\"%s\" failed; the letter is kept as it was.\n", arg.c_str());
  } else {
    error("Can't run \"%s\"", arg.c_str());
    failed = true;
  }
  // A filter that could not start, one that failed, and output that cannot be opened all lead to
  // the same restore from the old stream.
  std::FILE* fresh = failed ? nullptr : std::fopen(path.c_str(), "r+");
  if (!fresh) {
    if (!failed) error("can't reopen %s", path.c_str());
    fresh = restore_letter(old);
  }
  if (!fresh) {
    print("can't restore old contents of %s\n", path.c_str());
    // letter.letter_fp is still the old stream here, and it alone holds the text, so dead_letter
    // is called while it is open.
    std::fseek(old, 0, SEEK_END);
    dead_letter(0);
    return After::kLost;
  }
  // Closed only now that a replacement is open: the old file has lost its name, so closing it
  // gives up its text for good.
  std::fclose(old);
  letter.letter_fp = fresh;
  return After::kContinue;
}

After include(char which, const std::string& arg) {
  if (msg_cnt <= 0) {
    print("No messages.\n");
    return After::kContinue;
  }
  MsgList list;
  if (arg.empty()) {
    list.set(current_msg);
  } else {
    const std::string words[] = {arg};
    if (get_msg_list(words, list) < 0) return After::kSilent;
  }
  uint32_t copy = 0;
  if (which == 'i') copy = INDENT | NO_HEADER;
  else if (which == 'f') copy = var_lists_word("alwaysignore", "forward") ? 0 : NO_IGNORE;
  else copy = INDENT | (var_lists_word("alwaysignore", "include") ? 0 : NO_IGNORE);
  std::FILE* fp = letter.letter_fp;
  for (int n = list.next(0); n >= 0 && n < msg_cnt; n = list.next(n + 1)) {
    const std::string from = which == 'f' ? reply_address(n, false) : "";
    if (which == 'f') std::fputs((std::string(kForwardStart) + from + "\n\n").c_str(), fp);
    print("Including message %d ... ", n + 1);
    int lines = emit_msg(n, fp, copy, nullptr);
    print("(%d lines)\n", lines < 0 ? 0 : lines);
    // Including a message counts as reading it. DO_UPDATE is raised only if the flag really
    // changes.
    if (msg[n].m_flags & UNREAD) {
      msg[n].m_flags &= ~UNREAD;
      turnon(glob_flags, DO_UPDATE);
    }
    // The line feed in front makes the marker start a line even if the message did not end with
    // one; shown_forwards accepts it nowhere else.
    if (which == 'f') std::fputs(("\n" + std::string(kForwardEnd) + from + "\n\n").c_str(), fp);
    else std::fputc('\n', fp);
  }
  std::fflush(fp);
  return After::kContinue;
}

After sign_or_fortune(char which, const std::string& arg) {
  // Only the flag changes here; the letter's text is not touched until sign_letter acts on the
  // flag.
  const uint32_t bit = which == 'S' ? SIGN : DO_FORTUNE;
  const bool off = !arg.empty() && arg[0] == '!';
  if (off) letter.send_flags &= ~bit;
  else letter.send_flags |= bit;
  print("%sadding %s at end of message.\n", off ? "not " : "", which == 'S' ? "signature" : "fortune");
  return After::kContinue;
}

After copy_file(char which, const std::string& arg) {
  if (arg.empty()) {
    print("(you must specify a filename)\n");
    return After::kSilent;
  }
  // The escape letter doubles as the mode string for letter_file_copy: r, w or a.
  const char mode[2] = {which, '\0'};
  letter_file_copy(arg, letter.letter_fp, mode);
  return After::kContinue;
}

// ~u: the last line of the file is edited in place.
After redo_last_line() {
  std::FILE* fp = letter.letter_fp;
  std::fflush(fp);
  std::fseek(fp, 0, SEEK_END);
  const long end = std::ftell(fp);
  if (end <= 0) {
    print("(No previous line in file.)\n");
    return After::kSilent;
  }
  // Just the last 256 bytes are looked at, so of a longer line only its tail is offered for
  // editing.
  const long n = end < 256 ? end : 256;
  std::string buf(static_cast<size_t>(n), '\0');
  std::fseek(fp, end - n, SEEK_SET);
  buf.resize(std::fread(buf.data(), 1, buf.size(), fp));
  size_t len = buf.size();
  size_t text_end = len;  // where the line's own characters end
  if (len > 0 && buf[len - 1] != '\n') {
    print("I don't know how, but your last line ended with %c.\n", buf[len - 1]);
  } else if (len > 0) {
    // len leaves out the line feed; text_end also leaves out a carriage return before it. The user
    // edits up to text_end, but padding must reach len so that the carriage return is overwritten
    // too.
    len = text_end = len - 1;
    if (text_end > 0 && buf[text_end - 1] == '\r') --text_end;
  }
  // If the window holds only a line feed, text_end is 0 and text_end - 1 would wrap round to a
  // huge position, so that case is set apart. For "first\nlonger line\r\n" the search finds
  // position 5 and the line starts at 6.
  size_t start = text_end == 0 ? std::string::npos : buf.rfind('\n', text_end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  std::string text;
  if (!ask("", buf.substr(start, text_end - start), &text)) return After::kSilent;
  const char esc = escape_char();
  if (!text.empty() && text[0] == esc) print("(Warning: %c escapes ignored on %cu lines.)\n", esc, esc);
  // Blanks cover what is left of a longer old line: the file is never shortened.
  if (text.size() < len - start) text.append(len - start - text.size(), ' ');
  text += '\n';
  // Turns the position in the window back into one in the file. A longer new line simply runs past
  // the old end, as nothing follows the last line.
  std::fseek(fp, end - n + static_cast<long>(start), SEEK_SET);
  std::fwrite(text.data(), 1, text.size(), fp);
  std::fflush(fp);
  std::fseek(fp, 0, SEEK_END);
  return After::kSilent;
}

After empty_buffer(const std::string& arg) {
  if (letter.send_flags & EDIT_HDRS) {
    print("You must use an editor to empty the message buffer.\n");
    return After::kContinue;
  }
  // The save must come before the file is emptied; ! after the escape or the variable nosave skips
  // it.
  if ((arg.empty() || arg[0] != '!') && !var_set("nosave")) dead_letter(0);
  if (empty_letter() < 0) error("%s", letter.letter_path.c_str());
  else print("Message buffer empty\n");
  return After::kContinue;
}

After insert_variable(const std::string& name) {
  auto v = get_variable(name);
  if (!v) {
    print("(%s isn't set)\n", name.c_str());
    return After::kContinue;
  }
  append_line(unescaped(*v));
  return After::kContinue;
}

After run_command(const std::string& line) {
  // The command's own pipe and interrupt state must not outlive it.
  FlagRestore restore(IGN_SIGS | DO_PIPE | IS_PIPE | IS_GETTING);
  // Signals are ignored while the command runs. IS_GETTING is not changed here but is among the
  // bits restored, as the command may change it.
  turnon(glob_flags, IGN_SIGS);
  turnoff(glob_flags, DO_PIPE | IS_PIPE);
  cmd_line(line, nullptr);
  return After::kContinue;
}

After escape_help() {
  page_output(PAGE_START, nullptr);
  const size_t rows = sizeof kEscapeHelp / sizeof kEscapeHelp[0];
  const bool hdrs = letter.send_flags & EDIT_HDRS;
  for (size_t r = 0; r < rows; ++r) {
    // Skips rows by position: 1 to 5 are t, s, c, b and h, and the last is E, the escapes refused
    // when the headers are in the file. Adding or moving rows in kEscapeHelp means changing these
    // numbers.
    if (hdrs && ((r >= 1 && r <= 5) || r == rows - 1)) continue;
    if (page_output(PAGE_LINE, escape_str + kEscapeHelp[r] + "\n") < 0) {
      page_output(PAGE_FINISH, nullptr);
      return After::kSilent;
    }
  }
  page_output(PAGE_LINE, escape_str + escape_str + "\t\tBegin a line with a single " + escape_str + "\n");
  page_output(PAGE_FINISH, nullptr);
  return After::kSilent;
}

After do_escape(char c, const std::string& line, const std::string& arg) {
  switch (c) {
    case 't': return change_list(&letter.hdr_to, "To: ", "To", arg);
    case 'c': return change_list(&letter.hdr_cc, "Cc: ", "Cc", arg);
    case 'b': return change_list(&letter.hdr_bcc, "Bcc: ", "Bcc", arg);
    case 's': return change_subject(arg);
    case 'h': return all_headers();
    case 'e':
    case 'v': return run_editor(c, arg);
    case 'p': return page_letter(arg);
    case '|': return filter_letter(arg);
    case 'i':
    case 'I':
    case 'm':
    case 'f': return include(c, arg);
    case 'S':
    case 'F': return sign_or_fortune(c, arg);
    case 'r':
    case 'w':
    case 'a': return copy_file(c, arg);
    case 'u': return redo_last_line();
    case 'E': return empty_buffer(arg);
    case 'q':
      end_letter(-2);
      return After::kEnd;
    case 'x':
      end_letter(0);
      return After::kEnd;
    case '$': return insert_variable(arg);
    // Takes the text from the raw line rather than arg, so blanks after the colon reach the
    // command unchanged.
    case ':': return run_command(line.substr(2));
    case '?': return escape_help();
    default: {
      const char esc = escape_char();
      print("`%c': unknown %c escape. Use %c? for help.\n", c, esc, esc);
      return After::kSilent;
    }
  }
}

}  // namespace

std::string unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Stops at a final backslash, since the next step would read past the end of the text.
    if (i + 1 == text.size()) break;
    char c = text[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

int compose_line(const std::string& line) {
  letter.interrupted_once = false;
  std::fseek(letter.letter_fp, 0, SEEK_END);
  // The whole line must be a dot. Without the variable dot it falls through and is stored as text,
  // being shorter than two characters.
  if (line == "." && var_set("dot")) return 0;
  const char esc = escape_char();
  // The escape character alone, or a line that does not start with it, is text.
  if (line.size() < 2 || line[0] != esc) {
    append_line(line);
    return 1;
  }
  const char c = line[1];
  if (c == esc) {
    append_line(line.substr(1));
    return 1;
  }
  // The search starts right after the escape letter, so "~t bob" and "~tbob" give the same
  // argument. Blanks at the end are kept.
  size_t a = line.find_first_not_of(" \t", 2);
  const std::string arg = a == std::string::npos ? "" : line.substr(a);
  switch (do_escape(c, line, arg)) {
    case After::kSilent: return 1;
    case After::kEnd: return -1;
    case After::kLost: return -1;
    case After::kContinue: break;
  }
  // Read from letter again, because a filter has put a new stream there and a command run by an
  // escape may leave none.
  if (letter.letter_fp) std::fseek(letter.letter_fp, 0, SEEK_END);
  print("(continue editing letter)\n");
  return 1;
}

}  // namespace zelk

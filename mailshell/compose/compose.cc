#include "mailshell/compose/compose.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <span>
#include <vector>

#include "mailshell/base/addresses.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/msg_lists.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/output.h"
#include "mailshell/base/pipes.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/letter.h"
#include "mailshell/compose/letter_files.h"
#include "mailshell/compose/replies.h"
#include "mailshell/compose/send.h"
#include "mailshell/compose/tilde.h"
#include "mailshell/folders/new_mail.h"
#include "mailshell/reading/display.h"
#include "mailshell/reading/reply_addr.h"
#include "mailshell/terminal/line_input.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace zelk {

namespace {

// The letter file exists and belongs to the letter being written.
bool letter_active = false;
bool letter_sent = false;

std::vector<int> listed(const MsgList& list) {
  std::vector<int> v;
  for (int i = list.next(0); i >= 0 && i < msg_cnt; i = list.next(i + 1)) v.push_back(i);
  return v;
}

// The wrap column a header question may have switched off.
void reload_wrapcolumn() {
  if (auto v = get_variable("wrapcolumn"); v && !v->empty()) wrapcolumn = std::max(0, std::atoi(v->c_str()));
}

// The end of a letter without its return to the shell: the dead letter, and the file goes.
void finish_letter(int code) {
  letter.interrupted_once = false;
  if (letter_active) {
    bool keep = false;
    if (code == -1 || (code != 0 && !var_set("nosave"))) keep = dead_letter(code) < 0;
    if (letter.letter_fp) std::fclose(letter.letter_fp);
    letter.letter_fp = nullptr;
    // A letter the dead-letter file would not take is not thrown away.
    if (keep) print("The letter is left in %s\n", letter.letter_path.c_str());
    else platform::remove_file(letter.letter_path, nullptr);
    letter_active = false;
  }
  note_letter_started(false);
  turnoff(glob_flags, IS_GETTING);
}

bool open_letter_file() {
  std::string path, err;
  std::FILE* fp = create_temp("e_", &path, &err);
  if (!fp) {
    print("can't create %s\n", err.c_str());  // err names the file tried and the reason
    return false;
  }
  letter.letter_path = path;
  letter.letter_fp = fp;
  letter.interrupted_once = false;
  letter_active = true;
  note_letter_started(true);
  letter_sent = false;
  // A termination from here on must find the letter to save it.
  turnon(glob_flags, IS_GETTING);
  return true;
}

// Hands the letter over; the letter ends unless nothing went out.
int hand_over() {
  int r = send_letter();
  if (r == kNotSent) return kNotSent;
  letter_sent = r == kSent;
  end_letter(0);
  return r;
}

// Send mode: the body is standard input, copied into the letter file first, so that a
// letter that is not handed over is kept in the dead-letter file.
int send_redirected() {
  if (!open_letter_file()) return -1;
  // A draft's header block comes first and is read back as the letter's headers, which
  // replace the lists of the command line.
  bool ok = true;
  if (letter.header_file) {
    const std::string draft = *letter.header_file;
    // Without its headers the letter is not sent, but what standard input brings is kept.
    ok = write_edit_headers(letter.letter_fp) >= 0;
    if (ok) {
      letter.send_flags |= EDIT_HDRS;
      for (const std::string* l : {&letter.hdr_to, &letter.hdr_cc, &letter.hdr_bcc})
        if (!l->empty()) print("Recipients come from %s; not used: %s\n", draft.c_str(), l->c_str());
    }
  }
  char buf[8192];
  size_t n;
  bool written = true;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
    if (std::fwrite(buf, 1, n, letter.letter_fp) != n) written = false;
  // Half a letter is not sent; what the file took goes to the dead-letter file.
  if (std::fflush(letter.letter_fp) != 0 || !written) {
    error("%s", letter.letter_path.c_str());
    ok = false;
  }
  if (!ok || hand_over() == kNotSent) {
    print("Message not sent!\n");
    end_letter(-1);
    return -1;
  }
  return letter_sent ? 0 : -1;
}

void mark_forwarded(const std::vector<int>& msgs) {
  for (int n : msgs) {
    msg[n].m_flags |= FORWARD;
    if (isoff(glob_flags, READ_ONLY)) turnon(glob_flags, DO_UPDATE);
  }
}

// The included or forwarded messages at the start of a letter.
bool include_messages(const std::vector<int>& msgs) {
  const uint32_t f = letter.send_flags;
  const bool forward = f & FORWARD;
  const bool now = f & SEND_NOW;
  uint32_t copy = 0;
  if (!forward) {
    copy = INDENT;
    if ((f & INCLUDE_H) && !var_lists_word("alwaysignore", "include")) copy |= NO_IGNORE;
    if (f & INCLUDE) copy |= NO_HEADER;
  } else if (now || !var_lists_word("alwaysignore", "forward")) {
    copy = FORWARD;
  }
  for (int n : msgs) {
    std::string from = forward && !now ? reply_address(n, false) : "";
    if (forward && !now) std::fputs((std::string(kForwardStart) + from + "\n\n").c_str(), letter.letter_fp);
    print("%sing message %d ...", forward ? "forward" : "includ", n + 1);
    int lines = emit_msg(n, letter.letter_fp, copy, nullptr);
    if (lines < 0) {
      print("\n");
      return false;
    }
    print("(%d lines)\n", lines);
    if (msg[n].m_flags & UNREAD) {
      msg[n].m_flags &= ~UNREAD;
      turnon(glob_flags, DO_UPDATE);
    }
    if (forward && !now) std::fputs(("\n" + std::string(kForwardEnd) + from + "\n").c_str(), letter.letter_fp);
    if (!(forward && now)) std::fputc('\n', letter.letter_fp);
  }
  std::fflush(letter.letter_fp);
  return true;
}

// The end-of-input key as the notices show it.
char eof_letter() { return static_cast<char>((edit_chars.eof & 31) + 64); }

// Reads lines until the letter ends; the interrupt rules live here.
int compose_loop() {
  for (bool again = false;; again = true) {
    turnon(glob_flags, IS_GETTING);
    int r = 0;
    for (bool typed = false;; typed = true) {
      std::string line;
      int n = edit_line(&line, kComposeLineMax, 0);
      if (n >= 0) {
        check_new_mail();
        r = compose_line(line);
      }
      // A termination that came with the line finds it in the letter.
      process_pending_signals();
      // An interrupt at a question an escape asked counts like one at a typed line.
      if (letter_active && intr_pending()) {
        reset_interrupt();
        if (!letter.interrupted_once) {
          letter.interrupted_once = true;
          turnon(glob_flags, IS_GETTING);
          print("\n** interrupt -- one more to kill letter **\n");
          continue;
        }
        end_letter(SIGINT);
        return -1;
      }
      // Input that has run out cannot fix a letter that was refused: keep it instead of
      // asking to send it again forever.
      if (n < 0 && again && !typed && !platform::is_terminal(0)) {
        print("Message not sent!\n");
        end_letter(-1);
        return -1;
      }
      if (n < 0 || r <= 0) break;
    }
    if (r < 0) {
      // The letter was abandoned or its file lost: nothing is left to send.
      turnoff(glob_flags, IS_GETTING);
      return -1;
    }
    if (verify_letter() == 0) break;
    // Back to writing: the next interrupt is a first one again.
    letter.interrupted_once = false;
    if (!letter_active) return -1;
  }
  turnoff(glob_flags, IS_GETTING);
  return letter_sent ? 0 : -1;
}

bool no_words(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

bool letter_was_sent() { return letter_sent; }

std::string default_editor(bool visual_first) {
  if (visual_first) {
    if (auto v = get_variable("visual"); v && !v->empty()) return *v;
  }
  if (auto e = get_variable("editor"); e && !e->empty()) return *e;
  // What this system offers every user when none is named.
  return "vi";
}

int edit_letter(const std::string& editor) {
  if (no_words(editor)) {
    print("Unable to start \"%s\"\n", editor.c_str());
    return 1;
  }
  size_t b = editor.find_first_not_of(" \t");
  size_t e = editor.find_first_of(" \t", b);
  print("Starting \"%s\"...\n", editor.substr(b, e == std::string::npos ? e : e - b).c_str());
  std::fclose(letter.letter_fp);
  letter.letter_fp = nullptr;
  std::string err;
  std::fflush(stdout);
  int status = platform::run_shell(editor + " " + platform::shell_quote(letter.letter_path), {}, &err);
  // An interrupt typed at the editor was the editor's.
  reset_interrupt();
  if (status < 0) print("%s\n", err.c_str());
  letter.letter_fp = std::fopen(letter.letter_path.c_str(), "r+");
  if (letter.letter_fp) process_pending_signals();
  if (!letter.letter_fp) {
    error("can't reopen %s", letter.letter_path.c_str());
    // The text may still be in the file: it stays, and the user is told where.
    print("The letter is left in %s\n", letter.letter_path.c_str());
    letter_active = false;
    finish_letter(0);
    return -1;
  }
  std::fseek(letter.letter_fp, 0, SEEK_END);
  // What the editor made of a forward is the user's own letter now.
  letter.send_flags &= ~(EDIT | FORWARD);
  return 0;
}

int parse_mail_options(const Argv& argv, bool reply, const MsgList& list, MailOptions* o) {
  if (ison(glob_flags, IS_PIPE) || (reply && var_set("autoinclude"))) {
    o->flags |= INCLUDE;
    o->msgs = list;
  }
  if (var_set("autosign")) o->flags |= SIGN;
  if (var_set("fortune")) o->flags |= DO_FORTUNE;

  size_t i = 1;
  auto next_word = [&](const char* missing) -> const std::string* {
    if (i + 1 >= argv.size()) {
      print("%s", missing);
      return nullptr;
    }
    return &argv[++i];
  };
  for (; i < argv.size() && !argv[i].empty() && argv[i][0] == '-'; ++i) {
    const std::string w = argv[i];
    for (size_t j = 1; j < w.size(); ++j) {
      const char c = w[j];
      const std::string* v = nullptr;
      bool ends_word = true;
      switch (c) {
        case 's':
          if (i + 1 < argv.size()) o->subject = argv[++i];
          else o->flags |= ASK_SUBJECT;
          break;
        case 'c':
          if (!(v = next_word("Must specify carbon-copy list\n"))) return -1;
          o->cc = normalize_addrs(*v);
          break;
        case 'b':
          if (!(v = next_word("Must specify blind-carbon list\n"))) return -1;
          o->bcc = normalize_addrs(*v);
          break;
        case 'h':
          if (!(v = next_word("Must specify a file containing headers\n"))) return -1;
          o->header_file = *v;
          o->flags |= EDIT_HDRS;
          if (ison(glob_flags, REDIRECT)) {
            o->flags &= ~EDIT_HDRS;
            o->flags |= SEND_NOW;
          }
          break;
        case 'H':
          if (!(v = next_word("Must specify a file\n"))) return -1;
          o->draft_file = *v;
          break;
        case 'r':
          if (reply && i + 1 < argv.size()) {
            o->route = argv[++i];
            break;
          }
          print("%c: unknown option\n\n", c);
          return -1;
        case 'i':
        case 'I':
        case 'f': {
          if (msg_cnt <= 0) {
            print("No message to include!\n");
            return -1;
          }
          o->flags &= ~(INCLUDE | INCLUDE_H | FORWARD);
          o->flags |= c == 'i' ? INCLUDE : c == 'I' ? INCLUDE_H : (FORWARD | SEND_NOW);
          const std::string rest = w.substr(j + 1);
          if (!rest.empty()) {
            const std::string words[] = {rest};
            if (get_msg_list(words, o->msgs) < 0) return -1;
          } else {
            int used = get_msg_list(std::span<const std::string>(argv).subspan(i + 1), o->msgs);
            if (used < 0) return -1;
            i += static_cast<size_t>(used);
          }
          break;
        }
        case '?':
          command_help("mail");
          o->help_shown = true;
          return 0;
        default:
          ends_word = false;
          switch (c) {
            case 'E': o->flags |= EDIT_HDRS; break;
            case 'e': o->flags |= EDIT; break;
            case 'F': o->flags |= DO_FORTUNE; break;
            case 'u': o->flags &= ~(SIGN | DO_FORTUNE); break;
            case 'U': o->flags |= SEND_NOW; break;
            default:
              print("%c: unknown option\n\n", c);
              return -1;
          }
      }
      if (ends_word) break;
    }
  }
  o->addresses.assign(argv.begin() + static_cast<std::ptrdiff_t>(i), argv.end());

  uint32_t& f = o->flags;
  if ((f & FORWARD) && (f & EDIT)) {
    f &= ~SEND_NOW;
  } else if ((f & SEND_NOW) && !(f & FORWARD)) {
    if (!o->header_file && !o->draft_file) {
      print("Can't send immediately without draft file.\n");
      return -1;
    }
    f &= ~EDIT;
  } else if (!(f & SEND_NOW) && var_set("autoedit")) {
    f |= EDIT;
  }
  return 0;
}

int do_mail(Argv& argv, MsgList& list) {
  const bool reply = std::tolower(static_cast<unsigned char>(argv[0][0])) == 'r';
  const bool all = argv[0][0] == 'R';
  if (ison(glob_flags, IS_GETTING)) {
    print("You must finish the letter you are editing first.\n");
    return -1;
  }
  if (ison(glob_flags, DO_PIPE)) {
    print("You can't pipe through the mail command.\n");
    return -1;
  }
  MailOptions o;
  letter_sent = false;
  if (parse_mail_options(argv, reply, list, &o) < 0) return -1;
  if (o.help_shown) return 0;

  letter.hdr_to.clear();
  letter.hdr_cc.clear();
  letter.hdr_bcc.clear();
  letter.hdr_subject.clear();
  letter.hdr_in_reply_to.clear();
  letter.header_file = o.header_file;
  letter.draft_file = o.draft_file;
  uint32_t& f = o.flags;

  std::string subject;
  if (reply) {
    fill_reply_headers(listed(list), all, o.route);
    if (!(f & ASK_SUBJECT)) {
      if (o.subject) subject = *o.subject;
      else if (auto s = reply_subject(current_msg)) subject = *s;
    }
  } else if ((f & FORWARD) && (f & EDIT)) {
    if (o.subject) {
      subject = *o.subject;
    } else if (auto s = reply_subject(current_msg)) {
      subject = s->size() > 4 ? s->substr(4) : "";
    }
    f &= ~ASK_SUBJECT;
  } else {
    if (!(f & (ASK_SUBJECT | FORWARD)) && (var_set("ask") || var_set("asksub"))) f |= ASK_SUBJECT;
    if (o.subject) subject = *o.subject;
  }
  if (subject.size() > kMaxHeaderList) subject.resize(kMaxHeaderList);

  // A typed pipe recipient keeps its blanks; addresses that do not fit are refused, not cut.
  std::string lost;
  std::string to = normalize_addrs(join_address_words(o.addresses), &lost);
  if (!lost.empty()) {
    print("To list too long (at most %zu characters); letter not sent. Left over: %s\n", kNormalizedRoom,
          visible(lost).c_str());
    return -1;
  }
  if (!add_to_list(&letter.hdr_to, to, "To")) return -1;
  if (o.cc && !add_to_list(&letter.hdr_cc, *o.cc, "Cc")) return -1;
  rm_redundant_addrs(letter.hdr_to, letter.hdr_cc);
  if (o.bcc && !add_to_list(&letter.hdr_bcc, *o.bcc, "Bcc")) return -1;

  int r = prompt_headers(subject, f, o.msgs);
  return r < 0 || !letter_sent ? -1 : 0;
}

int prompt_headers(const std::string& subject, uint32_t flags, const MsgList& list) {
  letter.send_flags = flags;
  letter.hdr_subject = subject;
  if (ison(glob_flags, REDIRECT)) return send_redirected();
  uint32_t& f = letter.send_flags;
  if (!letter.header_file) {
    const bool ask_to = letter.hdr_to.empty();
    std::string to = set_header("To: ", letter.hdr_to, ask_to);
    if (intr_pending()) return -1;
    letter.hdr_to = ask_to ? normalize_addrs(to) : to;
    if (letter.hdr_to.empty() && (f & FORWARD) && (f & SEND_NOW)) {
      f &= ~SEND_NOW;
      print("(You must add a To: address.)\n");
    }
    if (!(f & FORWARD) && (!subject.empty() || (f & ASK_SUBJECT))) {
      letter.hdr_subject = set_header("Subject: ", subject, subject.empty() && (f & ASK_SUBJECT));
      if (intr_pending()) return -1;
    }
    if (!letter.hdr_cc.empty()) {
      set_header("Cc: ", letter.hdr_cc, false);
    } else if ((f & EDIT_HDRS) && var_set("askcc")) {
      std::string cc = set_header("Cc: ", "", true);
      if (intr_pending()) return -1;
      if (!cc.empty()) letter.hdr_cc = normalize_addrs(cc);
    }
    if (!letter.hdr_bcc.empty()) print("Bcc: %s\n", letter.hdr_bcc.c_str());
    print("\n");
  }
  const std::vector<int> msgs = listed(list);
  if ((f & FORWARD) && (f & SEND_NOW)) {
    const uint32_t saved = f;
    for (int n : msgs) {
      MsgList one;
      one.set(n);
      letter.send_flags = saved;
      if (start_letter(one) < 0 || !letter_sent) return -1;
      mark_forwarded({n});
    }
    return 0;
  }
  const bool forward = f & FORWARD;
  int r = start_letter(list);
  if (forward && letter_sent) mark_forwarded(msgs);
  return r;
}

int start_letter(const MsgList& list) {
  if (!open_letter_file()) return -1;
  uint32_t& f = letter.send_flags;
  const bool forward_now = (f & FORWARD) && (f & SEND_NOW);
  bool from_file = false;
  if (!forward_now && ((f & EDIT_HDRS) || var_set("edit_hdrs"))) {
    f |= EDIT_HDRS;
    // Reading the header file uses it up.
    from_file = letter.header_file.has_value();
    if (write_edit_headers(letter.letter_fp) < 0) {
      end_letter(0);
      return -1;
    }
    std::fflush(letter.letter_fp);
  }
  if (letter.draft_file) {
    letter_file_copy(*letter.draft_file, letter.letter_fp, "r", true);
    letter.draft_file.reset();
    from_file = true;
  }
  if ((f & (INCLUDE | INCLUDE_H | FORWARD)) && !include_messages(listed(list))) {
    print("Can't include the messages; letter not started.\n");
    end_letter(-1);
    return -1;
  }
  // An interrupt while the letter is being set up ends it at once.
  if (intr_pending()) {
    reset_interrupt();
    end_letter(SIGINT);
    return -1;
  }
  if (ison(glob_flags, WARNING)) {
    if (!escape_str.empty() && escape_str[0] != '~')
      print("(escape character is set to `%c')\n", escape_str[0]);
    if (wrapcolumn > 0 && wrapcolumn < 20)
      print("(warning: wrapping only %d columns from the left!)\n", wrapcolumn);
  }
  if (f & EDIT) {
    int e = edit_letter(default_editor(true));
    if (e < 0) return -1;
    if (e == 0) print("(continue editing letter or ^%c to send)\n", eof_letter());
  } else if (f & SEND_NOW) {
    if (verify_letter() == 0 && letter_sent) return 0;
    end_letter((f & FORWARD) ? -32768 : 0);
    return -1;
  } else if (from_file) {
    print("(continue editing or ^%c to send)\n", eof_letter());
  }
  return compose_loop();
}

std::string set_header(const std::string& prompt, const std::string& value, bool interactive,
                       bool* ended) {
  if (ended) *ended = false;
  std::string buf = value.substr(0, kMaxHeaderList);
  print("%s", prompt.c_str());
  if (!interactive) {
    print("%s\n", buf.c_str());
    return buf;
  }
  if (ison(glob_flags, ECHO_FLAG)) {
    print("WARNING: -e flag! Type the line over.\n%s", prompt.c_str());
    buf.clear();
  } else {
    print("%s", buf.c_str());
  }
  FlagScope getting(IS_GETTING);
  const int saved_wrap = wrapcolumn;
  if (!prompt.empty()) wrapcolumn = 0;
  if (edit_line(&buf, kMaxHeaderList, buf.size()) < 0) {
    buf.clear();
    if (ended) *ended = true;
  }
  wrapcolumn = saved_wrap;
  if (debug > 1) print("returning (%s) from set_header\n", buf.c_str());
  return buf;
}

bool add_to_list(std::string* list, const std::string& more, const char* header) {
  if (more.empty()) return true;
  const size_t grown = list->empty() ? more.size() : list->size() + 2 + more.size();
  if (grown > kMaxHeaderList) {
    print("%s list too long (at most %zu characters); not added: %s\n", header, kMaxHeaderList,
          more.c_str());
    return false;
  }
  if (!list->empty()) *list += ", ";
  *list += more;
  return true;
}

int verify_letter() {
  uint32_t f = letter.send_flags;
  if (f & FORWARD) {
    if (hand_over() == kNotSent) {
      print("Message not sent!\n");
      return -1;
    }
    return 0;
  }
  if (isoff(glob_flags, REDIRECT) && !letter.hdr_to.empty()) {
    if (!(f & EDIT_HDRS) && var_set("askcc")) {
      std::string cc = set_header("Cc: ", letter.hdr_cc, true);
      if (intr_pending()) return -1;
      letter.hdr_cc = cc.rfind("~v", 0) == 0 ? cc : normalize_addrs(cc);
    }
    if (letter.hdr_cc.rfind("~v", 0) == 0 || var_set("verify")) {
      if (letter.hdr_cc.rfind("~v", 0) == 0) letter.hdr_cc.clear();
      for (;;) {
        print("send, continue editing, discard [s,c,d]? ");
        std::string answer;
        if (edit_line(&answer, kComposeLineMax, 0) < 0) {
          if (intr_pending()) return -1;
          print("\n");
          // Input that has run out gives no answer ever: back to the letter, which the
          // compose loop then keeps.
          if (!platform::is_terminal(0)) return -1;
          continue;
        }
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(answer.empty() ? 0 : answer[0])));
        if (c == 'd') {
          end_letter(-2);
          return 0;
        }
        if (c == 'c') {
          print("(continue editing letter)\n");
          return -1;
        }
        if (c == 's') break;
      }
    }
  }
  if (hand_over() != kNotSent) return 0;
  if (!(f & SEND_NOW)) print("(continue)\n");
  return -1;
}

void end_letter(int code) {
  if (code > 0) {
    if (ison(glob_flags, IGN_SIGS)) return;
    reload_wrapcolumn();
    discard_macro_input();
  }
  finish_letter(code);
  if (code == -1 || code == 0 || code == -2) return;
  if (isoff(glob_flags, DO_SHELL)) {
    print("exiting\n");
    cleanup(1);
  }
}

void unfinished_letter(int status) {
  // The program is on its way out: the letter is saved, nothing more.
  finish_letter(status > 0 ? status : -1);
}

void letter_interrupted() { reload_wrapcolumn(); }

}  // namespace zelk

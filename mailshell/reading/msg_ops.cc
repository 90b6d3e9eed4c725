#include "mailshell/reading/msg_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>
#include <string_view>

#include "mailshell/base/addresses.h"
#include "mailshell/base/pipes.h"
#include "mailshell/reading/reply_addr.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_lists.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/shell_words.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/folders/file_patterns.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/folders/folder_lock.h"
#include "mailshell/folders/msg_access.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/reading/display.h"
#include "mailshell/terminal/line_input.h"
#include "platform/calendar.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "platform/terminal.h"
#include "platform/unique.h"

namespace zelk {
namespace {

std::span<const std::string> args_of(const Argv& argv, size_t from = 1) {
  if (argv.size() <= from) return {};
  return std::span<const std::string>(argv.data() + from, argv.size() - from);
}

int show_help(const char* topic) { return command_help(topic); }

Msg& rec(int n) { return msg[static_cast<size_t>(n)]; }

// Does `alwaysignore` name this use ("save", "printer", "pipe")?
bool always_ignores(const char* word) {
  auto v = get_variable("alwaysignore");
  if (!v) return false;
  const char* seps = " \t,";
  size_t i = 0;
  size_t wl = std::strlen(word);
  while ((i = v->find_first_not_of(seps, i)) != std::string::npos) {
    size_t end = v->find_first_of(seps, i);
    if (end == std::string::npos) end = v->size();
    if (end - i == wl && v->compare(i, wl, word) == 0) return true;
    i = end;
  }
  return false;
}

// A name from the message, `fallback` when nothing of it is left.
std::string clean_name(const std::string& raw, const char* fallback) {
  std::string out;
  for (unsigned char c : raw)
    out += (std::isalnum(c) || std::strchr(".,@#$%-+=", c)) && c != '\0' ? static_cast<char>(c) : '_';
  return out.empty() ? fallback : no_leading_dots(out);
}

// The last byte of a file, or -1 for an empty or unreadable one.
int last_byte(const std::string& path) {
  platform::UniqueFd fd(platform::open_fd(path, O_RDONLY, nullptr));
  unsigned char c = 0;
  bool ok = fd && platform::seek_fd(fd.get(), -1, SEEK_END) >= 0 &&
            platform::read_some(fd.get(), &c, 1, nullptr) == 1;
  return ok ? c : -1;
}

std::string asctime_of(const std::string& date) {
  std::tm tm;
  bool ok = platform::local_breakdown(std::strtoll(date.c_str(), nullptr, 10), &tm, nullptr);
  const char* text = ok ? std::asctime(&tm) : nullptr;
  return text ? text : "?\n";
}

}  // namespace

std::string save_file_name(int n, bool by_subject) {
  if (by_subject) {
    const char* subj = find_header(n, "subject");
    if (!subj) return "mbox";
    std::string s = subj;
    if (s.size() >= 4 && strncasecmp(s.c_str(), "re: ", 4) == 0) s.erase(0, 4);
    return clean_name(s, "mbox");
  }
  std::string author = reply_address(n, false);
  std::string name, addr;
  if (!author.empty()) parse_address(author, 0, &name, &addr);
  size_t bang = addr.rfind('!');
  if (bang != std::string::npos) addr.erase(0, bang + 1);
  size_t cut = addr.find_first_of("@%");
  if (cut != std::string::npos) addr.erase(cut);
  return clean_name(addr, "tmp");
}

int del_msg(Argv& argv, MsgList& list) {
  const std::string& name = argv[0];
  if (argv.size() > 1 && argv[1] == "-?") return show_help("delete");
  bool undel = !name.empty() && name[0] == 'u';
  if (ison(glob_flags, READ_ONLY)) {
    print("Folder is read-only\n");
    return -1;
  }
  if (get_msg_list(args_of(argv), list) < 0) return -1;
  bool current_hit = list.test(current_msg);
  for (int i = list.next(0); i >= 0 && i < msg_cnt; i = list.next(i + 1)) {
    if (undel)
      turnoff(rec(i).m_flags, DELETE);
    else
      turnon(rec(i).m_flags, DELETE);
  }
  turnon(glob_flags, DO_UPDATE);
  if (undel || !current_hit || msg_cnt <= 0) return 0;
  bool show = isoff(glob_flags, DO_PIPE) &&
              (name == "dt" || name == "dp" || ((name == "delete" || name == "d") && var_set("autoprint")));
  int old = current_msg;
  bool wrap = var_set("wrap");
  for (int i = old + 1;; ++i) {
    if (i >= msg_cnt) {
      if (!wrap) break;
      i = 0;
    }
    if (i == old) {
      current_msg = 0;
      break;
    }
    if (isoff(rec(i).m_flags, DELETE | SAVED)) {
      current_msg = i;
      break;
    }
  }
  if (!show) return 0;
  if (current_msg == old || ison(rec(current_msg).m_flags, DELETE)) {
    if (ison(rec(current_msg).m_flags, DELETE)) print("No more messages.\n");
    current_msg = old;
    return 0;
  }
  show_msg(current_msg, 0);
  return 0;
}

int preserve(Argv& argv, MsgList& list) {
  if (argv.size() > 1 && argv[1] == "-?") return show_help("preserve");
  bool un = argv[0].compare(0, 2, "un") == 0;
  if (get_msg_list(args_of(argv), list) < 0) return -1;
  for (int i = list.next(0); i >= 0 && i < msg_cnt; i = list.next(i + 1)) {
    uint32_t before = rec(i).m_flags;
    if (un)
      turnoff(rec(i).m_flags, PRESERVE);
    else
      turnon(rec(i).m_flags, PRESERVE);
    if (before != rec(i).m_flags) turnon(glob_flags, DO_UPDATE);
  }
  return 0;
}

int msg_flags(Argv& argv, MsgList& list) {
  enum { SET, ADD, REMOVE } mode = SET;
  uint32_t word = 0;
  bool listed = false;
  for (size_t w = 1; w < argv.size() && !listed; ++w) {
    const std::string& a = argv[w];
    for (size_t k = 0; k < a.size(); ++k) {
      char c = a[k];
      switch (c) {
        case '+': mode = ADD; continue;
        case '-': mode = REMOVE; continue;
        case '?': return show_help("msg_flags");
        case '\\': continue;
        case 'P': word |= PRESERVE; continue;
        case 'p': word |= PRINTED; continue;
        case 'R': word = (word & ~UNREAD) | OLD; continue;
        case 'r': word |= REPLIED; continue;
        default: break;
      }
      switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'd': word |= DELETE; continue;
        case 'f': word |= FORWARD; continue;
        case 'n': word = (word | UNREAD) & ~OLD; continue;
        case 'o': word |= OLD; continue;
        case 's': word |= SAVED; continue;
        case 'u': word |= UNREAD | OLD; continue;
        default: break;
      }
      // Anything else begins the message list, read from this word on.
      int taken = get_msg_list(args_of(argv, w), list);
      if (taken < 0) return -1;
      if (taken == 0) {
        print("Unknown flag: %c.  Use flags -? for help\n", c);
        return -1;
      }
      listed = true;
      break;
    }
  }
  if (!listed && isoff(glob_flags, IS_PIPE)) {
    if (msg_cnt <= 0) {
      print("No messages.\n");
      return -1;
    }
    list.set(current_msg);
  }
  for (int i = list.next(0); i >= 0 && i < msg_cnt; i = list.next(i + 1)) {
    Msg& m = rec(i);
    if (word) {
      if (mode == SET)
        m.m_flags = word;
      else if (mode == ADD)
        m.m_flags |= word;
      else
        m.m_flags &= ~word;
      continue;
    }
    std::string line = "msg " + std::to_string(i + 1) + ": offset: " + std::to_string(m.m_offset) +
                       ", lines: " + std::to_string(m.m_lines) + ", bytes: " + std::to_string(m.m_size) +
                       ", flags:";
    static const std::pair<uint32_t, const char*> names[] = {
        {UNREAD, " UNREAD"}, {OLD, " OLD"}, {DELETE, " DELETE"}, {PRESERVE, " PRESERVE"},
        {REPLIED, " REPLIED"}, {SAVED, " SAVED"}, {PRINTED, " PRINTED"}, {FORWARD, " FORWARD"},
        {UPDATE_STATUS, " UPDATE_STATUS"}};
    for (const auto& [bit, text] : names)
      if (ison(m.m_flags, bit)) line += text;
    line += "\n\tsent: " + asctime_of(m.m_date_sent) + "\trecv: " + asctime_of(m.m_date_recv);
    print_text(line);
  }
  if (word && isoff(glob_flags, READ_ONLY)) turnon(glob_flags, DO_UPDATE);
  return 0;
}

namespace {

// A save target opened with open_locked; closing it lets the lock go.
struct LockedCloser {
  std::string path;
  void operator()(std::FILE* fp) const { close_locked(path, fp); }
};
using LockedFile = std::unique_ptr<std::FILE, LockedCloser>;

// Closes the target now and returns close_locked's result, for a caller that reports it.
int close_target(LockedFile& fp) {
  const std::string path = fp.get_deleter().path;
  return close_locked(path, fp.release());
}

// One save, copy or write command.
struct Save {
  enum Kind { SAVE, COPY, WRITE } kind = SAVE;
  bool force = false;
  int by = 0;  // 'a', 'A', 's' or 'S': files named after each message's author or subject
  std::string path;  // the file, or the directory of the named files
  uint32_t flags = 0;
  bool check_folder = true;  // appends by save and copy must go to a folder

  std::string target;  // the file open now
  LockedFile fp;
  const char* mode = "w";
  int count = 0;
  bool any_failed = false;
};

// Step 1: the option words. False when one of them asks for the help text.
bool read_options(const Argv& argv, Save& s, size_t* w) {
  for (; *w < argv.size(); ++*w) {
    const std::string& a = argv[*w];
    if (a == "-f" || a == "!") {
      s.force = true;
    } else if (a == "-a" || a == "-A" || a == "-s" || a == "-S") {
      s.by = a[1];
    } else if (!a.empty() && a[0] == '-' && a.size() > 1 && !std::isdigit(static_cast<unsigned char>(a[1]))) {
      return false;
    } else {
      break;
    }
  }
  return true;
}

// Steps 2-3: the file (or directory) the words after the message list name.
bool name_target(std::span<const std::string> rest, Save& s) {
  std::string file;
  if (!rest.empty()) {
    file = rest[0];
    if (!file.empty() && file[0] == '\\') file.erase(0, 1);
  } else if (s.by) {
    file = ".";
  } else if (s.kind == Save::WRITE) {
    print("Must specify file name for 'w'\n");
    return false;
  } else {
    auto mbox = get_variable("mbox");
    file = mbox && !mbox->empty() ? *mbox : "~/mbox";
  }
  std::string err;
  if (const std::string typed = file; !rest.empty() && !expand_one_name(typed, false, &file, &err)) {
    print("%s: %s\n", typed.c_str(), err.c_str());
    return false;
  }
  int flag = 1;
  s.path = expand_path(file, &flag);
  if (flag < 0) {
    print("%s: %s\n", file.c_str(), s.path.c_str());
    return false;
  }
  if (flag == 1 && !s.by) {
    print("%s is a directory\n", s.path.c_str());
    return false;
  }
  return true;
}

// Steps 4-5: opens `path` under the folder lock. False when the user declined
// (*declined) or the open failed.
bool open_target(Save& s, const std::string& path, bool* declined) {
  *declined = false;
  s.target = path;
  s.mode = s.force || !platform::file_exists(path) ? "w" : "a";
  // A name the message chose gets no append the user did not see coming, even by write.
  if (*s.mode == 'a' && (s.check_folder || s.by) && !looks_like_folder(path, "not a folder, save anyway?")) {
    *declined = true;
    return false;
  }
  s.fp = LockedFile(open_locked(path, s.mode), LockedCloser{path});
  if (!s.fp) error("cannot save in \"%s\"", path.c_str());
  return s.fp != nullptr;
}

// Step 7, the copy itself: the lines copied, or -1 after a failure that took the
// half-written message off again so that the target stays a folder.
int copy_into(Save& s, int i) {
  std::FILE* fp = s.fp.get();
  int64_t before = -1;
  platform::FileInfo info;
  if (std::fflush(fp) == 0 && platform::stat_path(s.target, &info, nullptr) && info.is_regular)
    before = info.size;
  // A folder whose last line lacks its newline would swallow this message's separator.
  if (s.check_folder && before > 0 && last_byte(s.target) != '\n') std::fputc('\n', fp);
  int lines = emit_msg(i, fp, s.flags, nullptr);
  if (lines >= 0) return lines;
  // The line goes on (" in ..." and the newline), so no reporter that ends it.
  print("\a save failed!: %s", std::strerror(errno));
  if (before >= 0)
    platform::truncate_stream(fp, s.target, before, nullptr);
  else
    platform::drop_unwritten(fp);
  return -1;
}

// Step 7: one message, into the file open now or one named after it.
void save_one(Save& s, int i) {
  const bool each = s.by == 'a' || s.by == 's';
  print("%sing msg %d ... ", s.kind == Save::SAVE ? "Sav" : "Writ", i + 1);
  int lines = copy_into(s, i);
  if (lines < 0)
    s.any_failed = true;
  else
    print("(%d lines)", lines);
  if (each) {
    print(" in \"%s\"", s.target.c_str());
    if (close_target(s.fp) != 0 && lines >= 0) {
      print("\a save failed!: %s", std::strerror(errno));
      s.any_failed = true;
      lines = -1;
    }
  }
  print("\n");
  ++s.count;
  if (lines >= 0 && s.kind != Save::COPY && isoff(rec(i).m_flags, SAVED)) {
    turnon(rec(i).m_flags, SAVED);
    turnon(glob_flags, DO_UPDATE);
  }
}

// Step 8: the file still open is closed and the total told.
void finish(Save& s) {
  if (!s.fp) return;
  if (close_target(s.fp) != 0) {
    error("cannot save in \"%s\"", s.target.c_str());
    s.any_failed = true;
  }
  // After a failure the lines above tell what reached the file; a total would claim all.
  if (!s.any_failed)
    print("%s %d msg%s to %s\n", *s.mode == 'a' ? "Appended" : "Saved", s.count, s.count == 1 ? "" : "s",
          (s.by ? s.path : s.target).c_str());
}

}  // namespace

int save_msg(Argv& argv, MsgList& list) {
  Save s;
  const char c = argv[0][0];
  s.kind = c == 'c' ? Save::COPY : c == 'w' ? Save::WRITE : Save::SAVE;
  size_t w = 1;
  if (!read_options(argv, s, &w)) return show_help("save");
  auto rest = args_of(argv, w);
  int taken = get_msg_list(rest, list);
  if (taken < 0) return -1;
  if (!name_target(rest.subspan(static_cast<size_t>(taken)), s)) return -1;
  // Step 6.
  s.flags = always_ignores("save") ? 0 : NO_IGNORE;
  s.flags |= s.kind == Save::WRITE ? NO_HEADER : UPDATE_STATUS;
  s.check_folder = s.kind != Save::WRITE;

  bool declined = false;
  if (!s.by && !open_target(s, s.path, &declined)) return declined ? 0 : -1;
  const bool each = s.by == 'a' || s.by == 's';
  for (int i = list.next(0); i >= 0 && i < msg_cnt; i = list.next(i + 1)) {
    if (s.by && !s.fp) {
      const std::string named = s.path + "/" + save_file_name(i, s.by == 's' || s.by == 'S');
      if (!open_target(s, named, &declined)) {
        if (!declined) s.any_failed = true;
        if (each) continue;
        break;
      }
    }
    save_one(s, i);
  }
  finish(s);
  return s.any_failed ? -1 : 0;
}

int lpr(Argv& argv, MsgList& list) {
  uint32_t flags = always_ignores("printer") ? 0 : NO_IGNORE;
  std::string printer = get_variable("printer").value_or("");
  size_t w = 1;
  for (; w < argv.size() && argv[w].size() > 1 && argv[w][0] == '-'; ++w) {
    const std::string& a = argv[w];
    for (size_t k = 1; k < a.size(); ++k) {
      char c = a[k];
      if (c == 'P' || c == 'd') {
        if (k + 1 >= a.size()) {
          print("specify printer!\n");
          return -1;
        }
        printer = a.substr(k + 1);
        break;
      }
      if (c == 'h') {
        turnoff(flags, NO_IGNORE);
      } else if (c == 'n') {
        turnon(flags, NO_HEADER);
      } else {
        return show_help("lpr");
      }
    }
  }
  if (get_msg_list(args_of(argv, w), list) < 0) return -1;
  auto print_cmd = get_variable("print_cmd");
  std::string command;
  if (print_cmd)
    command = *print_cmd;
  else  // the printing program of this system; the printer name is the user's word
    command = printer.empty() ? "lpr" : "lpr -P" + platform::shell_quote(printer);
  if (debug) print("print command: %s\n", command.c_str());
  std::FILE* fp = pipe_open(command, "w");
  if (!fp) {
    error("cannot print");
    return -1;
  }
  int count = 0;
  MsgList printed(msg_cnt);
  {
    CountingInterrupts guard;
    reset_interrupt();
    for (int i = list.next(0); i >= 0 && i < msg_cnt && !intr_pending(); i = list.next(i + 1)) {
      if (count > 0) std::fputc('\f', fp);
      print("printing message %d...", i + 1);
      int lines = emit_msg(i, fp, flags, nullptr);
      print("(%d lines)\n", lines);
      ++count;
      if (lines >= 0) printed.set(i);
    }
  }
  int status = pipe_close(fp);
  if (status != 0) {
    // The printing program failed: nothing counts as printed, nor is said to be.
    print("\"%s\" failed (exit status %d)\n", command.c_str(), status);
    return -1;
  }
  print("%d message%s printed ", count, count == 1 ? "" : "s");
  if (print_cmd)
    print("through \"%s\".\n", print_cmd->c_str());
  else
    print("at \"%s\".\n", printer.c_str());
  for (int i = printed.next(0); i >= 0; i = printed.next(i + 1)) turnon(rec(i).m_flags, PRINTED);
  if (!printed.empty()) turnon(glob_flags, DO_UPDATE);
  return 0;
}

namespace {

// A body run as a script is a program its sender wrote: it runs only when the user at
// the terminal says so for that message.
bool may_run_as_script(int n) {
  print("run message %d as a shell script? [n] ", n + 1);
  std::fflush(stdout);
  std::string answer;
  if (edit_line(&answer, 512, 0) < 0) return false;
  return answer == "y" || answer == "Y";
}

// Step 5 of pipe: the listed messages into the command's file.
void send_to_pipe(std::FILE* fp, const MsgList& list, uint32_t flags, const char* pattern, bool as_script,
                  const std::string& command) {
  CountingInterrupts guard;
  reset_interrupt();
  for (int i = list.next(0); i >= 0 && i < msg_cnt && !intr_pending(); i = list.next(i + 1)) {
    current_msg = i;
    if (ison(rec(i).m_flags, DELETE) && !var_set("show_deleted")) {
      print("Message %d deleted; ", i + 1);
      print("skipping it.\n");
      continue;
    }
    if (as_script && !may_run_as_script(i)) continue;
    if (ison(rec(i).m_flags, UNREAD)) {
      turnoff(rec(i).m_flags, UNREAD);
      turnon(glob_flags, DO_UPDATE);
    }
    if (emit_msg(i, fp, flags, pattern) == 0) print("No lines sent to %s!\n", command.c_str());
  }
}

}  // namespace

int pipe_msg(Argv& argv, MsgList& list) {
  uint32_t flags = argv[0] == "Pipe" ? NO_HEADER : 0;
  std::string pattern;
  bool have_pattern = false;
  size_t w = 1;
  for (; w < argv.size() && !argv[w].empty() && argv[w][0] == '-' && argv[w].size() > 1 &&
         !std::isdigit(static_cast<unsigned char>(argv[w][1]));
       ++w) {
    if (argv[w] == "-?") return show_help("pipe_msg");
    if (argv[w] == "-p") {
      if (w + 1 >= argv.size()) {
        print("Specify a pattern with -p\n");
        return -1;
      }
      pattern = argv[++w];
      have_pattern = true;
    }
  }
  if (msg_cnt <= 0) {
    print("No messages.\n");
    return -1;
  }
  auto rest = args_of(argv, w);
  int taken = get_msg_list(rest, list);
  if (taken < 0) return -1;
  rest = rest.subspan(static_cast<size_t>(taken));
  std::string command;
  const bool as_script = rest.empty();
  if (as_script) {
    if (!platform::is_terminal(0)) {
      print("No command given; messages run as shell scripts only when asked at a terminal.\n");
      return -1;
    }
    command = platform::shell_program();
    turnon(flags, NO_HEADER);
    if (!have_pattern) {
      pattern = "#!";
      have_pattern = true;
    }
  } else {
    command = shell_command(rest);
  }
  if (command.find_first_not_of(" \t") == std::string::npos) {
    print("Must specify a legitimate command or shell.\n");
    return -1;
  }
  current_msg = 0;
  if (!always_ignores("pipe")) turnon(flags, NO_IGNORE);
  // Straight into the command's file, as lpr does: through the pager each line would
  // first be gathered whole.
  std::FILE* fp = pipe_open(command, "w");
  if (!fp) {
    error("%s", command.c_str());
    return -1;
  }
  send_to_pipe(fp, list, flags, have_pattern ? pattern.c_str() : nullptr, as_script, command);
  // The command has the terminal now: its interrupts are its own.
  FlagScope child_runs(IGN_SIGS);
  return pipe_close(fp) == 0 ? 0 : -1;
}

int edit_msg(Argv& argv, MsgList& list) {
  if (argv.size() > 1 && argv[1] == "-?") return show_help("edit_msg");
  if (ison(glob_flags, READ_ONLY)) {
    print("\"%s\" is read-only.\n", cur_folder.c_str());
    return -1;
  }
  if (get_msg_list(args_of(argv), list) < 0) return -1;
  auto ed = get_variable(argv[0] == "v" ? "visual" : "editor");
  // "vi" is what this system offers every user when no editor is named.
  std::string editor = ed && !ed->empty() ? *ed : "vi";
  bool ask = false;
  for (int i = list.next(0); i >= 0 && i < msg_cnt; i = list.next(i + 1)) {
    if (ask) {
      print("Edit message %d [y/n/q]? ", i + 1);
      std::string answer;
      if (edit_line(&answer, 512, 0) < 0 || (!answer.empty() && answer[0] == 'q')) break;
      if (!answer.empty() && answer != "y") continue;
    }
    std::string path, err;
    platform::UniqueFile fp(create_temp("e_", &path, &err));
    if (!fp) {
      print("can't create %s\n", err.c_str());  // err is the name tried and the reason
      return -1;
    }
    print("editing message %d ...", i + 1);
    int lines = emit_msg(i, fp.get(), UPDATE_STATUS, nullptr);
    bool closed = platform::close_stream(fp) == 0;
    if (lines < 0 || !closed) {
      // An editor run on half a message would replace the message with that half.
      error("%s", path.c_str());
      platform::remove_file(path, nullptr);
      continue;
    }
    print("(%d lines)\n", lines);
    print("Starting \"%s\"...\n", editor.c_str());
    std::string run_err;
    int status;
    {
      FlagScope getting(IS_GETTING);
      std::fflush(stdout);
      status = platform::run_shell(editor + " " + platform::shell_quote(path), {}, &run_err);
    }
    // An interrupt typed at the editor was the editor's, not a request to stop here.
    reset_interrupt();
    if (status < 0) print("%s\n", run_err.c_str());
    // Editors may drop the final newline; the message must still end before the next one.
    int end = last_byte(path);
    if (end >= 0 && end != '\n') {
      platform::UniqueFd fd(platform::open_fd(path, O_WRONLY | O_APPEND, nullptr));
      if (fd) platform::write_all(fd.get(), "\n", 1, nullptr);
    }
    if (load_folder(path, MODE_RELOAD, i) == 1) {
      platform::remove_file(path, nullptr);
      ask = true;
    } else {
      // The file's name is made up: without it the user could not find the edit again.
      print("Edited text kept in %s\n", path.c_str());
    }
    if (ison(rec(i).m_flags, UNREAD)) {
      turnoff(rec(i).m_flags, UNREAD);
      turnon(glob_flags, DO_UPDATE);
    }
  }
  return 0;
}

}  // namespace zelk

#include "mailshell/folders/new_mail.h"
#include "mailshell/terminal/pager.h"
#include "mailshell/core/builtins.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mailshell/base/pipes.h"
#include "mailshell/core/command_table.h"
#include "mailshell/core/commands.h"
#include "mailshell/core/expand.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/core/help.h"
#include "mailshell/base/output.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/shell_words.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/reading/display.h"
#include "mailshell/reading/summary.h"
#include "mailshell/terminal/line_input.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/workdir.h"

namespace zelk {

int (*await_mail_check)() = check_new_mail;

namespace {

int show_help(const char* topic) { return command_help(topic); }

bool wants_help(const Argv& argv) { return argv.size() > 1 && argv[1] == "-?"; }

// A file name for the lister's command line: every character the interpreter would
// act on is escaped except the wildcards, which the lister is meant to see matched.
std::string quote_pattern(const std::string& word) {
  if (word.empty()) return "''";
  std::string out;
  for (char c : word) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || std::strchr("_-./,:@+=%*?[]", c) || u >= 0x80) {
      out += c;
    } else if (c == '\n') {
      out += "'\n'";
    } else {
      out += '\\';
      out += c;
    }
  }
  return out;
}

// Runs a command line through the interpreter as the user's own program: the terminal
// is in its normal modes between reads, and interrupts belong to the child meanwhile.
void run_user_command(const std::string& command) {
  if (debug >= 2) print("Preparing to spawn: %s\n", command.c_str());
  FlagScope child_runs(IGN_SIGS);
  std::fflush(stdout);
  std::string err;
  int status = platform::run_shell(command, platform::RunSpec{}, &err);
  if (status < 0) print("%s\n", err.c_str());
  end_interrupted_child_line(status);
}

// The option words of echo and eval: the letters found, or none when a word names
// one outside `letters` (that word and the rest are then text). '?' is reported as
// such so the caller can show its help.
struct Options {
  std::string letters;
  size_t first_text = 1;
  bool help = false;
};

Options scan_options(const Argv& argv, const char* letters, bool unknown_is_help) {
  Options o;
  size_t i = 1;
  for (; i < argv.size() && !argv[i].empty() && argv[i][0] == '-'; ++i) {
    const std::string& w = argv[i];
    bool known = true;
    for (size_t k = 1; k < w.size(); ++k) {
      if (w[k] == '?') {
        o.help = true;
        return o;
      }
      if (!std::strchr(letters, w[k])) known = false;
    }
    if (!known) {
      if (unknown_is_help) o.help = true;
      break;
    }
    o.letters += w.substr(1);
  }
  o.first_text = i;
  return o;
}

bool has(const Options& o, char c) { return o.letters.find(c) != std::string::npos; }

std::string hdr_expansion(const std::string& fmt) {
  const char* line = summary_line(current_msg, fmt.c_str(), false);
  size_t len = std::strlen(line);
  return len > 9 ? std::string(line + 9) : std::string();
}

std::string prompt_expansion(const std::string& fmt) { return format_prompt(current_msg, fmt.c_str()); }

bool cd_try(const std::string& name, std::string* err) {
  int flag = 0;
  std::string p = expand_path(name, &flag);
  if (flag < 0) {
    *err = p;
    return false;
  }
  if (flag != 1) {
    *err = std::strerror(ENOTDIR);
    return false;
  }
  std::string e;
  if (!platform::change_dir(p, &e)) {
    // The platform puts the path in front of the reason; the caller names the argument.
    *err = e.size() > p.size() + 2 && e.compare(0, p.size(), p) == 0 ? e.substr(p.size() + 2) : e;
    return false;
  }
  return true;
}

bool uses_cdpath(const std::string& d) {
  if (d.empty()) return true;
  if (d[0] == '/' || d[0] == '\\') return false;
  if (d.size() >= 3 && d[1] == ':' && (d[2] == '/' || d[2] == '\\')) return false;
  if (d[0] == '~' || d[0] == '+') return false;
  // Names of this directory or its parent mean where the user is, not a cdpath entry:
  // cd alone would otherwise move to the first one.
  return !(d == "." || d == ".." || d.rfind("./", 0) == 0 || d.rfind("../", 0) == 0);
}

bool quiet_about(const char* word) {
  std::optional<std::string> q = get_variable("quiet");
  if (!q) return false;
  const char* seps = " \t,";
  size_t i = 0;
  while ((i = q->find_first_not_of(seps, i)) != std::string::npos) {
    size_t end = q->find_first_of(seps, i);
    if (end == std::string::npos) end = q->size();
    if (q->compare(i, end - i, word) == 0) return true;
    i = end;
  }
  return false;
}

// Waits `seconds` on the installed clock in short steps, so that an interrupt ends the
// wait soon; false when one did.
bool snooze(int seconds) {
  platform::Clock& c = platform::clock();
  int64_t until = c.monotonic_ms() + static_cast<int64_t>(seconds) * 1000;
  for (int64_t now = c.monotonic_ms(); now < until; now = c.monotonic_ms()) {
    if (intr_pending()) return false;
    c.sleep_ms(std::min<int64_t>(until - now, 250));
  }
  return !intr_pending();
}

}  // namespace

void set_cwd() {
  std::string dir, err;
  if (!platform::working_directory(&dir, &err)) {
    print("set_cwd: %s\n", err.c_str());
    unset_variable("cwd");
    return;
  }
  set_variable("cwd", dir);
}

int question_mark(Argv& argv, MsgList&) {
  if (wants_help(argv)) return show_help("?");
  if (argv.size() > 1) {
    bool found = false;
    for (const CommandEntry* e = cmd_table; e->name && !found; ++e) found = argv[1] == e->name;
    if (found)
      cmd_line("\\" + argv[1] + " -?", nullptr);
    else
      print("Unknown command: %s\n", argv[1].c_str());
    return 0;
  }
  // The table itself stays in its search order; sorting a copy lists the same names.
  std::vector<std::string> names;
  for (const CommandEntry* e = cmd_table; e->name; ++e) names.emplace_back(e->name);
  std::sort(names.begin(), names.end());
  const size_t n = names.size();
  const size_t rows = (n + 4) / 5;
  std::vector<std::string> lines;
  for (size_t r = 0; r < rows; ++r) {
    std::string line;
    char cell[32];
    for (size_t c = 0; c < 5; ++c) {
      size_t i = r + rows * c;
      if (i >= n) continue;
      std::snprintf(cell, sizeof cell, "%-14.14s ", names[i].c_str());
      line += cell;
    }
    lines.push_back(line);
  }
  lines.push_back("Type: `command -?' for help with most commands.");
  help_display(lines);
  return ison(glob_flags, DO_PIPE | IS_PIPE) ? -1 : 0;
}

int cd_cmd(Argv& argv, MsgList&) {
  if (wants_help(argv)) return show_help(argv[0].c_str());
  if (argv[0] == "pwd") {
    set_cwd();
    std::optional<std::string> cwd = get_variable("cwd");
    if (!cwd || cwd->empty()) return -1;
    print("%s\n", cwd->c_str());
    return 0;
  }
  std::string dir = argv.size() > 1 ? argv[1] : ".";
  std::string err;
  bool done = false;
  std::optional<std::string> cdpath = get_variable("cdpath");
  if (uses_cdpath(dir) && cdpath && cdpath->find_first_not_of(" \t:") != std::string::npos) {
    const char* seps = " \t:";
    size_t i = 0;
    while (!done && (i = cdpath->find_first_not_of(seps, i)) != std::string::npos) {
      size_t end = cdpath->find_first_of(seps, i);
      if (end == std::string::npos) end = cdpath->size();
      done = cd_try(cdpath->substr(i, end - i) + "/" + dir, &err);
      i = end;
    }
  } else {
    done = cd_try(dir, &err);
  }
  if (!done) print("%s: %s\n", dir.c_str(), err.c_str());
  set_cwd();
  if (!done && var_set("warning")) {
    std::optional<std::string> cwd = get_variable("cwd");
    print("Working dir: %s\n", cwd ? cwd->c_str() : "");
  }
  return 0;
}

int ls_cmd(Argv& argv, MsgList&) {
  if (wants_help(argv)) return show_help("ls");
  std::string args;
  for (size_t i = 1; i < argv.size(); ++i) {
    std::string word = argv[i];
    if (word.empty() || word[0] != '-') {
      // A name that does not exist yet may be a wildcard pattern for the lister.
      int flag = 1;
      std::string p = expand_path(word, &flag);
      if (flag < 0) {
        print("%s: %s\n", word.c_str(), p.c_str());
        return -1;
      }
      word = p;
    }
    args += ' ';
    // A name from a message is no pattern: it lists just that name.
    args += holds_message_text(argv[i]) ? platform::shell_quote(word) : quote_pattern(word);
  }
  std::optional<std::string> lister = get_variable("lister");
  std::string prog = lister ? *lister : "ls";
  // The command line is not cut to a fixed length: a cut name would list something else.
  std::string command;
  if (prog.find('%') != std::string::npos) {
    // Only "%s" (the arguments) and "%%" mean anything; any other "%" stays as typed.
    bool used = false;
    for (size_t i = 0; i < prog.size(); ++i) {
      if (prog[i] == '%' && i + 1 < prog.size() && prog[i + 1] == '%') {
        command += '%';
        ++i;
      } else if (prog[i] == '%' && i + 1 < prog.size() && prog[i + 1] == 's' && !used) {
        command += args;
        used = true;
        ++i;
      } else {
        command += prog[i];
      }
    }
  } else {
    command = prog + " " + args;
  }
  if (debug >= 2) print("Preparing to spawn: %s\n", command.c_str());
  std::fflush(stdout);
  std::FILE* pp = reapipe(command);
  if (!pp) {
    error("%s", command.c_str());
    return -1;
  }
  page_output(PAGE_START, nullptr);
  char buf[128];
  while (std::fgets(buf, sizeof buf, pp))
    if (page_output(PAGE_LINE, buf) < 0) break;
  page_output(PAGE_FINISH, nullptr);
  pipe_close(pp);
  return 0;
}

int sh_cmd(Argv& argv, MsgList&) {
  if (wants_help(argv)) return show_help("shell");
  std::string command;
  if (argv.size() > 1) {
    // The whole line, however long: a cut command line would run something else.
    command = shell_command(std::span<const std::string>(argv).subspan(1));
  } else {
    // An unset variable falls back to the environment, so $SHELL answers here too.
    std::optional<std::string> shell = get_variable("shell");
    command = shell && !shell->empty() ? *shell : platform::shell_program();
  }
  run_user_command(command);
  return 0;
}

int stty_cmd(Argv& argv, MsgList&) {
  if (wants_help(argv)) return show_help("stty");
  uint32_t saved = glob_flags & ECHO_FLAG;
  turnon(glob_flags, ECHO_FLAG);
  execute(argv);
  glob_flags = (glob_flags & ~ECHO_FLAG) | saved;
  // What the user set is now their own setting, to fall back on after a raw read.
  platform::remember_terminal_modes(0);
  return 0;
}

int printenv_cmd(Argv& argv, MsgList&) {
  if (wants_help(argv)) return show_help("printenv");
  const std::string prefix = argv.size() > 1 ? argv[1] : "";
  for (const std::string& e : platform::environment())
    if (e.compare(0, prefix.size(), prefix) == 0) print("%s\n", e.c_str());
  return 0;
}

int unsetenv_cmd(Argv& argv, MsgList&) {
  if (argv.size() != 2 || argv[1] == "-?") return show_help("unsetenv");
  platform::unset_env(argv[1]);
  return 0;
}

int setenv_cmd(Argv& argv, MsgList& list) {
  if (argv.size() == 1) return printenv_cmd(argv, list);
  if (argv.size() > 3 || argv[1] == "-?") return show_help("setenv");
  const std::string& name = argv[1];
  // The system keeps no entry whose name is empty or holds "=": it could never be found.
  if (name.empty() || name.find('=') != std::string::npos) {
    errno = EINVAL;
    error("setenv");
    return -1;
  }
  // Removing first puts the new entry at the end, where printenv shows it last.
  platform::unset_env(name);
  platform::set_env(name, argv.size() == 3 ? argv[2] : "");
  return 0;
}

int echo_cmd(Argv& argv, MsgList&) {
  Options o = scan_options(argv, "hnp", false);
  if (o.help) return show_help("echo");
  if (has(o, 'h') && has(o, 'p')) {
    print("-h and -p cannot be used together.\n");
    return -1;
  }
  std::string text = join_words(argv, o.first_text);
  if (has(o, 'h')) {
    if (msg_cnt <= 0) {
      print("No messages.\n");
      return -1;
    }
    text = hdr_expansion(text);
  } else if (has(o, 'p')) {
    text = prompt_expansion(text);
  }
  if (!has(o, 'n')) text += '\n';
  print_text(text);
  return 0;
}

int eval_cmd(Argv& argv, MsgList& list) {
  Options o = scan_options(argv, "hpm", true);
  if (o.help) return show_help("eval");
  if (has(o, 'h') && has(o, 'p')) {
    print("-h and -p cannot be used together.\n");
    return -1;
  }
  std::string text = join_words(argv, o.first_text);
  if (has(o, 'm')) {
    push_macro_text(translate_escapes(text));
    turnon(glob_flags, IN_MACRO);
    return 0;
  }
  if (has(o, 'h') && msg_cnt <= 0) {
    print("No messages.\n");
    return -1;
  }
  int argc = 0;
  std::optional<Argv> words = make_command(text, nullptr, &argc);
  if (!words) return -1;
  if (has(o, 'h') || has(o, 'p')) {
    for (std::string& w : *words) {
      if (w.size() <= 1 || is_separator(w)) continue;
      std::string x = has(o, 'h') ? hdr_expansion(w) : prompt_expansion(w);
      if (debug >= 1) print("expanding (%s) to (%s)\n", w.c_str(), x.c_str());
      if (x != w) note_message_word(x, std::vector<bool>(x.size(), true));
      w = x;
    }
  }
  bool was_pipe = ison(glob_flags, IS_PIPE);
  int result = do_nested_command(std::move(*words), argc, list);
  if (was_pipe) turnon(glob_flags, IS_PIPE);
  return result;
}

int await_cmd(Argv& argv, MsgList& list) {
  int seconds = 30;
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "-?") return show_help("await");
    if (argv[i] == "-T") {
      if (i + 1 >= argv.size() || argv[i + 1][0] < '1' || argv[i + 1][0] > '9') {
        print("await: integer greater than 0 required for -T\n");
        return -1;
      }
      seconds = std::atoi(argv[++i].c_str());
    }
  }
  if (debug >= 1) print("snoozing %d\n", seconds);
  const int before = msg_cnt;
  while (await_mail_check() == 0)
    if (!snooze(seconds)) return -1;
  if (!quiet_about("await")) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
  for (int i = before; i < msg_cnt; ++i) list.set(i);
  return 0;
}

int debug_cmd(Argv& argv, MsgList&) {
  if (argv.size() > 1)
    debug = std::atoi(argv[1].c_str());
  else
    debug = debug ? 0 : 1;
  print("debugging value: %d\n", debug.load());
  return 0;
}

int open_cmd(Argv& argv, MsgList&) {
  if (argv.size() > 1) return -1;
  std::string line = "open file descriptors:";
  for (int fd = 19; fd >= 0; --fd)
    if (platform::descriptor_open(fd)) line += " " + std::to_string(fd);
  print("%s\n", line.c_str());
  return 0;
}

int version_cmd(Argv&, MsgList&) {
  print("%s\n", version_string().c_str());
  return 0;
}

}  // namespace zelk

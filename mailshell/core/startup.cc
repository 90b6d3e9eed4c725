#include "mailshell/folders/new_mail.h"
#include "mailshell/core/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>

#include "mailshell/base/addresses.h"
#include "mailshell/core/builtins.h"
#include "mailshell/core/command_table.h"
#include "mailshell/core/commands.h"
#include "mailshell/core/init_files.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/history_list.h"
#include "mailshell/core/history.h"
#include "mailshell/base/output.h"
#include "mailshell/base/patterns.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/variables.h"
#include "mailshell/core/wiring.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/reading/summary.h"
#include "mailshell/terminal/line_input.h"
#include "mailshell/terminal/term_size.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/terminal.h"
#include "platform/unique.h"

namespace zelk {

namespace {

constexpr size_t kConfigLineMax = 511;
constexpr size_t kMainLineMax = 256;

[[noreturn]] void leave(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

// Messages that are whole lines on their own, printed with their newline.
void put_line(const char* text) { print("%s\n", text); }

}  // namespace


std::string program_name_of(const std::string& argv0) {
  size_t p = argv0.find_last_of('/');
  if (p == std::string::npos) p = argv0.find_last_of('\\');
  return p == std::string::npos ? argv0 : argv0.substr(p + 1);
}

bool read_config_lines(const std::string& path, std::vector<std::string>* lines) {
  // A directory opens for reading here but holds no lines: it would pass as an empty file.
  if (platform::is_directory(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  lines->clear();
  std::string line;
  while (std::getline(in, line)) {
    // Only the newline is dropped (a CR before it too): a last line without one keeps
    // its final character. The rest of an over-long line is not read as another line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kConfigLineMax) line.resize(kConfigLineMax);
    lines->push_back(line);
  }
  return true;
}

std::optional<std::string> config_lookup(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& l : lines) {
    size_t eq = l.find('=');
    if (eq == std::string::npos || eq != key.size()) continue;
    if (strncasecmp(l.c_str(), key.c_str(), eq) == 0) return l.substr(eq + 1);
  }
  return std::nullopt;
}

int discover_identity() {
  std::optional<std::string> home = platform::get_env("HOME");
  std::optional<std::string> name = platform::get_env("NAME");
  mail_dir = "/var/mail";
  lib_dir = ZELK_LIBDIR;
  std::optional<std::string> login = platform::get_env("LOGNAME");

  if (auto usr = platform::get_env("VESKUSRRC")) {
    std::vector<std::string> lines;
    if (!read_config_lines(*usr, &lines)) {
      print("Can't open %s\n", usr->c_str());
      return 1;
    }
    // A key the file lacks keeps the environment's value: dropping it would stop start-up
    // with a request for the very setting that was thrown away.
    if (auto h = config_lookup(lines, "Home")) {
      home = *h;
      if (!home->empty() && home->back() == ':') *home += "/";  // a bare drive is its root
    }
    if (auto m = config_lookup(lines, "Mailbox")) login = *m;
  }
  if (!home) {
    put_line("Need HOME in environment or VESKUSRRC 'Home' setting");
    return 1;
  }
  if (!login || login->empty()) {
    put_line("Need LOGNAME in environment or VESKUSRRC 'MailBox' setting");
    return 1;
  }
  login_name = *login;

  if (auto sys = platform::get_env("VESKSYSRC")) {
    std::vector<std::string> lines;
    if (!read_config_lines(*sys, &lines)) {
      print("Can't open %s\n", sys->c_str());
      return 1;
    }
    if (auto z = config_lookup(lines, "ZelkDir")) lib_dir = *z;
    auto md = config_lookup(lines, "MailDir");
    if (!md) {
      put_line("Need VESKUSRRC MailDir setting");
      return 1;
    }
    mail_dir = *md;
  }

  if (!home->empty() && check_access(*home, 2) == 0) {
    set_variable("home", *home);
  } else {
    if (!home->empty()) error("%s", home->c_str());
    else print("No home!? ");
    print("Using \"%s\" as home.\n", "/tmp");
  }
  if (name) set_variable("realname", *name);
  set_variable("prog_name", prog_name);
  return 0;
}

namespace {

struct LongOption {
  const char* long_form;
  const char* short_form;
};
// Order matters: every entry is tried in turn on the word as rewritten so far.
const LongOption kLongOptions[] = {
    {"-bcc", "-b"},         {"-blindcarbon", "-b"}, {"-blind", "-b"},        {"-carbon", "-c"},
    {"-cc", "-c"},          {"-copy", "-c"},        {"-curses", "-C"},       {"-debug", "-d"},
    {"-draft", "-h"},       {"-echo", "-e"},        {"-folder", "-f"},       {"-file", "-F"},
    {"-headerfile", "-h"},  {"-headers", "-H"},     {"-initialize", "-I"},   {"-init", "-I"},
    {"-interactive", "-i"}, {"-interact", "-i"},    {"-mailbox", "-m"},      {"-message", "-h"},
    {"-noheaders", "-N"},   {"-noinit", "-n"},      {"-readonly", "-r"},     {"-send", "-U"},
    {"-shell", "-S"},       {"-source", "-F"},      {"-subject", "-s"},      {"-timeout", "-T"},
    {"-toolhelp", "-2"},    {"-tool", "-t"},        {"-user", "-u"},         {"-verbose", "-v"},
    {"-visual", "-C"},
};

}  // namespace

std::string rewrite_long_option(const std::string& word) {
  std::string w = word;
  for (const LongOption& o : kLongOptions) {
    size_t n = std::strlen(o.long_form);
    if (w.compare(0, n, o.long_form) != 0) continue;
    if (debug >= 1) print("%s --> ", w.c_str());
    w = o.short_form + w.substr(n);
    if (debug >= 1) print("%s\n", w.c_str());
  }
  return w;
}

int prescan_send_mode(const Argv& args) {
  bool mark = false;
  size_t i = 0;
  for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
    const std::string& w = args[i];
    for (size_t j = 1; j < w.size(); ++j) {
      char c = w[j];
      if (std::strchr("FfhmuIbcs", c)) {
        if (std::strchr("Ffhmu", c)) mark = true;
        if (i + 1 < args.size()) ++i;
        break;
      }
      if (c == 'H' && j + 1 < w.size() && w[j + 1] == ':') break;
      if (c == 'S') {
        turnon(glob_flags, DO_SHELL);
        mark = true;
      }
    }
  }
  if (i < args.size()) {
    turnon(glob_flags, IS_SENDING);
    return 1;
  }
  return mark ? 1 : 0;
}

namespace {

void usage_line() {
  print("usage: %s [-i] [-f [folder] ] [-v] [-S] [-s subject] [user list]\n", prog_name.c_str());
}

}  // namespace

namespace {

bool in_set(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

/// Where the option scan stands in the words, and what it remembers across them.
struct OptionScan {
  const Argv& args;
  size_t i = 0;  // the word being read
  bool have_mailbox = false;

  bool has_next() const { return i + 1 < args.size(); }
  const std::string& take_next() { return args[++i]; }
};

// The letters whose argument is the next word (which ends the option word).
constexpr const char* kWordLetters = "bcsFfuhIm";

// One of kWordLetters. Returns 1 after an error (message printed), else 0.
int word_option(char c, bool bang, OptionScan& scan) {
  StartupOptions& o = startup_options;
  switch (c) {
    case 'b':
    case 'c':
    case 's':
      if (!scan.has_next()) {
        put_line(c == 'b' ? "-b \"bcc list\"" : c == 'c' ? "-c \"cc list\"" : "-s \"subject\"");
        return 1;
      }
      (c == 'b' ? o.bcc : c == 'c' ? o.cc : o.subject) = scan.take_next();
      return 0;
    case 'F':
      if (!scan.has_next()) {
        put_line("specify filename to source");
        return 1;
      }
      if (bang) o.exit_after_source = 1;
      o.source_file = scan.take_next();
      o.folder_flags += "-N ";
      return 0;
    case 'f':
    case 'u':
      if (scan.have_mailbox) {
        put_line("You can't specify more than one mailbox");
        return 1;
      }
      scan.have_mailbox = true;
      if (c == 'f') o.folder = scan.has_next() ? scan.take_next() : "&";
      else o.folder = mail_dir + "/" + (scan.has_next() ? scan.take_next() : std::string("root"));
      return 0;
    case 'h':
      if (!scan.has_next()) {
        print("-h: missing file name.\n");
        return 1;
      }
      o.draft_file = scan.take_next();
      turnon(glob_flags, IS_SENDING);
      return 0;
    case 'I':
      if (!scan.has_next()) {
        put_line("specify filename for init");
        return 1;
      }
      if (bang && o.init_level > 0) o.init_level = 0;
      o.init_file = scan.take_next();
      return 0;
    default:  // 'm'
      if (!scan.has_next()) {
        print("-m: missing mailbox name.\n");
        return 1;
      }
      spool_path = scan.take_next();
      return 0;
  }
}

// A letter that needs no next word, at w[*j] (*j moves past a glued digit). True when the
// rest of the word was its argument.
bool letter_option(const std::string& w, size_t* j, bool bang) {
  StartupOptions& o = startup_options;
  const char c = w[*j];
  switch (c) {
    case 'd':
      if (*j + 1 < w.size() && w[*j + 1] >= '0' && w[*j + 1] <= '9') debug = w[++*j] - '0';
      else debug = 1;
      print("d flag: %s\n", w.c_str());
      return false;
    case 'e':
      turnon(glob_flags, ECHO_FLAG);
      return false;
    case 'H':
      o.hdrs_only = "";
      o.folder_flags += "-N -r ";
      if (*j + 1 < w.size() && w[*j + 1] == ':') {
        o.hdrs_only = w.substr(*j + 1);
        return true;
      }
      return false;
    case 'i':
      turnoff(glob_flags, REDIRECT);
      return false;
    case 'N':
      o.folder_flags += "-N ";
      return false;
    case 'n':
      o.init_level = bang ? -1 : 0;
      return false;
    case 'r':
      o.folder_flags += "-r ";
      return false;
    case 'S':
      turnon(glob_flags, DO_SHELL);
      return false;
    case 'U':
      o.send_flags |= 0x80;
      if (bang) o.send_flags2 |= 0x01;
      return false;
    case '!':
      // Only as the modifier of the letter before it.
      if (*j > 1 && in_set(w[*j - 1], "FInU")) return false;
      [[fallthrough]];
    default:
      print("%s: unknown option: `%c'\n", prog_name.c_str(), c);
      usage_line();
      return false;
  }
}

}  // namespace

int parse_options(const Argv& args, size_t* rest) {
  OptionScan scan{args};
  for (; scan.i < args.size() && !args[scan.i].empty() && args[scan.i][0] == '-'; ++scan.i) {
    const std::string& w = args[scan.i];
    for (size_t j = 1; j < w.size(); ++j) {
      const bool bang = j + 1 < w.size() && w[j + 1] == '!';
      if (in_set(w[j], kWordLetters)) {
        if (word_option(w[j], bang, scan)) return 1;
        break;
      }
      if (letter_option(w, &j, bang)) break;
    }
  }
  if ((startup_options.send_flags & 0x80) && !startup_options.draft_file) {
    print("You must specify a draft file to autosend\n");
    return 1;
  }
  *rest = scan.i;
  return 0;
}

bool quiet_startup() {
  auto q = get_variable("quiet");
  return q && match_pattern(*q, "{,{,*[ \\,]}startup{,[ \\,]*}}");
}

bool create_working_copy() {
  std::string dir;
  if (auto t = get_variable("tmpdir"); t && !t->empty()) dir = *t;
  else if (auto h = get_variable("home"); h && !h->empty()) dir = *h;
  else dir = "/tmp";
  for (;;) {
    std::string name, err;
    platform::UniqueFd fd;
    int e = 0;
    // Created exclusively: a name that is taken, by another run or anyone else, is skipped.
    for (int n = platform::process_id(), tries = 0; tries < 10000; ++n, ++tries) {
      name = platform::path_join(dir, "m_" + std::to_string(n) + ".tmp");
      fd.reset(platform::create_exclusive(name, &err));
      e = errno;
      if (fd || e != EEXIST) break;
    }
    if (fd) {
      tempfile = name;
      note_working_copy(name);
      return true;
    }
    if (dir == "/tmp") {
      errno = e;
      error("Can't create tempfile %s", name.c_str());
      return false;
    }
    dir = "/tmp";
  }
}

int run_table_command(Argv argv, MsgList& list) {
  if (argv.empty()) return -1;
  if (const CommandEntry* e = find_command(argv[0])) return e->handler(argv, list);
  print("%s: command not found.\n", argv[0].c_str());
  return -1;
}

namespace {

Argv split_flags(const std::string& flags) {
  Argv words;
  size_t i = 0;
  while (i < flags.size()) {
    size_t j = flags.find(' ', i);
    if (j == std::string::npos) j = flags.size();
    if (j > i) words.push_back(flags.substr(i, j - i));
    i = j + 1;
  }
  return words;
}

// The list normalised; false (with a message naming the rest) when it does not fit.
bool fitting_list(const std::string& list, const char* header, std::string* out) {
  std::string lost;
  *out = normalize_addrs(list, &lost);
  if (lost.empty()) return true;
  print("%s list too long (at most %zu characters); letter not sent. Left over: %s\n", header,
        kNormalizedRoom, visible(lost).c_str());
  return false;
}

// Send mode: one letter through the mail command, built from the options. Recipients
// that do not fit are not cut off: the letter then has none, so it is kept as a dead
// letter and the program fails.
int send_mode(const Argv& args, size_t rest) {
  const StartupOptions& o = startup_options;
  Argv argv{"mail"};
  std::string to, cc, bcc;
  const bool fit = fitting_list(join_address_words(args, rest), "To", &to) &&
                   (!o.cc || fitting_list(*o.cc, "Cc", &cc)) && (!o.bcc || fitting_list(*o.bcc, "Bcc", &bcc));
  if (!fit) to = cc = bcc = "";
  if (o.subject && !o.subject->empty()) argv.insert(argv.end(), {"-s", *o.subject});
  if (!cc.empty()) argv.insert(argv.end(), {"-c", cc});
  if (!bcc.empty()) argv.insert(argv.end(), {"-b", bcc});
  if (o.send_flags2 & 0x01) argv.push_back("-u");
  if (o.send_flags & 0x80) argv.push_back("-U");
  if (o.draft_file) {
    if (!(o.send_flags & 0x80)) argv.push_back("-E");
    argv.insert(argv.end(), {"-h", *o.draft_file});
  }
  if (!to.empty()) argv.push_back(to);
  MsgList list;
  return run_table_command(argv, list);
}

bool is_relative(const std::string& p) {
  if (p.empty()) return true;
  if (p[0] == '/' || p[0] == '\\') return false;
  return !(p.size() >= 3 && p[1] == ':' && (p[2] == '/' || p[2] == '\\'));
}

// The folder a name given with -f or -u will open, for the check that there is mail
// in it; none when the folder command will have to report the name itself.
std::optional<std::string> folder_file(const std::string& name) {
  if (name == spool_path) return name;
  if (name == "#") return std::nullopt;
  std::string n = name;
  if (n == "&") {
    auto mbox = get_variable("mbox");
    n = mbox && !mbox->empty() ? *mbox : "~/mbox";
  }
  int flag = 0;
  std::string p = expand_path(n, &flag);
  if (flag != 0) return std::nullopt;
  return p;
}

bool has_mail(const std::string& path) {
  platform::FileInfo info = platform::stat_or_missing(path);
  return info.exists && info.size > 0;
}

bool signals_caught = false;
void catch_signals() {
  if (signals_caught) return;
  signals_caught = true;
  init_signals();
}

}  // namespace

void reset_startup_state() {
  startup_options = StartupOptions{};
  login_name.clear();
  spool_path.clear();
  cur_folder.clear();
  tempfile.clear();
  mail_dir = "/var/mail";
  lib_dir = ZELK_LIBDIR;
  debug = 0;
  glob_flags = 0;
}

namespace {

// Steps 1-6: the program's name, the terminal, who the user is and where the mail lives.
void find_identity(int argc, char** argv) {
  ignore_broken_pipe();
  prog_name = program_name_of(argc > 0 ? argv[0] : "zelk");
  note_program_name(prog_name);
  if (!platform::is_terminal(0)) turnon(glob_flags, REDIRECT);
  install_hooks();

  if (int r = discover_identity()) leave(r);

  default_help_path = lib_dir + "/cmd_help";
  set_variable("cmd_help", std::nullopt);

  cur_folder = "";
  spool_path = mail_dir + "/" + login_name;
}

// Step 12.
void make_spool_path_absolute() {
  if (!is_relative(spool_path)) return;
  int flag = 1;
  std::string p = expand_path(spool_path, &flag);
  if (flag < 0) {
    std::fprintf(stderr, "%s\n", p.c_str());
    leave(1);
  }
  if (flag == 1) {
    std::fprintf(stderr, "\"%s\" is a directory.\n", p.c_str());
    leave(1);
  }
  auto cwd = get_variable("cwd");
  spool_path = is_relative(p) && cwd && !cwd->empty() ? *cwd + "/" + p : p;
}

// Step 10: -I's file, the system's, then the user's (when there is one).
void read_init_files() {
  MsgList list;
  if (startup_options.init_file) run_table_command({"source", *startup_options.init_file}, list);
  if (startup_options.init_level > 0) run_table_command({"source", system_init_file()}, list);
  if (startup_options.init_level >= 0)
    if (auto user = user_init_file()) run_table_command({"source", *user}, list);
}

// Steps 7-12: the command line, the init files and the system mailbox's path. *rest
// receives the index of the first recipient.
void read_command_line(const Argv& args, size_t* rest) {
  if (prescan_send_mode(args) == 0 && !has_mail(spool_path)) {
    print("No mail for %s.\n", login_name.c_str());
    leave(0);
  }
  if (parse_options(args, rest)) leave(1);
  set_cwd();

  read_init_files();

  cur_folder = startup_options.folder;
  make_spool_path_absolute();
}

// Steps 13-16: the terminal, send mode, and the refusal of a shell on redirected input.
void send_or_refuse(const Argv& args, size_t rest, bool hdrs_only) {
  if (isoff(glob_flags, REDIRECT)) {
    catch_signals();
    init_terminal_input();
  }

  if (ison(glob_flags, IS_SENDING)) {
    // A letter that was not handed over is in the dead-letter file; the run has failed.
    const bool sent = send_mode(args, rest) == 0;
    if (isoff(glob_flags, DO_SHELL) && startup_options.folder.empty()) leave(sent ? 0 : 1);
  }
  turnoff(glob_flags, IS_SENDING);

  // Headers-only mode reads no input, so it runs from scripts and pipes as well.
  if (ison(glob_flags, REDIRECT) && !hdrs_only &&
      !(startup_options.exit_after_source && startup_options.source_file)) {
    put_line("You can't redirect input unless you're sending mail.");
    put_line("If you want to run a shell with redirection, use \"-i\"");
    cleanup(0);
  }
}

// Steps 17-22: the mail to read, the working copy, the welcome line and the folder command.
void open_first_folder(bool hdrs_only) {
  if (cur_folder.empty()) cur_folder = spool_path;
  if (isoff(glob_flags, DO_SHELL)) {
    // Whatever folder is to be opened is the one that must hold mail; a folder whose
    // name cannot be resolved is left to the folder command to report.
    auto file = folder_file(cur_folder);
    if (file && !has_mail(*file)) {
      print("No mail in %s.\n", cur_folder.c_str());
      leave(0);
    }
  }

  // Start-up's hold ends before the folder command, which holds interrupts off for its
  // load itself: kept on, they would stay off through its header listing as well.
  FlagScope starting(hdrs_only ? 0 : IGN_SIGS);
  if (!create_working_copy()) cleanup(0);
  catch_signals();
  if (!hdrs_only && !startup_options.exit_after_source && !quiet_startup())
    print("%s: Type '?' for help.\n", version_string().c_str());
  starting.end();

  // The words come from the command line and are passed as they are: a folder name
  // is never split or expanded a second time.
  Argv fargv{"folder"};
  for (const std::string& f : split_flags(startup_options.folder_flags)) fargv.push_back(f);
  fargv.push_back(cur_folder);
  MsgList list;
  if (run_table_command(fargv, list) < 0 && isoff(glob_flags, DO_SHELL)) cleanup(0);
}

}  // namespace

int zelk_main(int argc, char** argv) {
  find_identity(argc, argv);
  Argv args;
  for (int i = 1; i < argc; ++i) args.push_back(rewrite_long_option(argv[i]));
  size_t rest = 0;
  read_command_line(args, &rest);
  const bool hdrs_only = startup_options.hdrs_only.has_value();
  send_or_refuse(args, rest, hdrs_only);
  open_first_folder(hdrs_only);

  // Steps 23-26: a one-shot run, or the shell.
  if (hdrs_only) {
    MsgList list;
    std::string sel = startup_options.hdrs_only->empty() ? ":a" : *startup_options.hdrs_only;
    run_table_command({"headers", sel}, list);
    cleanup(0);
  }
  turnon(glob_flags, DO_SHELL);
  if (startup_options.source_file) {
    MsgList list;
    run_table_command({"source", *startup_options.source_file}, list);
    if (startup_options.exit_after_source) cleanup(0);
  }
  main_loop();
}

void main_loop() {
  catch_signals();
  // Whatever start-up ran before, the shell's first prompt takes interrupts.
  turnoff(glob_flags, IGN_SIGS);
  if (hist_size == 0) hist_size = 1;
  MsgList main_list;
  bool at_terminal = platform::is_terminal(0);
  for (;;) {
    if (intr_pending()) {
      if (debug >= 1) print("jumped back to main loop (%s: %d)\n", "loop", __LINE__);
      reset_interrupt();
    }
    process_pending_signals();
    main_list.resize(msg_cnt);
    main_list.clear_all();
    check_new_mail();
    note_folder_file(msg_cnt > 0 && isoff(glob_flags, READ_ONLY) ? cur_folder : std::string());
    follow_terminal_size();
    print_folder_status(true);

    std::string line;
    bool refused = false;
    int got = edit_line(&line, kMainLineMax, 0, &refused);
    if (refused) {
      // A cut line would run something else than was written: d 10010 ... 10430 cut
      // after 256 characters ends in "104".
      print("Line too long (more than %zu characters): not run.\n", kMainLineMax);
      continue;
    }
    if (got < 0) {
      if (intr_pending()) continue;
      auto ign = at_terminal ? get_variable("ignoreeof") : std::nullopt;
      // The end-of-input key is not echoed: whatever follows starts a line of its own.
      print("\n");
      if (ign) {
        if (ign->empty()) continue;
        line = *ign;
      } else {
        Argv q{"quit"};
        run_table_command(q, main_list);
        // Nothing more can come from a file or pipe: a quit that failed ends the run
        // anyway, as exit would, instead of prompting at the end of the input forever.
        if (!at_terminal) cleanup(0);
        continue;
      }
    }

    size_t start = line.find_first_not_of(" \t");
    line = start == std::string::npos ? "" : line.substr(start);
    if (line.empty()) {
      auto nl = get_variable("newline");
      if (!nl) {
        Argv next{"next"};
        run_table_command(next, main_list);
        continue;
      }
      if (nl->empty()) continue;
      line = *nl;
    }

    Argv unexpanded;
    int argc = 0;
    std::optional<Argv> words = make_command(line, &unexpanded, &argc);
    if (!words) continue;
    add_history(unexpanded);
    if (print_only) {
      print_only = false;
      continue;
    }
    if (argc >= 0) do_command(std::move(*words), argc, main_list);
  }
}

}  // namespace zelk

#include "mailshell/folders/new_mail.h"
#include "mailshell/folders/folder_cmds.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>

#include "mailshell/base/addresses.h"
#include "mailshell/base/dates.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_lists.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/folders/file_patterns.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/folders/msg_access.h"
#include "mailshell/folders/folder_update.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/pipes.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/unique.h"

namespace zelk {

std::string prev_folder;
FolderHooks folder_hooks;

namespace {

int show_help(const char* topic) { return command_help(topic); }

void folder_status() {
  if (folder_hooks.print_folder_status) folder_hooks.print_folder_status();
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string mbox_name() {
  auto v = get_variable("mbox");
  return v && !v->empty() ? *v : "~/mbox";
}

// "#" is the previous folder and "&" the mbox; false (with the complaint) when there is
// no previous folder.
bool resolve_folder_word(std::string* name) {
  if (*name == "#") {
    if (prev_folder.empty()) {
      print("No previous folder\n");
      return false;
    }
    *name = prev_folder;
  } else if (*name == "&") {
    *name = mbox_name();
  }
  return true;
}

/// Expands a folder name; prints the complaint and returns false when it cannot be used.
bool expand_folder_name(const std::string& typed, int missing_ok, std::string* path) {
  std::string name, err;
  if (!expand_one_name(typed, missing_ok != 1, &name, &err)) {
    print("%s: %s\n", typed.c_str(), err.c_str());
    return false;
  }
  int flag = missing_ok;
  std::string p = expand_path(name, &flag);
  if (flag == -1) {
    print("%s: %s\n", name.c_str(), p.c_str());
    return false;
  }
  if (flag == 1) {
    print("%s: is a directory\n", p.c_str());
    return false;
  }
  *path = p;
  return true;
}

bool is_relative(const std::string& p) {
  if (!p.empty() && (p[0] == '/' || p[0] == '\\')) return false;
  return !(p.size() >= 3 && p[1] == ':' && (p[2] == '/' || p[2] == '\\'));
}

/// The first message without OLD, else (when asked) the first with UNREAD; -1 for none.
int first_with(uint32_t want_missing, uint32_t want_set) {
  for (int i = 0; i < msg_cnt; ++i) {
    if (want_missing && isoff(msg[i].m_flags, want_missing)) return i;
    if (want_set && ison(msg[i].m_flags, want_set)) return i;
  }
  return -1;
}

void set_read_only(bool on) {
  if (on)
    turnon(glob_flags, READ_ONLY);
  else
    turnoff(glob_flags, READ_ONLY);
}

/// What one folder or update command has found out so far, step by step.
struct FolderChange {
  const char* cmd = "folder";
  bool update_mode = false;
  bool no_headers = false;
  bool read_only = false;
  size_t name_at = 1;  // the first word after the options
  std::string path;    // the folder to open, absolute
  platform::FileInfo info;
  int updated = 0;  // what writing back the current folder gave
  std::string old_cur;
  std::string old_prev;
  bool old_read_only = false;
};

// Step 1.
std::optional<int> refusal(const FolderChange& fc) {
  if (ison(glob_flags, IS_PIPE)) {
    print("You can't pipe to the %s command.\n", fc.cmd);
    return -1;
  }
  if (ison(glob_flags, IS_SENDING)) {
    print("You can't use the %s command when sending.\n", fc.cmd);
    return -1;
  }
  if (tempfile.empty()) {
    print("You can't use the %s command in init files.\n", fc.cmd);
    return -1;
  }
  return std::nullopt;
}

// Step 2; a word it does not know ends the command with the help text's result.
std::optional<int> read_options(const Argv& argv, FolderChange& fc) {
  size_t& i = fc.name_at;
  for (; i < argv.size() && !argv[i].empty() && (argv[i][0] == '-' || argv[i][0] == '!'); ++i) {
    const std::string& w = argv[i];
    if (w == "-N") {
      fc.no_headers = true;
    } else if (w == "-n" && !fc.update_mode) {
      turnoff(glob_flags, DO_UPDATE);
    } else if (w == "-r") {
      fc.read_only = true;
    } else if (w == "!") {
      if (fc.update_mode)
        turnon(glob_flags, DO_UPDATE);
      else
        turnoff(glob_flags, DO_UPDATE);
    } else {
      return show_help("folder");
    }
  }
  return std::nullopt;
}

// Steps 3-4: the folder and its absolute path; a result ends the command.
std::optional<int> find_folder(const Argv& argv, FolderChange& fc) {
  if (fc.update_mode) {
    fc.path = cur_folder;
    if (ison(glob_flags, READ_ONLY)) fc.read_only = true;
    return std::nullopt;
  }
  if (fc.name_at >= argv.size()) {
    folder_status();
    return 0;
  }
  std::string name = argv[fc.name_at];
  if (!resolve_folder_word(&name)) return -1;
  if (!expand_folder_name(name, 0, &fc.path)) return -1;
  if (is_relative(fc.path)) {
    std::string cwd = platform::current_directory();
    if (cwd.empty() || cwd.size() > 512) {
      error("getcwd");
      return -1;
    }
    fc.path = cwd + "/" + fc.path;
  }
  return std::nullopt;
}

// Step 5. Unreadable is reported; unwritable opens read-only.
bool readable(FolderChange& fc) {
  if (!platform::stat_path(fc.path, &fc.info, nullptr) || !fc.info.exists || check_access(fc.path, 4) != 0) {
    if (!fc.info.exists) errno = ENOENT;
    error("Unable to read %s", fc.path.c_str());
    return false;
  }
  // A FIFO would hold the load in open, a device never end; the load checks again.
  if (!fc.info.is_regular) {
    print("Unable to read %s: not a regular file\n", fc.path.c_str());
    return false;
  }
  if (check_access(fc.path, 2) != 0) fc.read_only = true;
  return true;
}

// Steps 7-8.
void switch_names(FolderChange& fc) {
  fc.old_cur = cur_folder;
  fc.old_prev = prev_folder;
  fc.old_read_only = ison(glob_flags, READ_ONLY);
  if (fc.path != cur_folder || prev_folder.empty()) {
    if (!fc.update_mode) prev_folder = prev_folder.empty() ? fc.path : cur_folder;
    cur_folder = fc.path;
  }
  set_read_only(fc.read_only);
  spool_size = 0;
  folder_size_seen = 0;
}

// Steps 9-10: empties the table and, unless read-only, the working copy. False after
// printing why.
bool start_afresh(bool read_only) {
  clear_msg_table();
  turnoff(glob_flags, CONT_PRNT);
  if (tempfp) {
    std::fclose(tempfp);
    tempfp = nullptr;
  }
  clear_needs_rewrite();
  if (read_only) return true;
  platform::UniqueFile f(open_private(tempfile, "w"));
  if (!f) {
    error("error truncating %s", tempfile.c_str());
    return false;
  }
  return true;
}

/// Step 11: loads cur_folder into the emptied table. 1 loaded, 0 the load failed, -1 the
/// read-only stream could not be opened (reported).
int load_current(bool read_only) {
  int r = load_folder(cur_folder, MODE_LOAD, nullptr);
  if (r < 1) return 0;
  if (read_only) {
    tempfp = open_message_stream(cur_folder);
    if (!tempfp) {
      error("%s", cur_folder.c_str());
      return -1;
    }
  }
  return 1;
}

// Steps 12-13: sizes seen, the newest and the current message.
void settle_loaded(bool update_mode) {
  newest_msg = msg_cnt;
  folder_size_seen = resume_offset();
  if (cur_folder == spool_path) recorded_spool_size = spool_size = folder_size_seen;
  if (!(update_mode && current_msg >= 0 && current_msg < msg_cnt))
    current_msg = msg_cnt > 0 ? 0 : -1;
}

// Reopens the folder that was left (already written back); false when that fails too,
// with the names of the new folder back.
bool back_in_old_folder(const FolderChange& fc) {
  const std::string new_prev = prev_folder;
  cur_folder = fc.old_cur;
  prev_folder = fc.old_prev;
  set_read_only(fc.old_read_only || check_access(fc.old_cur, 2) != 0);
  const bool ro = ison(glob_flags, READ_ONLY);
  if (start_afresh(ro) && load_current(ro) == 1) {
    print("\"%s\" not opened; back in \"%s\".\n", fc.path.c_str(), cur_folder.c_str());
    settle_loaded(false);
    return true;
  }
  cur_folder = fc.path;
  prev_folder = new_prev;
  return false;
}

enum class Loaded { kNew, kFailed, kBackInOld };

// Nothing of a folder that failed to load may be written back later, and the old folder
// (already written back) is the one to stay in when there is one.
Loaded after_failed_load(const FolderChange& fc) {
  newest_msg = 0;
  folder_size_seen = fc.info.size;
  turnoff(glob_flags, DO_UPDATE);
  bool clear = msg_cnt > 0;
  if (!fc.update_mode && !fc.old_cur.empty() && fc.old_cur != fc.path && platform::file_exists(fc.old_cur)) {
    if (back_in_old_folder(fc)) return Loaded::kBackInOld;
    clear = true;
  }
  if (clear) {
    start_afresh(true);
    turnon(glob_flags, READ_ONLY);
    print("\"%s\" not opened; no messages loaded, read-only.\n", fc.path.c_str());
  }
  current_msg = -1;
  return Loaded::kFailed;
}

// Steps 9-13, with interrupts held off so that none leaves a half-built table.
Loaded load_table(const FolderChange& fc) {
  FlagScope loading(IGN_SIGS);
  if (!start_afresh(fc.read_only)) return Loaded::kFailed;
  // Writing back removed this very folder: the table stays empty.
  const bool removed = fc.updated == -1 && fc.path == fc.old_cur && !fc.old_prev.empty();
  if (!removed) {
    int r = load_current(fc.read_only);
    if (r < 0) return Loaded::kFailed;
    if (r == 0) return after_failed_load(fc);
  }
  settle_loaded(fc.update_mode);
  return Loaded::kNew;
}

// Steps 14-18: the system mailbox sorted, the current message, the status line, the
// headers, and the new table as the command's list.
void show_new_folder(const FolderChange& fc, MsgList& list) {
  if (!fc.update_mode && cur_folder == spool_path && msg_cnt > 1) {
    if (auto sort = get_variable("sort")) {
      MsgList none;
      exec_command("sort " + *sort, none);
      current_msg = 0;
    }
  }
  turnoff(glob_flags, DO_UPDATE);
  int found = first_with(OLD, 0);
  if (found >= 0) {
    turnon(glob_flags, NEW_MAIL);
  } else {
    turnoff(glob_flags, NEW_MAIL);
    if (!fc.update_mode) found = first_with(0, UNREAD);
  }
  if (msg_cnt > 0 && (!fc.update_mode || current_msg < 0)) current_msg = found >= 0 ? found : 0;
  folder_status();

  if (!fc.update_mode && !fc.no_headers && msg_cnt > 0 && isoff(glob_flags, DO_PIPE))
    cmd_line("headers " + std::to_string(current_msg + 1), &list);
  list.clear_all();
  list.set_all(msg_cnt);
}

}  // namespace

int folder_command(Argv& argv, MsgList& list) {
  FolderChange fc;
  if (!argv.empty()) fc.cmd = argv[0].c_str();
  fc.update_mode = !argv.empty() && argv[0] == "update";
  if (auto r = refusal(fc)) return *r;
  if (auto r = read_options(argv, fc)) return *r;
  if (auto r = find_folder(argv, fc)) return *r;
  if (isoff(glob_flags, DO_UPDATE) && folder_needs_rewrite()) {
    // The folder file is half-written and the working copy is the only whole copy of
    // its mail: leaving it unwritten would lose that mail.
    print("The last update of \"%s\" failed; it is written back first.\n", cur_folder.c_str());
    turnon(glob_flags, DO_UPDATE);
  }
  if (!readable(fc)) return -1;

  // Step 6.
  fc.updated = update_folder(fc.update_mode ? "Update folder?" : "Change anyway?");
  if (fc.updated == 0) return -1;
  switch_names(fc);
  switch (load_table(fc)) {
    case Loaded::kFailed:
      return -1;
    case Loaded::kBackInOld:
      folder_status();
      return -1;
    case Loaded::kNew:
      break;
  }
  show_new_folder(fc, list);
  return 0;
}

int folders_command(Argv& argv, MsgList&) {
  if (argv.size() > 1 && argv[1] == "-?") return show_help("folders");
  std::string dir = folder_dir_setting();
  return cmd_line("ls " + dir, nullptr);
}

int merge_command(Argv& argv, MsgList& list) {
  const char* cmd = argv.empty() ? "merge" : argv[0].c_str();
  if (ison(glob_flags, IS_PIPE)) {
    print("You can't pipe to the %s command.\n", cmd);
    return -1;
  }
  if (ison(glob_flags, IS_SENDING)) {
    print("You can't use the %s command while sending.\n", cmd);
    return -1;
  }
  bool no_headers = false;
  size_t i = 1;
  for (; i < argv.size() && !argv[i].empty() && argv[i][0] == '-'; ++i) {
    if (argv[i] == "-?") return show_help("merge");
    if (argv[i] == "-N") no_headers = true;
  }
  if (i >= argv.size()) return 0;
  if (ison(glob_flags, READ_ONLY)) {
    print("Folder is read-only.\n");
    return -1;
  }
  std::string name = argv[i];
  if (!resolve_folder_word(&name)) return -1;
  std::string path;
  if (!expand_folder_name(name, 0, &path)) return -1;

  FlagScope merging(IGN_SIGS);
  int64_t resume = resume_offset();
  list.clear_all();
  load_folder(path, MODE_MERGE, &list);
  set_resume_offset(resume);
  int old_newest = newest_msg;
  if (debug >= 1) print("newest_msg = %d\n", old_newest);
  newest_msg = msg_cnt;
  if (debug >= 1) print("msg_cnt = %d\n", msg_cnt);
  folder_changed();
  merging.end();
  folder_status();
  if (!no_headers && isoff(glob_flags, DO_PIPE) && msg_cnt > old_newest)
    cmd_line("headers " + std::to_string(old_newest + 1), nullptr);
  return 0;
}

namespace {

/// The bare address of the first address in a From: value ("Name <a@b>", "a@b (Name)").
std::string first_bare_address(const std::string& value) {
  std::string addr;
  if (parse_address(value, 0, nullptr, &addr) == std::string_view::npos) return "";
  return addr;
}

std::string rtrim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

std::string header_or(int n, const char* name, const char* fallback) {
  const char* v = find_header(n, name);
  return v ? v : fallback;
}

/// Reads one line piece of at most 511 bytes from tempfp, NUL bytes kept.
bool read_piece(std::string* line) {
  char buf[512];
  off_t before = ftello(tempfp);
  if (!std::fgets(buf, sizeof buf, tempfp)) return false;
  off_t after = ftello(tempfp);
  size_t n = after >= before ? static_cast<size_t>(after - before) : std::strlen(buf);
  if (n > sizeof buf - 1) n = std::strlen(buf);
  line->assign(buf, n);
  return true;
}

bool put(std::FILE* out, const std::string& s) {
  return std::fwrite(s.data(), 1, s.size(), out) == s.size();
}

bool seek_copy(int64_t offset) { return fseeko(tempfp, static_cast<off_t>(offset), SEEK_SET) == 0; }

/// One digest message being split: its own separator and date, and the article that has
/// begun but not yet shown the header that makes it a message of its own.
struct Digest {
  Digest(std::FILE* o, const std::string& p) : out(o), pattern(p) {}
  std::FILE* out;
  const std::string& pattern;
  std::string sep;        // the digest's separator line
  std::string date_text;  // what follows the sender on it, for articles without a date
  int64_t end = 0;        // where the message ends in the working copy
  int count = 0;
  enum State { kBeforeHeader, kInHeader, kBody } state = kBody;
  bool pending = false;
  int64_t art_start = 0;
  std::string art_sep, author, date, unquoted_from;
};

enum class Next { kLine, kStop, kFailed };

// Step 1.
bool read_separator(int n, Digest& d) {
  char first[512];
  if (!seek_msg(n, first, sizeof first)) {
    error("Unable to find msg %d", n + 1);
    return false;
  }
  d.sep = first;
  size_t i = 5;
  while (i < d.sep.size() && is_blank(d.sep[i])) ++i;
  while (i < d.sep.size() && d.sep[i] != ' ') ++i;
  while (i < d.sep.size() && is_blank(d.sep[i])) ++i;
  d.date_text = d.sep.substr(std::min(i, d.sep.size()));
  return true;
}

// Step 3.3: a line that begins with the pattern.
Next pattern_line(Digest& d, const std::string& line) {
  if (d.pending) {
    if (var_set("warning")) print("Article with no header? (added to article #%d)\n", d.count);
    if (!seek_copy(d.art_start) || !put(d.out, d.art_sep)) return Next::kFailed;
    d.pending = false;
    d.state = Digest::kBody;
    return Next::kLine;
  }
  d.pending = true;
  d.art_sep = line;
  d.art_start = ftello(tempfp);
  d.author.clear();
  d.date.clear();
  d.unquoted_from.clear();
  d.state = Digest::kBeforeHeader;
  return Next::kLine;
}

// The date of a "Date: " line that parse_date can read; null for any other line.
const char* date_line(const std::string& line) {
  return line.compare(0, 6, "Date: ") == 0 ? parse_date(std::string_view(line).substr(6)) : nullptr;
}

// Step 3.5: a line of a pending article.
Next article_line(Digest& d, const std::string& line) {
  size_t p = 0;
  if (p < line.size() && line[p] == '>') ++p;
  while (p < line.size() && is_blank(line[p])) ++p;
  if (p >= line.size() || line[p] == '\r' || line[p] == '\n') {
    if (!d.author.empty() || !d.date.empty()) {
      ++d.count;
      std::string head = "From " + (d.author.empty() ? std::string("unknown") : d.author) + "  " +
                         (d.date.empty() ? d.date_text : std::string(ctime_of(d.date)));
      if (!seek_copy(d.art_start) || !put(d.out, head) ||
          (!d.author.empty() && !d.unquoted_from.empty() && !put(d.out, d.unquoted_from)))
        return Next::kFailed;
      d.pending = false;
    } else if (d.state == Digest::kBeforeHeader) {
      d.art_start = ftello(tempfp);
    }
    return Next::kLine;
  }
  if (d.state == Digest::kBeforeHeader) d.state = Digest::kInHeader;
  if (d.state != Digest::kInHeader) return Next::kLine;
  if (line.compare(p, 6, "From: ") == 0) {
    d.author = rtrim(first_bare_address(line.substr(p + 6)));
    d.unquoted_from = p > 0 ? line.substr(p) : std::string();
  } else if (const char* date = date_line(line)) {
    d.date = date;
  } else if (line.size() >= 3 && strncasecmp(line.c_str(), "end", 3) == 0 && d.author.empty() &&
             d.date.empty()) {
    return Next::kStop;
  }
  return Next::kLine;
}

// Step 3; false after a failed write or seek, or an interrupt.
bool split_lines(Digest& d) {
  std::string line;
  while (ftello(tempfp) < d.end && read_piece(&line)) {
    if (intr_pending()) return false;
    if (!line.empty() && (line[0] == '\r' || line[0] == '\n') && d.state == Digest::kInHeader)
      d.state = Digest::kBody;
    Next next = Next::kLine;
    if (!d.pattern.empty() && line.compare(0, d.pattern.size(), d.pattern) == 0)
      next = pattern_line(d, line);
    else if (!d.pending)
      next = put(d.out, line) ? Next::kLine : Next::kFailed;
    else
      next = article_line(d, line);
    if (next != Next::kLine) return next == Next::kStop;
  }
  return true;
}

// Step 4: the message in progress, and what is left of an article without a header.
bool write_trailing_part(int n, Digest& d) {
  ++d.count;
  if (!d.pending || d.art_start >= d.end) return true;
  std::string from = header_or(n, "from", "Zelk-Undigest (Real author unknown)");
  const char* hd = find_header(n, "date");
  std::string hdate = hd ? std::string(hd) : rtrim(d.date_text);
  std::string subject = header_or(n, "subject", "Digest");
  bool ok = put(d.out, d.sep) && put(d.out, "From: " + from + "\n") &&
            put(d.out, "Date: " + hdate + "\n") &&
            put(d.out, "Subject: Trailing part of " + subject + "\n\n") && seek_copy(d.art_start);
  std::string line;
  while (ok && ftello(tempfp) < d.end && read_piece(&line)) ok = put(d.out, line);
  if (ok) ++d.count;
  return ok;
}

}  // namespace

int undigest_msg(int n, std::FILE* out, const std::string& pattern) {
  Digest d{out, pattern};
  if (!read_separator(n, d)) return -1;
  if (!put(out, d.sep)) {
    error("cannot completely undigest");
    return -1;
  }
  reset_interrupt();
  CountingInterrupts counting;
  d.end = msg[n].m_offset + msg[n].m_size;
  // Step 5.
  const bool ok = split_lines(d) && write_trailing_part(n, d);
  if (!ok && !intr_pending()) error("cannot completely undigest");
  reset_interrupt();
  return ok ? d.count : -1;
}

namespace {

/// A directory variable as the user means it ("~/Mail" is in the home directory).
std::string expanded_dir(const std::string& value) {
  int flag = 1;
  std::string p = expand_path(value, &flag);
  return flag == -1 ? value : p;
}

/// The undigest file's name from the message's subject, in `dir`.
std::string undigest_file_name(const std::string& dir, int n) {
  const char* subject = find_header(n, "subject");
  std::string name;
  if (subject) {
    const char* s = subject;
    if (strncasecmp(s, "re: ", 4) == 0) s += 4;
    while (*s && (std::isalnum(static_cast<unsigned char>(*s)) || *s == '-' || *s == '.')) name += *s++;
  }
  if (name.empty()) return dir + "/d_" + login_name.substr(0, 6) + ".TMP";
  return dir + "/" + no_leading_dots(name);
}

/// The file undigest writes, and how its name came about.
struct UndigestFile {
  std::string path;
  std::string dir;  // the directory chosen when no name was given
  bool named = false;
  bool pre_existing = false;  // not zelk's to remove
  bool declined = false;      // an existing file that is no folder, and no "y" for it
};

// Step 1; a result ends the command with it.
std::optional<int> undigest_options(const Argv& argv, size_t* i, bool* merge, std::string* pattern) {
  for (; *i < argv.size() && !argv[*i].empty() && argv[*i][0] == '-'; ++*i) {
    char c = argv[*i].size() > 1 ? argv[*i][1] : '\0';
    if (c == 'm') {
      if (ison(glob_flags, READ_ONLY)) {
        print("Folder is read only.\n");
        return -1;
      }
      *merge = true;
    } else if (c == 'p') {
      if (*i + 1 >= argv.size()) {
        print("Specify separator pattern with -p.\n");
        return -1;
      }
      *pattern = argv[++*i];
    } else {
      return show_help("undigest");
    }
  }
  return std::nullopt;
}

// Step 3: the word after the list, or a name from message `first` in a directory the
// user can write. False after printing why the word cannot be used.
bool choose_output(const Argv& argv, size_t i, int first, UndigestFile& f) {
  f.named = i < argv.size();
  if (!f.named) {
    if (check_access(".", 2) == 0) {
      f.dir = ".";
    } else if (var_nonempty("folder")) {
      f.dir = expanded_dir(*get_variable("folder"));
    } else if (var_nonempty("tmpdir")) {
      f.dir = expanded_dir(*get_variable("tmpdir"));
    } else {
      f.dir = "/tmp";
    }
    f.path = undigest_file_name(f.dir, first);
    return true;
  }
  std::string name, err;
  if (!expand_one_name(argv[i], false, &name, &err)) {
    print("%s: %s\n", argv[i].c_str(), err.c_str());
    return false;
  }
  int flag = 1;
  f.path = expand_path(name, &flag);
  if (flag == -1) {
    print("%s: %s\n", argv[i].c_str(), f.path.c_str());
    return false;
  }
  if (flag == 1) {
    print("%s: is a directory\n", f.path.c_str());
    return false;
  }
  return true;
}

// A file that did not exist, created so that no other can be taken for it.
platform::UniqueFile create_new(const std::string& path) {
  int fd = platform::create_exclusive(path, nullptr);
  if (fd < 0) return nullptr;
  platform::UniqueFile out(platform::fd_stream(fd, "w"));
  if (!out) platform::close_fd(fd);
  return out;
}

// Step 4: an existing file is appended to (one that is not a folder only when the user
// says so), else a new one created; a chosen name that cannot be created is chosen
// again in "/tmp". Null after printing why, or with f.declined.
platform::UniqueFile open_output(UndigestFile& f, int first) {
  for (;;) {
    f.pre_existing = platform::file_exists(f.path);
    if (f.pre_existing && !looks_like_folder(f.path, "not a folder, undigest into it anyway?")) {
      f.declined = true;
      return nullptr;
    }
    platform::UniqueFile out =
        f.pre_existing ? platform::UniqueFile(open_private(f.path, "a")) : create_new(f.path);
    if (out) return out;
    if (f.named || f.dir == "/tmp") {
      error("can't create %s", f.path.c_str());
      return nullptr;
    }
    f.dir = "/tmp";
    f.path = undigest_file_name(f.dir, first);
  }
}

// With -m the articles only pass through a file on their way into the folder: a new one
// of zelk's own, so that neither a file of the user's is merged whole nor removed after.
platform::UniqueFile open_merge_file(const Argv& argv, size_t i, UndigestFile& f) {
  if (i < argv.size()) {
    if (!choose_output(argv, i, -1, f)) return nullptr;
    platform::UniqueFile out(create_new(f.path));
    if (!out) error("can't create %s", f.path.c_str());
    return out;
  }
  std::string err;
  platform::UniqueFile out(create_temp("u_", &f.path, &err));
  if (!out) print("can't create %s\n", err.c_str());  // err is the name tried and the reason
  return out;
}

// Step 7 with -m: the file merged into the folder (called directly rather than through a
// command line, so no alias can stand in) and removed. False when nothing was merged:
// the file then stays, for the articles are nowhere else.
bool merge_undigested(const std::string& path, MsgList& list) {
  Argv margv = {"merge", "-N", path};
  uint32_t pipe_bits = glob_flags & (IS_PIPE | DO_PIPE);
  turnoff(glob_flags, IS_PIPE | DO_PIPE);
  MsgList added;
  merge_command(margv, added);
  glob_flags |= pipe_bits;
  if (added.empty()) {
    print("Nothing merged; the articles are in \"%s\".\n", path.c_str());
    return false;
  }
  platform::remove_file(path, nullptr);
  print("Merged in %d messages.\n", added.count());
  list = added;
  return true;
}

}  // namespace

int undigest_command(Argv& argv, MsgList& list) {
  bool merge = false;
  std::string pattern = "--------";
  size_t i = 1;
  if (auto r = undigest_options(argv, &i, &merge, &pattern)) return *r;
  // Step 2.
  std::span<const std::string> rest(argv.data() + i, argv.size() - i);
  int took = get_msg_list(rest, list);
  if (took < 0) return -1;
  if (took == 0 && isoff(glob_flags, IS_PIPE) && list.empty() && current_msg >= 0) list.set(current_msg);
  i += static_cast<size_t>(took);
  int first = list.next(0);
  if (first < 0 || first >= msg_cnt) return -1;

  UndigestFile f;
  platform::UniqueFile out;
  if (merge)
    out = open_merge_file(argv, i, f);
  else if (choose_output(argv, i, first, f))
    out = open_output(f, first);
  if (!out) return f.declined ? 0 : -1;

  // Steps 5-6.
  int total = 0;
  int r = 0;
  for (int n = list.next(0); n >= 0 && n < msg_cnt; n = list.next(n + 1)) {
    print("undigesting message %d\n", n + 1);
    r = undigest_msg(n, out.get(), pattern);
    if (r <= 0) break;
    total += r;
  }
  if (platform::close_stream(out) != 0 && r > 0) {
    error("cannot completely undigest");
    r = -1;
  }
  list.clear_all();
  if (r <= 0) {
    if (!f.pre_existing) platform::remove_file(f.path, nullptr);
    return -1;
  }
  // Steps 7-8.
  if (merge) return merge_undigested(f.path, list) ? 0 : -1;
  print("Added %d messages to \"%s\".\n", total, f.path.c_str());
  return 0;
}

}  // namespace zelk

#include "mailshell/core/init_files.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mailshell/base/addresses.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/output.h"
#include "mailshell/base/patterns.h"
#include "mailshell/base/session.h"
#include "mailshell/base/shell_words.h"
#include "mailshell/base/variables.h"
#include "mailshell/core/commands.h"
#include "mailshell/core/expand.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/terminal/key_maps.h"
#include "mailshell/terminal/line_input.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace zelk {

namespace {

// The names tried in the home directory, in this order.
const char* const kHomeInitFiles[] = {".zelkrc", "zelk.rc", "no_alt_mail_file"};

std::optional<std::string> env_nonempty(const char* name) {
  auto v = platform::get_env(name);
  if (v && !v->empty()) return v;
  return std::nullopt;
}

// ZELKRC, MAILRC, then the first of the names in the home directory that `found` takes.
std::optional<std::string> init_file_named(bool (*found)(const std::string&)) {
  if (auto v = env_nonempty("ZELKRC")) return v;
  if (auto v = env_nonempty("MAILRC")) return v;
  for (const char* n : kHomeInitFiles) {
    std::string p = home_dir() + "/" + n;
    if (found(p)) return p;
  }
  return std::nullopt;
}

// One line of the file, its newline (and a CR before it) dropped; false at the end.
// Text past kInitLineMax is read but not kept, and *too_long says so; *continued tells
// whether the whole line, kept or not, ends in a backslash.
bool read_physical(std::FILE* in, std::string* out, bool* too_long, bool* continued) {
  out->clear();
  *too_long = false;
  int c = EOF;
  int last = 0;  // the last character that is not a blank
  bool any = false;
  while ((c = std::getc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c != ' ' && c != '\t' && c != '\r') last = c;
    if (out->size() < kInitLineMax + 1) *out += static_cast<char>(c);
    else *too_long = true;
  }
  if (!any) return false;
  if (c == '\n' && !out->empty() && out->back() == '\r') out->pop_back();
  if (out->size() > kInitLineMax) *too_long = true;
  *continued = last == '\\';
  return true;
}

/// Where the reading of one file stands.
struct InitReader {
  std::FILE* in;
  const std::string& name;
  int line_no = 0;  // over all lines read, continued ones too

  // The next logical line, continued lines joined with a blank for each backslash.
  // False at the end of the file. A line that does not fit is read to its end and
  // comes back cut, with *too_long set.
  bool next(std::string* line, bool* too_long) {
    line->clear();
    *too_long = false;
    std::string part;
    bool got = false, long_part = false, more = false;
    while (read_physical(in, &part, &long_part, &more)) {
      got = true;
      ++line_no;
      *too_long = *too_long || long_part;
      if (more && !long_part) part.replace(part.find_last_not_of(" \t\r"), std::string::npos, " ");
      // The start of a line that does not fit is kept: a comment may take up the rest.
      if (line->size() <= kInitLineMax) *line += part.substr(0, kInitLineMax + 1 - line->size());
      *too_long = *too_long || line->size() > kInitLineMax;
      if (!more) break;
    }
    return got;
  }
};

// Where a "#" comment starts, npos when none does; *quote is the quote left open at
// the end of the line (0 when none is).
size_t comment_start(const std::string& line, char* quote) {
  *quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (*quote) {
      if (c == *quote) *quote = 0;
    } else if (c == '\\') {
      ++i;
    } else if (c == '\'' || c == '"') {
      *quote = c;
    } else if (c == '#') {
      return i;
    }
  }
  return std::string::npos;
}

// Cuts off a "#" comment; false (after the message) when a quote is left open.
bool cut_comment(std::string* line, const std::string& name, int line_no) {
  char quote = 0;
  size_t hash = comment_start(*line, &quote);
  if (hash != std::string::npos) line->resize(hash);
  if (!quote) return true;
  print("%s: line %d: unbalanced %c.\n", name.c_str(), line_no, quote);
  return false;
}

std::string first_word(const std::string& line) {
  size_t b = line.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = line.find_first_of(" \t", b);
  return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// -e and -z. A name that expansion rejects names no file.
bool file_test(char test, const std::string& name) {
  int flag = 1;
  std::string path = expand_path(name, &flag);
  if (flag < 0) return false;
  platform::FileInfo info = platform::stat_or_missing(path);
  return test == 'e' ? info.exists : info.exists && info.size == 0;
}

// The condition of an `if` line (its words expanded). *bad after an error, which has
// been reported: neither branch of the block runs.
bool condition(const Argv& words, const std::string& name, int line_no, bool* bad) {
  Argv a(words.begin() + 1, words.end());
  *bad = true;
  if (a.empty()) {
    print("%s: line %d: if what?\n", name.c_str(), line_no);
    return false;
  }
  bool negate = false;
  if (a[0] == "!") {
    negate = true;
    a.erase(a.begin());
    if (a.empty()) {
      print("%s: line %d: syntax error: \"if ! <what?>\"\n", name.c_str(), line_no);
      return false;
    }
  } else if (a[0].size() > 1 && a[0][0] == '!') {
    negate = true;
    a[0].erase(0, 1);
  }
  const std::string& test = a[0];
  if (test == "-e" || test == "-z") {
    if (a.size() != 2) {
      print("%s: line %d: if %s \"filename\"\n", name.c_str(), line_no, test.c_str());
      return false;
    }
    *bad = false;
    return file_test(test[1], a[1]) != negate;
  }
  if (!negate && a.size() > 1) {
    if (a.size() != 3) {
      print("%s: %d: argument count error: %d args.\n", name.c_str(), line_no, static_cast<int>(words.size()));
      return false;
    }
    const std::string& op = a[1];
    if (op != "==" && op != "!=" && op != "=~" && op != "!~") {
      print("%s: %d: use `==' or `!=' only.\n", name.c_str(), line_no);
      return false;
    }
    *bad = false;
    bool same = op[1] == '=' ? a[0] == a[2] : match_pattern(a[0], a[2]);
    return same == (op[0] == '=');
  }
  *bad = false;
  bool r = false;
  if (std::isdigit(static_cast<unsigned char>(test[0]))) r = std::strtol(test.c_str(), nullptr, 10) != 0;
  else if (test == "redirect") r = ison(glob_flags, REDIRECT);
  else if (test == "is_shell") r = !cur_folder.empty();
  else if (test == "is_sending") r = ison(glob_flags, IS_SENDING);
  else if (test == "hdrs_only") r = startup_options.hdrs_only.has_value();
  else if (test != "istool" && test != "iscurses") return false;  // no such test, "!" or not
  return r != negate;
}

/// One open `if`.
struct Block {
  bool outer_running;  // lines were run where the `if` stood
  bool cond;           // the `if` branch runs (else the `else` branch)
  bool bad;            // the condition was in error: neither branch runs
  bool in_else = false;
  bool running() const { return outer_running && !bad && cond != in_else; }
};

// What expand_path said of `name` (its result `path`, its `flag`) when the name cannot
// be used: the message printed and -2 for a directory, -1 for anything else; else 0.
int unusable(const std::string& name, const std::string& path, int flag) {
  if (flag == 1) {
    print("%s is a directory.\n", name.c_str());
    return -2;
  }
  if (flag < 0) {
    print("%s: %s\n", name.c_str(), path.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

std::optional<std::string> user_init_file() {
  return init_file_named([](const std::string& p) { return check_access(p, 4) == 0; });
}

std::string system_init_file() { return lib_dir + "/zelk.rc"; }

void read_init_file(std::FILE* in, const std::string& name) {
  FlagScope no_history(IGN_BANG);
  InitReader reader{in, name};
  std::vector<Block> blocks;
  auto running = [&] { return blocks.empty() || blocks.back().running(); };
  MsgList list;
  std::string line;
  bool too_long = false;
  while (reader.next(&line, &too_long)) {
    if (intr_pending()) return;
    if (too_long) {
      // Only a comment may run past the end: what comes before it is whole.
      char quote = 0;
      size_t hash = comment_start(line, &quote);
      if (hash == std::string::npos) {
        if (running())
          print("%s: line %d: line too long (more than %zu characters): not run.\n", name.c_str(),
                reader.line_no, kInitLineMax);
        // Neither branch of its block runs, but the block still ends at its `endif`.
        if (first_word(line) == "if") blocks.push_back({running(), false, true});
        continue;
      }
      line.resize(hash);
    } else if (!cut_comment(&line, name, reader.line_no)) {
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string::npos) continue;

    const bool run = running();
    int argc = 0;
    std::optional<Argv> words = run ? make_command(line, nullptr, &argc) : mk_argv(line, &argc, false);
    if (!words || argc <= 0) {
      // An `if` whose words cannot be made (`if -e ~nouser/x`) is false.
      if (first_word(line) == "if") blocks.push_back({run, false, false});
      continue;
    }
    const std::string& word = (*words)[0];
    if (word == "if") {
      bool bad = false;
      bool cond = run && condition(*words, name, reader.line_no, &bad);
      blocks.push_back({run, cond, bad});
    } else if (word == "else") {
      if (blocks.empty()) print("%s: line %d: if-less \"else\".\n", name.c_str(), reader.line_no);
      else blocks.back().in_else = !blocks.back().in_else;
    } else if (word == "endif") {
      if (blocks.empty()) print("%s: line %d: endif with no \"if\".\n", name.c_str(), reader.line_no);
      else blocks.pop_back();
    } else if (run) {
      if (word == "exit") return;
      do_nested_command(std::move(*words), argc, list);
    }
  }
  if (!blocks.empty()) print("%s: missing endif\n", name.c_str());
}

int source_file(const std::string& name) {
  std::string shown = name;
  int flag = 0;
  std::string path = expand_path(shown, &flag);
  // A library directory without zelk.rc may hold the older name, or nothing at all.
  if (flag != 0 && shown == system_init_file()) {
    shown = lib_dir + "/mail.rc";
    flag = 0;
    path = expand_path(shown, &flag);
    if (flag < 0 && !platform::stat_or_missing(shown).exists) return -1;
  }
  if (int r = unusable(shown, path, flag)) return r;
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (!in) {
    error("Can't open %s", shown.c_str());
    return -1;
  }
  read_init_file(in, shown);
  std::fclose(in);
  return 0;
}

int source_cmd(Argv& argv, MsgList&) {
  if (argv.size() > 1 && argv[1] == "-?") return command_help("source");
  std::string name = argv.size() > 1 ? argv[1] : user_init_file().value_or(system_init_file());
  int r = source_file(name);
  if (r < 0) return r;
  return ison(glob_flags, DO_PIPE | IS_PIPE | IN_MACRO | LINE_MACRO) ? -1 : 0;
}

namespace {

// The file saveopts writes by default.
std::string default_settings_file() {
  return init_file_named([](const std::string& p) { return platform::stat_or_missing(p).exists; })
      .value_or(home_dir() + "/" + kHomeInitFiles[0]);
}

/// Writes one section: its title before the first line, none when it has no lines.
class Section {
 public:
  Section(std::FILE* out, const char* title) : out_(out), title_(title) {}
  void line(const std::string& text) {
    if (!started_ && title_) std::fprintf(out_, "#\n# %s\n#\n", title_);
    started_ = true;
    std::fprintf(out_, "%s\n", text.c_str());
  }

 private:
  std::FILE* out_;
  const char* title_;
  bool started_ = false;
};

// A line break cannot be written into a line of the file: such an entry is left out.
bool fits_a_line(const char* kind, const VarNode& n) {
  if (n.name.find_first_of("\r\n") == std::string::npos &&
      (!n.value || n.value->find_first_of("\r\n") == std::string::npos))
    return true;
  print("%s %s holds a line break: not saved.\n", kind, n.name.c_str());
  return false;
}

// A value after "=": a "~" there starts no word, so the reader keeps it as it is.
std::string assigned_value(const std::string& value) {
  if (value[0] != '~') return quote_value(value);
  const std::string rest = value.substr(1);
  return rest.empty() || quote_value(rest) == rest ? value : quote_value(value);
}

// "name" or "name=value" as set and ignore take them.
void write_assignments(Section& s, const char* command, const VarList& list) {
  for (const VarNode& n : list.nodes()) {
    if (n.name == "cwd" || !fits_a_line(command, n)) continue;
    std::string text = std::string(command) + " " + quote_value(n.name);
    if (n.value && !n.value->empty()) text += "=" + assigned_value(*n.value);
    s.line(text);
  }
}

// "name value", the value the rest of the line (words_value) or one word (quote_value).
void write_definitions(Section& s, const char* command, const VarList& list, bool one_word,
                       bool empty_value) {
  for (const VarNode& n : list.nodes()) {
    if (!fits_a_line(command, n)) continue;
    std::string value = n.value.value_or("");
    std::string text = std::string(command) + " " + quote_value(n.name);
    if (!value.empty() || empty_value) text += " " + (one_word ? quote_value(value) : words_value(value));
    s.line(text);
  }
}

}  // namespace

void write_settings(std::FILE* out) {
  Section vars(out, "basic variable settings");
  write_assignments(vars, "set", variable_list);
  Section headers(out, "mail headers for outgoing mail");
  write_definitions(headers, "my_hdr", my_hdr_list, false, false);
  Section aliases(out, "aliases");
  write_definitions(aliases, "alias", alias_list, false, true);
  if (!alternates.empty()) Section(out, nullptr).line("alts " + alternates_listing());
  Section ignored(out, "headers to ignore");
  write_assignments(ignored, "ignore", ignore_list);
  Section cmds(out, "command abbreviations");
  write_definitions(cmds, "cmd", cmd_alias_list, true, true);
  Section fkeys(out, "command macros for function keys");
  write_definitions(fkeys, "fkey", fkey_list, true, true);
  save_key_maps(out);
}

int saveopts(Argv& argv, MsgList&) {
  if (argv.size() > 1 && argv[1] == "-?") return command_help("source");
  std::string name = argv.size() > 1 ? argv[1] : default_settings_file();
  int flag = 1;
  std::string path = expand_path(name, &flag);
  if (int r = unusable(name, path, flag)) return r;
  if (platform::stat_or_missing(path).exists) {
    print("\"%s\" exists. Overwrite? ", display_path(path).c_str());
    std::string answer;
    if (edit_line(&answer, 3, 0) < 0 || answer.empty() || (answer[0] != 'y' && answer[0] != 'Y')) {
      print("\"%s\" unchanged.\n", display_path(path).c_str());
      return -3;
    }
  }
  std::FILE* out = open_private(path, "w");
  if (!out) {
    error("Can't open %s", name.c_str());
    return -1;
  }
  write_settings(out);
  bool failed = std::ferror(out) != 0;
  failed = std::fclose(out) != 0 || failed;
  if (failed) {
    error("%s", name.c_str());
    return -1;
  }
  print("All variables and options saved in %s\n", display_path(path).c_str());
  return 0;
}

}  // namespace zelk

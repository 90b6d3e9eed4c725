#include "mailshell/core/commands.h"

#include <cctype>
#include <cstring>

#include "mailshell/core/command_table.h"
#include "mailshell/core/expand.h"
#include "mailshell/core/history.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_lists.h"
#include "mailshell/base/output.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/variables.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/reading/display.h"
#include "mailshell/terminal/line_input.h"
#include "platform/process.h"

namespace zelk {

namespace {

// Longest line that alias expansion may produce.
constexpr size_t kAliasBufLen = 512;

int status_value = 0;
std::string output_text;
bool output_too_long = false;  // the last list did not fit; said once, not at every command
std::string last_alias;  // the alias being expanded, which must not expand itself
int alias_depth = 0;
int nesting = 0;  // lines now running inside a command of an outer line

const CommandEntry* find_in(const CommandEntry* table, const std::string& name) {
  for (const CommandEntry* e = table; e->name; ++e)
    if (name == e->name) return e;
  return nullptr;
}

void print_words(const char* label, const Argv& words) {
  print("%s", label);
  // c_str() shows a marked separator as its character alone.
  for (const std::string& w : words) print("%s ", w.c_str());
  print("\n");
}

// One level of a nesting counter, taken back on every way out.
class DepthLevel {
 public:
  explicit DepthLevel(int& depth) : depth_(depth) { ++depth_; }
  DepthLevel(const DepthLevel&) = delete;
  DepthLevel& operator=(const DepthLevel&) = delete;
  ~DepthLevel() { --depth_; }

 private:
  int& depth_;
};

bool expand_aliases(const Argv& words, std::string* buf) {
  DepthLevel level(alias_depth);
  if (alias_depth >= kMaxNesting) {
    print("Alias loop.\n");
    return false;
  }
  size_t i = 0;
  while (i < words.size()) {
    size_t j = i;
    while (j < words.size() && words[j] != ";" && words[j] != "|") ++j;
    Argv cmd(words.begin() + static_cast<ptrdiff_t>(i), words.begin() + static_cast<ptrdiff_t>(j));
    if (!cmd.empty()) {
      const VarNode* node = last_alias == cmd[0] ? nullptr : cmd_alias_list.find(cmd[0]);
      if (!node) {
        *buf += join_words(cmd, 0);
      } else {
        std::string value = node->value.value_or("");
        last_alias = cmd[0];
        if (ison(glob_flags, WARNING)) {
          if (find_in(cmd_table, cmd[0]))
            print("(real command: \"%s\" aliased to \"%s\")\n", cmd[0].c_str(), value.c_str());
          else if (find_in(ucb_cmd_table, cmd[0]))
            print("(ucb-command: \"%s\" aliased to \"%s\")\n", cmd[0].c_str(), value.c_str());
        }
        std::string text;
        bool substituted = false;
        if (!normalize_line(value, &cmd, &text, &substituted)) return false;
        if (!substituted) text += join_words(cmd, 1);
        if (text.size() > kAliasBufLen) {
          print("Not enough buffer space.\n");
          return false;
        }
        int n = 0;
        std::optional<Argv> sub = mk_argv(text, &n, false);
        if (sub && !expand_aliases(*sub, buf)) return false;
      }
    }
    last_alias.clear();
    if (j < words.size()) {
      *buf += " " + words[j] + " ";
      ++j;
      // Empty commands disappear.
      while (j < words.size() && words[j] == ";") ++j;
    }
    if (buf->size() > kAliasBufLen) {
      print("Not enough buffer space.\n");
      return false;
    }
    i = j;
  }
  return true;
}

// What follows every command of a line: `output` after success, no macro input after a
// failure. Returns the result. A list too long for `output` still goes down the pipe.
int after_command(int result, const MsgList& list) {
  if (result < 0) {
    discard_macro_input();
    return result;
  }
  std::string text;
  if (list_to_str(list, &text, kOutputBufSize)) {
    output_text = std::move(text);
    output_too_long = false;
    return result;
  }
  // A cut list would name other messages than the command left, and an old one other
  // messages still: `output` is left empty.
  if (!output_too_long) print("Message list too long for output.\n");
  output_text.clear();
  output_too_long = true;
  return result;
}

void clear_list(MsgList& list) {
  list.clear_all();
  list.resize(msg_cnt);
}

}  // namespace

int last_status() { return status_value; }
const std::string& last_output() { return output_text; }

namespace {

std::optional<Argv> prepare_line(const std::string& line, Argv* unexpanded, int* argc,
                                 const Argv* history) {
  *argc = 0;
  std::string norm;
  bool substituted = false;
  if (!normalize_line(line, history, &norm, &substituted)) return std::nullopt;
  if (norm.size() > kAliasBufLen) return std::nullopt;
  if (substituted) print("%.*s\n", static_cast<int>(norm.find_last_not_of(' ') + 1), norm.c_str());
  int n = 0;
  std::optional<Argv> words = mk_argv(norm, &n, false);
  if (!words) return std::nullopt;
  if (unexpanded) *unexpanded = *words;
  std::string buf;
  last_alias.clear();
  if (!expand_aliases(*words, &buf)) return std::nullopt;
  return mk_argv(buf, argc, true);
}

}  // namespace

std::optional<Argv> make_command(const std::string& line, Argv* unexpanded, int* argc,
                                 const Argv* history) {
  // A :p in a line that cannot be prepared must not keep the next line from running.
  const bool print_only_before = print_only;
  std::optional<Argv> words = prepare_line(line, unexpanded, argc, history);
  if (!words) print_only = print_only_before;
  return words;
}

int do_command(Argv argv, int argc, MsgList& list) {
  if (argc <= 0) {
    turnoff(glob_flags, DO_PIPE);
    return -1;
  }
  clear_list(list);
  bool was_pipe = ison(glob_flags, DO_PIPE);
  std::optional<std::string> rest;
  int result = 0;
  bool stopped = false;
  size_t start = 0;
  for (size_t i = 0; i < argv.size() && !stopped; ++i) {
    if (!is_separator(argv[i])) continue;
    bool pipes = argv[i][0] == '|';
    if (pipes) {
      turnon(glob_flags, DO_PIPE);
    } else if (i + 1 < argv.size()) {
      rest = argv[i + 1];
      argv.erase(argv.begin() + static_cast<ptrdiff_t>(i) + 1);
    }
    Argv piece(argv.begin() + static_cast<ptrdiff_t>(start), argv.begin() + static_cast<ptrdiff_t>(i));
    result = after_command(exec_argv(piece, list), list);
    FlagScope between_commands(IGN_SIGS);
    if (result < 0 && pipes) {
      print("Broken pipe.\n");
      turnoff(glob_flags, DO_PIPE);
      stopped = true;
    }
    status_value = result;
    if (!pipes) {
      clear_list(list);
      result = 0;
    } else if (result >= 0 && !stopped) {
      // A positive count is success too; the next piece must still see the pipe.
      turnon(glob_flags, IS_PIPE);
      turnoff(glob_flags, DO_PIPE);
    }
    start = i + 1;
  }
  if (stopped) {
    // The rest of this line is skipped, but what follows its ";" still runs.
    for (size_t i = start; i < argv.size(); ++i) {
      if (is_separator(argv[i]) && argv[i][0] == ';') {
        if (i + 1 < argv.size()) rest = argv[i + 1];
        break;
      }
    }
  } else if (start < argv.size()) {
    if (was_pipe) turnon(glob_flags, DO_PIPE);
    Argv piece(argv.begin() + static_cast<ptrdiff_t>(start), argv.end());
    result = after_command(exec_argv(piece, list), list);
    status_value = result;
  }
  if (debug >= 1) print_words("freeing: ", argv);
  turnoff(glob_flags, DO_PIPE | IS_PIPE);
  if (rest) {
    int n = 0;
    std::optional<Argv> more = mk_argv(*rest, &n, true);
    if (more) {
      turnoff(glob_flags, IGN_SIGS);
      if (was_pipe) turnon(glob_flags, DO_PIPE);
      result = do_command(std::move(*more), n, list);
    } else {
      // An empty remainder is nothing to run; one that failed to expand is a failure.
      result = rest->find_first_not_of(" \t") == std::string::npos ? n : -1;
      if (result < 0) status_value = result;
    }
  }
  turnoff(glob_flags, IGN_SIGS);
  return result;
}

int exec_argv(Argv& argv, MsgList& list) {
  // A lone backslash at the end of a line has taken the blank after it along.
  if (argv.empty() || argv[0].empty() ||
      (argv[0][0] == '\\' && argv[0].find_first_not_of(" \t", 1) == std::string::npos)) {
    if (ison(glob_flags, IS_PIPE)) {
      print("Invalid null command.\n");
      return -1;
    }
    if (ison(glob_flags, DO_PIPE)) {
      list.set(current_msg);
      return 0;
    }
    return -1;
  }
  if (argv[0][0] == '\\') argv[0].erase(0, 1);
  if (debug >= 1) print_words("executing: ", argv);

  // No jump back: the command itself unwinds on an interrupt, and here it becomes a
  // failure of this command alone, so that the rest of the line runs on.
  bool restart = isoff(glob_flags, IGN_SIGS);
  auto interrupted = [&]() {
    if (!restart || !intr_pending()) return false;
    if (debug >= 1) print("jumped back to exec_argv (%s: %d)\n", "loop", __LINE__);
    reset_interrupt();
    return true;
  };

  if (const CommandEntry* e = find_command(argv[0])) {
    int r = e->handler(argv, list);
    return interrupted() ? -1 : r;
  }

  const std::string& word = argv[0];
  if (std::isdigit(static_cast<unsigned char>(word[0])) || std::strchr("^.*$-`{}", word[0])) {
    int r = get_msg_list(argv, list);
    if (r < 0) return -1;
    if (r > 0) {
      if (ison(glob_flags, DO_PIPE)) return 0;
      for (int m = list.next(0); m >= 0 && m < msg_cnt; m = list.next(m + 1)) {
        current_msg = m;
        show_msg(m, 0);
        list.clear(m);
        if (interrupted()) return -1;
      }
      return 0;
    }
    list.clear(current_msg);
  }

  if (word.size() == 1 && std::strchr("$^.", word[0])) {
    if (msg_cnt <= 0) {
      print("No messages.");
      return -1;
    }
    current_msg = word[0] == '$' ? msg_cnt - 1 : word[0] == '^' ? 0 : current_msg;
    list.set(current_msg);
    show_msg(current_msg, 0);
    return 0;
  }

  if (var_set("dos")) {
    if (ison(glob_flags, IS_PIPE)) {
      Argv pipe_argv{"pipe"};
      pipe_argv.insert(pipe_argv.end(), argv.begin(), argv.end());
      const CommandEntry* e = find_in(cmd_table, "pipe");
      return e->handler(pipe_argv, list);
    }
    // The program's exit status is the result, so that $status tells whether it worked.
    return execute(argv);
  }

  print("%s: command not found.\n", word.c_str());
  print("type '?' for valid commands, or type `help'\n");
  return -1;
}

int execute(const Argv& argv) {
  if (argv.empty()) return -1;
  if (debug >= 2) {
    print("Preparing to spawn: *argv = %s, ", argv[0].c_str());
    for (const std::string& w : argv) print("%s, ", w.c_str());
    print("\n");
  }
  FlagScope child_runs(IGN_SIGS);
  platform::RunSpec run;
  run.argv = argv;
  std::string err;
  std::fflush(stdout);
  int status = platform::run_and_wait(run, &err);
  child_runs.end();
  end_interrupted_child_line(status);
  if (status < 0) {
    print("%s\n", err.c_str());
    return -1;
  }
  return status == 0 ? 0 : -1;
}

int do_nested_command(Argv argv, int argc, MsgList& list) {
  // A line that runs itself (set a='eval $a') would otherwise nest until the stack ends.
  if (nesting >= kMaxNesting) {
    print("Commands nested too deeply.\n");
    return -1;
  }
  // A :p in a line run by a command prints it, as at the prompt, and leaves it there.
  if (print_only) {
    print_only = false;
    return 0;
  }
  DepthLevel level(nesting);
  return do_command(std::move(argv), argc, list);
}

int run_command_line(const std::string& line, MsgList* list) {
  FlagRestore callers_pipe(DO_PIPE | IS_PIPE);
  turnoff(glob_flags, DO_PIPE | IS_PIPE);
  int argc = 0;
  std::optional<Argv> argv = make_command(line, nullptr, &argc);
  if (!argv) return -1;
  MsgList own;
  return do_nested_command(std::move(*argv), argc, list ? *list : own);
}

int exec_command_text(const std::string& text, MsgList& list) {
  int argc = 0;
  std::optional<Argv> words = mk_argv(text, &argc, true);
  if (!words || argc <= 0) return -1;
  return exec_argv(*words, list);
}

bool backquote_list(const std::string& command, MsgList& found) {
  if (!typed_backquote(command)) {
    // A header or a variable's value must not be able to run commands.
    print("`%s`: not run, it was not typed\n", command.c_str());
    return false;
  }
  // Only the bits this evaluation changes for itself go back, also those its do_command
  // cleared (the enclosing command's pipe bits); what the command did to the rest of the
  // state word (a deletion's DO_UPDATE, say) stands.
  FlagRestore callers_bits(DO_PIPE | IS_PIPE | IGN_SIGS);
  FlagScope evaluating(DO_PIPE | IGN_SIGS);
  int argc = 0;
  std::optional<Argv> argv = make_command(command, nullptr, &argc);
  if (!argv || argc <= 0) return false;
  return do_nested_command(std::move(*argv), argc, found) >= 0;
}

}  // namespace zelk

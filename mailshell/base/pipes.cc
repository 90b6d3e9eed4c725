#include "mailshell/base/pipes.h"

#include <errno.h>

#include <array>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/stream.h"

namespace zelk {
namespace {

struct PipeEntry {
  std::string command;
  std::vector<std::string> args;
  std::string path;
  char mode = 0;
  std::FILE* stream = nullptr;
  int status = 0;  // a read pipe's command has run already
};

constexpr size_t kPipeTableSize = 20;
std::array<PipeEntry, kPipeTableSize> pipe_table;

PipeEntry* free_entry() {
  for (auto& e : pipe_table)
    if (!e.stream) return &e;
  return nullptr;
}

std::string login_part() {
  std::string name = login_name;
  if (name.empty()) name = platform::current_user_name().value_or("");
  if (name.empty()) name = platform::get_env("LOGNAME").value_or("zelk");
  return name.substr(0, 6);
}

// Runs the command through the shell with the redirection, reporting only an
// interpreter that could not be started; the command's own status is returned.
int run_command(const std::string& command, const std::vector<std::string>& args, platform::RunSpec run,
                const std::string& shown) {
  std::fflush(stdout);
  std::string err;
  run.argv = {platform::shell_program(), "-c", command};
  if (!args.empty()) {
    run.argv.push_back("sh");  // $0
    run.argv.insert(run.argv.end(), args.begin(), args.end());
  }
  int status = platform::run_and_wait(run, &err);
  if (status < 0) std::fprintf(stderr, "WARNING: system(%s) failed\n", shown.c_str());
  end_interrupted_child_line(status);
  return status;
}

}  // namespace

std::string temp_directory() {
  for (const char* name : {"tmpdir", "home"}) {
    auto v = get_variable(name);
    if (v && !v->empty()) return *v;
  }
  return "/tmp";
}

std::FILE* create_temp(const std::string& prefix, std::string* path, std::string* err) {
  std::string dir = temp_directory();
  // Every file gets a name of its own, so pipes open at the same time, the edit file and
  // a letter never share one; the login part only tells a user's files apart in a listing.
  std::string stem = prefix + login_part() + "_";
  int fd = platform::create_temp_file(dir, stem, path, err);
  if (fd < 0 && dir != "/tmp") fd = platform::create_temp_file("/tmp", stem, path, err);
  if (fd < 0) return nullptr;
  std::FILE* f = platform::fd_stream(fd, "w+");
  if (!f) {
    int e = errno;
    platform::close_fd(fd);
    platform::remove_file(*path, nullptr);
    if (err) *err = platform::errno_text(e);
    errno = e;
  }
  return f;
}

namespace {

// A free table entry and the pipe's own temporary file; none when either is missing.
std::FILE* open_pipe_file(const char* who, PipeEntry** entry, std::string* path) {
  *entry = free_entry();
  if (!*entry) {
    errno = EMFILE;
    return nullptr;
  }
  std::string err;
  std::FILE* f = create_temp("p_", path, &err);
  if (f && debug >= 1) print("%s: opening %s\n", who, path->c_str());
  return f;
}

}  // namespace

std::FILE* wripipe(const std::string& command) { return wripipe(command, {}); }

std::FILE* wripipe(const std::string& command, const std::vector<std::string>& args) {
  PipeEntry* e = nullptr;
  std::string path;
  std::FILE* f = open_pipe_file("wripipe", &e, &path);
  if (!f) return nullptr;
  e->command = command;
  e->args = args;
  e->path = path;
  e->mode = 'w';
  e->stream = f;
  e->status = 0;
  return f;
}

std::FILE* reapipe(const std::string& command) {
  PipeEntry* e = nullptr;
  std::string path;
  std::FILE* f = open_pipe_file("reapipe", &e, &path);
  if (!f) return nullptr;
  std::string shown = command + " >" + path;
  if (debug >= 1) print("reapipe: executing %s\n", shown.c_str());
  platform::RunSpec run;
  run.stdout_path = path;
  int status = run_command(command, {}, run, shown);
  if (status < 0) {
    std::fclose(f);
    platform::remove_file(path, nullptr);
    return nullptr;
  }
  // The command wrote through its own descriptor; read from the start.
  std::rewind(f);
  e->command = shown;
  e->path = path;
  e->mode = 'r';
  e->stream = f;
  e->status = status;
  return f;
}

std::FILE* pipe_open(const std::string& command, const char* mode) {
  if (mode && mode[0] == 'r' && mode[1] == '\0') return reapipe(command);
  if (mode && mode[0] == 'w' && mode[1] == '\0') return wripipe(command);
  errno = EINVAL;
  return nullptr;
}

namespace {

PipeEntry take_entry(std::FILE* stream) {
  for (auto& p : pipe_table) {
    if (stream && p.stream == stream) {
      PipeEntry entry = std::move(p);
      p = PipeEntry();
      return entry;
    }
  }
  return PipeEntry();
}

}  // namespace

void pipe_discard(std::FILE* stream) {
  PipeEntry entry = take_entry(stream);
  if (!entry.stream) return;
  std::fclose(entry.stream);
  platform::remove_file(entry.path, nullptr);
}

int pipe_close(std::FILE* stream) {
  PipeEntry entry = take_entry(stream);
  if (!entry.stream) return -1;
  if (entry.mode == 'r') {
    bool ok = std::fclose(entry.stream) == 0;
    ok = platform::remove_file(entry.path, nullptr) && ok;
    return ok ? entry.status : -1;
  }
  // A write pipe whose text never reached the disk must not run its command on half of it.
  if (std::fclose(entry.stream) != 0) {
    platform::remove_file(entry.path, nullptr);
    return -1;
  }
  std::string shown = entry.command + " <" + entry.path;
  if (debug >= 1) print("pwclose: executing %s\n", shown.c_str());
  platform::RunSpec run;
  run.stdin_path = entry.path;
  int status = run_command(entry.command, entry.args, run, shown);
  platform::remove_file(entry.path, nullptr);
  return status;
}

}  // namespace zelk

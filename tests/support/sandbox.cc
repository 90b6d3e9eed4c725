/*
 * Gives a test its own temporary directory and runs programs with their input and outputs on
 * pipes. run_program forks, and the child puts the pipe ends on descriptors 0 to 2 before execve.
 * The parent feeds input and gathers both outputs in one poll loop, so neither output can fill up
 * unread while it waits for the other. The loop ends when both outputs close or time runs out, and
 * then the child is reaped.
 */
#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

Sandbox::Sandbox() {
  const char* t = std::getenv("TMPDIR");
  std::string tmpl = std::string(t && *t ? t : "/tmp") + "/zelk-test-XXXXXX";
  if (!::mkdtemp(tmpl.data())) std::abort();
  // Resolves symbolic links in the temporary path, so it matches what a program gets when it asks
  // for its working directory.
  root_ = std::filesystem::canonical(tmpl).string();
}

Sandbox::~Sandbox() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::string Sandbox::write(const std::string& rel, const std::string& content) const {
  std::string p = path(rel);
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
  return p;
}

std::string Sandbox::read(const std::string& rel) const {
  // Absolute names are used as given. A file that cannot be opened reads as "".
  std::ifstream f(rel.size() && rel[0] == '/' ? rel : path(rel), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool Sandbox::exists(const std::string& rel) const { return std::filesystem::exists(path(rel)); }

void Sandbox::mkdir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }

RunResult run_program(const RunOptions& opts) {
  RunResult r;
  int in[2], out[2], err[2];
  if (::pipe(in) || ::pipe(out) || ::pipe(err)) return r;
  pid_t pid = ::fork();
  if (pid < 0) return r;
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The child's copy of in[1] must go too, or it would never see the end of its own input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ::setsid();  // no controlling terminal: the program sees plain pipes
    if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) _exit(126);
    std::vector<std::string> envs;
    for (const auto& [k, v] : opts.env) envs.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    // Pointers are taken only once envs is complete, since growing it could move the strings.
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : opts.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int in_fd = in[1];
  if (opts.input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + opts.timeout;
  int outs[2] = {out[0], err[0]};
  while (outs[0] >= 0 || outs[1] >= 0) {
    // Closed descriptors are -1 here, which poll skips.
    struct pollfd fds[3] = {{outs[0], POLLIN, 0}, {outs[1], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0) continue;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (outs[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t k = ::read(outs[i], buf, sizeof buf);
      if (k <= 0) {
        ::close(outs[i]);
        outs[i] = -1;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(k));
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t k = ::write(in_fd, opts.input.data() + written, opts.input.size() - written);
      if (k > 0) written += static_cast<size_t>(k);
      // A program that stops reading early makes the write fail, SIGPIPE being ignored; feeding
      // ends and its output is still collected.
      if (k < 0 || written == opts.input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  for (int fd : outs)
    if (fd >= 0) ::close(fd);
  if (in_fd >= 0) ::close(in_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (r.timed_out) return r;
  // Death by a signal becomes 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.status = 128 + WTERMSIG(status);
  return r;
}

std::string samples_dir() { return std::string(SOURCE_DIR) + "/samples"; }

}  // namespace testing_support

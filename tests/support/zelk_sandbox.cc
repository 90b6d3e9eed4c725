/*
 * Runs zelk inside a private directory tree, either to completion with run() or interactively on a
 * pseudo-terminal. ZelkPty forks the program onto the slave side and keeps the master. Output
 * reaches seen_ only while wait_for() or wait_exit() is reading, and consumed_ marks how far
 * earlier waits have matched. A test therefore alternates send() and wait_for(), then calls
 * wait_exit() to collect the status.
 */
#include "tests/support/zelk_sandbox.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace testing_support {

ZelkSandbox::ZelkSandbox() {
  box_.mkdir("home");
  box_.mkdir("mail");
  box_.mkdir("lib");
  box_.mkdir("tmp");
  write_user_rc("Home=" + home() + "\nMailbox=" + login_ + "\n");
  write_sys_rc("ZelkDir=" + lib_dir() + "\nMailDir=" + mail_dir() + "\n");
  env_ = {
      {"HOME", home()},
      {"LOGNAME", login_},
      {"VESKUSRRC", user_rc()},
      {"VESKSYSRC", sys_rc()},
      {"TMPDIR", tmp_dir()},
      {"PATH", "/usr/bin:/bin"},
  };
}

RunResult ZelkSandbox::run(const std::vector<std::string>& args, const std::string& input,
                           const std::string& cwd) {
  RunOptions o;
  o.argv.push_back(ZELK_BIN);
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = env_;
  o.input = input;
  o.cwd = cwd.empty() ? home() : cwd;
  return run_program(o);
}

std::vector<std::string> ZelkSandbox::tmp_files() const {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code overload, a directory that cannot be opened gives an empty list instead of
  // an exception.
  for (const auto& e : std::filesystem::directory_iterator(tmp_dir(), ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ZelkSandbox::sample_mailbox(int n) {
  std::string text;
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  char buf[512];
  for (int i = 1; i <= n; ++i) {
    // Days wrap after 28, four whole weeks, so the weekday stays right: message 30 gets day 2 and
    // kDays[1], "Tue".
    int day = (i - 1) % 28 + 1;  // January 1990 began on a Monday
    const char* wd = kDays[(day - 1) % 7];
    std::snprintf(buf, sizeof buf,
                  "From user%d@example.com %s Jan %2d 10:%02d:00 1990\n"
                  "From: User %d <user%d@example.com>\n"
                  "To: tester\n"
                  "Subject: Subject %d\n"
                  "Date: %s, %d Jan 1990 10:%02d:00 +0000\n"
                  "\n"
                  "Body of message %d.\n"
                  "\n",
                  i, wd, day, i % 60, i, i, i, wd, day, i % 60, i);
    text += buf;
  }
  return text;
}

ZelkPty::ZelkPty(ZelkSandbox& z, const std::vector<std::string>& args, int rows, int cols) {
  termios modes{};
  // The modes are built from zero, not copied from a real terminal, so they do not depend on where
  // the tests run.
  cfmakeraw(&modes);
  modes.c_iflag |= ICRNL;
  modes.c_oflag |= OPOST | ONLCR;
  modes.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  modes.c_cflag |= CS8 | CREAD;
  modes.c_cc[VINTR] = 3;
  modes.c_cc[VERASE] = 127;
  modes.c_cc[VKILL] = 21;
  modes.c_cc[VEOF] = 4;
  modes.c_cc[VMIN] = 1;
  int slave = -1;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  // On failure pid_ stays -1, which is what ok() reports.
  if (openpty(&master_, &slave, nullptr, &modes, &size) != 0) return;
  std::vector<std::string> env;
  for (const auto& [k, v] : z.env()) env.push_back(k + "=" + v);
  std::vector<std::string> argv{ZELK_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string home = z.home();
  pid_ = ::fork();
  // setsid must come first: only a session leader without a controlling terminal can take the
  // slave as its own, and ^C and window-size signals depend on that.
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd : {0, 1, 2}) ::dup2(slave, fd);
    ::close(master_);
    ::close(slave);
    if (::chdir(home.c_str()) != 0) _exit(126);
    std::vector<char*> av, ev;
    for (auto& a : argv) av.push_back(a.data());
    av.push_back(nullptr);
    for (auto& e : env) ev.push_back(e.data());
    ev.push_back(nullptr);
    ::execve(ZELK_BIN, av.data(), ev.data());
    _exit(127);
  }
  ::close(slave);
}

ZelkPty::~ZelkPty() {
  // A reaped pid may already belong to another process, so it must not be signalled again.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

void ZelkPty::send(const std::string& keys) {
  size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// False means the read failed or ended, as happens when no slave descriptor is left open; the
// parent closes its own copy for that reason. A quiet 50 ms returns true, so callers have to limit
// their rounds.
bool ZelkPty::read_some() {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, 50) <= 0) return true;
  char buf[4096];
  ssize_t n = ::read(master_, buf, sizeof buf);
  if (n <= 0) return false;
  seen_.append(buf, static_cast<size_t>(n));
  return true;
}

bool ZelkPty::wait_for(const std::string& text) {
  for (int rounds = 0; rounds < 400; ++rounds) {
    // Starting at consumed_ keeps one prompt from satisfying two waits: in "a> b> ", the first
    // wait for "> " ends at 3 and the second at 6.
    size_t p = seen_.find(text, consumed_);
    if (p != std::string::npos) {
      consumed_ = p + text.size();
      return true;
    }
    if (!read_some()) break;
  }
  return seen_.find(text, consumed_) != std::string::npos;
}

int ZelkPty::wait_exit() {
  // The terminal hangs up once the program and everything it started have let go of it.
  bool hung_up = false;
  // Reading on while waiting keeps the program from blocking on a full terminal buffer. Silence
  // lasts at most 400 rounds of 50 ms, about 20 seconds.
  for (int rounds = 0; rounds < 400 && !hung_up; ++rounds) hung_up = !read_some();
  int status = 0;
  if (!hung_up) {
    ::kill(pid_, SIGKILL);
  }
  if (::waitpid(pid_, &status, 0) != pid_) return -1;
  exited_ = true;
  // The status here is that of our own SIGKILL, so -1 is returned rather than 137.
  if (!hung_up) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ZelkPty::resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

bool ZelkPty::wait_raw() {
  for (int rounds = 0; rounds < 400; ++rounds) {
    termios t{};
    // The master reports the modes the program set on the slave, since both ends share one
    // terminal.
    if (::tcgetattr(master_, &t) == 0 && !(t.c_lflag & ICANON)) return true;
    // No events are requested, so this is a pause of up to 5 ms that leaves the output unread for
    // wait_for().
    pollfd p{master_, 0, 0};
    ::poll(&p, 1, 5);
  }
  return false;
}

}  // namespace testing_support

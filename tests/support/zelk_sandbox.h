#ifndef TESTS_SUPPORT_ZELK_SANDBOX_H_
#define TESTS_SUPPORT_ZELK_SANDBOX_H_

#include <map>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

/// A private world for running the real zelk: a home directory, a mail spool directory,
/// a library directory, a temporary directory and the two configuration files, all inside
/// one Sandbox. The program sees only the environment kept here (nothing is inherited),
/// because unset zelk variables fall back to the environment without regard to case.
///
/// Layout under root():
///   home/          HOME and the "Home" key; the user's files
///   mail/          the MailDir key; mail/<login> is the system mailbox
///   lib/           the ZelkDir key (system init file, help files)
///   tmp/           TMPDIR (and so the tmpdir variable): the working copy lands here
///   usr.rc, sys.rc VESKUSRRC and VESKSYSRC
namespace testing_support {

class ZelkSandbox {
 public:
  ZelkSandbox();
  ZelkSandbox(const ZelkSandbox&) = delete;
  ZelkSandbox& operator=(const ZelkSandbox&) = delete;

  Sandbox& box() { return box_; }
  std::string path(const std::string& rel) const { return box_.path(rel); }
  std::string root() const { return box_.root(); }
  std::string home() const { return box_.path("home"); }
  std::string mail_dir() const { return box_.path("mail"); }
  std::string lib_dir() const { return box_.path("lib"); }
  std::string tmp_dir() const { return box_.path("tmp"); }
  const std::string& login() const { return login_; }
  /// The user's system mailbox: mail_dir()/login().
  std::string spool_path() const { return mail_dir() + "/" + login_; }
  std::string user_rc() const { return box_.path("usr.rc"); }
  std::string sys_rc() const { return box_.path("sys.rc"); }

  /// Writes the system mailbox from text (as it stands: give "\r\n" where wanted).
  std::string write_mailbox(const std::string& text) { return box_.write("mail/" + login_, text); }
  /// Writes any file under the sandbox root; returns its full path.
  std::string write(const std::string& rel, const std::string& text) { return box_.write(rel, text); }
  std::string read(const std::string& rel) const { return box_.read(rel); }
  bool exists(const std::string& rel) const { return box_.exists(rel); }
  /// Replaces a configuration file's content ("" leaves an empty file).
  void write_user_rc(const std::string& text) { box_.write("usr.rc", text); }
  void write_sys_rc(const std::string& text) { box_.write("sys.rc", text); }

  /// The environment the program gets; change it freely before run().
  std::map<std::string, std::string>& env() { return env_; }
  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }
  void unset_env(const std::string& name) { env_.erase(name); }

  /// Runs ZELK_BIN with the arguments (without the program name) and standard input,
  /// in the home directory unless cwd is given. Standard input is a pipe, so zelk sees
  /// redirected input: pass "-i" to get the interactive shell.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "",
                const std::string& cwd = "");

  /// The file names in tmp_dir() (to check that the working copy was made or removed).
  std::vector<std::string> tmp_files() const;

  /// A small, valid mailbox of `n` messages from distinct senders with subjects
  /// "Subject 1" .. "Subject n", one body line each.
  static std::string sample_mailbox(int n);

 private:
  Sandbox box_;
  std::string login_ = "tester";
  std::map<std::string, std::string> env_;
};

/// zelk on a pseudo-terminal of its own (standard input, output and error), for what
/// behaves differently at a terminal. The terminal starts in the usual cooked modes
/// with ^D as end of file, erase DEL, kill ^U, interrupt ^C, and a window of `rows` and
/// `cols` (none that the system reports when they are 0).
class ZelkPty {
 public:
  ZelkPty(ZelkSandbox& z, const std::vector<std::string>& args, int rows = 0, int cols = 0);
  ~ZelkPty();
  ZelkPty(const ZelkPty&) = delete;
  ZelkPty& operator=(const ZelkPty&) = delete;

  bool ok() const { return pid_ > 0; }
  /// The program's process id, to signal it.
  int pid() const { return pid_; }
  void send(const std::string& keys);
  /// Reads until `text` appears after what earlier waits consumed; false (after a
  /// safety limit meant only for a hung program) when it never does.
  bool wait_for(const std::string& text);
  /// Everything read since the last successful wait_for.
  std::string pending() const { return seen_.substr(consumed_); }
  /// Everything the program has written so far, waited for or not.
  const std::string& transcript() const { return seen_; }
  /// Waits for the program to end: its exit status, 128 + signal, or -1 (it was
  /// still running after the safety limit and has been killed).
  int wait_exit();
  /// Waits until the program has put the terminal in raw mode (it is reading a line),
  /// so that keys sent next reach the line editor and not the cooked-mode driver.
  bool wait_raw();
  /// Changes the window's size, as a terminal window being resized does (SIGWINCH).
  void resize(int rows, int cols);

 private:
  bool read_some();
  int master_ = -1;
  int pid_ = -1;
  bool exited_ = false;
  std::string seen_;
  size_t consumed_ = 0;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_ZELK_SANDBOX_H_

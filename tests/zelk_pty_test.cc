// zelk on a real pseudo-terminal: the line editor's echo of the editing keys, and the
// terminal's modes put back however the program ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkSandbox;

// Runs zelk on a pseudo-terminal with known starting modes, types keys at the master side and
// collects what the screen would show. The constructor does not wait for the program, so a test
// checks ok() and waits for the prompt before it sends keys. Output gathers in seen_, and
// consumed_ moves past each match, so a later wait needs fresh output. The slave side stays open
// here too, so that the modes can be read even after zelk has ended.
class PtyZelk {
 public:
  explicit PtyZelk(ZelkSandbox& z) {
    termios modes{};
    cfmakeraw(&modes);
    modes.c_iflag |= ICRNL;
    modes.c_oflag |= OPOST | ONLCR;
    modes.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    modes.c_cflag |= CS8 | CREAD;
    modes.c_cc[VINTR] = 3;
    modes.c_cc[VERASE] = 127;
    modes.c_cc[VKILL] = 24;  // not zelk's own default, so the echo shows whose it is
    modes.c_cc[VWERASE] = 23;
    modes.c_cc[VEOF] = 4;
    modes.c_cc[VREPRINT] = 18;
    modes.c_cc[VLNEXT] = 22;
    modes.c_cc[VMIN] = 1;
    if (openpty(&master_, &slave_, nullptr, &modes, nullptr) != 0) return;
    std::vector<std::string> env_strs;
    for (auto& [k, v] : z.env()) env_strs.push_back(k + "=" + v);
    std::string home = z.home();
    pid_ = fork();
    if (pid_ == 0) {
      // Only a session leader that has no controlling terminal can take one, so setsid has to come
      // before TIOCSCTTY.
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      close(slave_);
      // _exit skips the exit handlers and unflushed buffers copied from the test process. Status
      // 126 stands for a failed chdir, 127 for a failed execve.
      if (chdir(home.c_str()) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(ZELK_BIN), const_cast<char*>("-N"), nullptr};
      std::vector<char*> envp;
      for (auto& s : env_strs) envp.push_back(s.data());
      envp.push_back(nullptr);
      execve(ZELK_BIN, argv.data(), envp.data());
      _exit(127);
    }
  }
  ~PtyZelk() {
    // Once wait_exit has reaped the child, its pid may belong to another process, so it must not
    // be signalled again.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  bool ok() const { return pid_ > 0; }
  int pid() const { return pid_; }

  void send(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Reads until `needle` appears after what earlier waits consumed. The limit is only a
  // safety net for a hung program.
  bool wait_for(const std::string& needle) {
    for (int rounds = 0; rounds < 300; ++rounds) {
      size_t p = seen_.find(needle, consumed_);
      if (p != std::string::npos) {
        consumed_ = p + needle.size();
        return true;
      }
      if (!read_some()) break;
    }
    ADD_FAILURE() << "never saw: " << testing::PrintToString(needle)
                  << "\nscreen: " << testing::PrintToString(seen_.substr(consumed_));
    return false;
  }
  // Waits for the program to end; its status.
  int wait_exit() {
    int status = -1;
    // Reading between the checks keeps a program that still writes from blocking on a full
    // terminal buffer. The result is the raw wait status, or -1 when the rounds run out.
    for (int rounds = 0; rounds < 300; ++rounds) {
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        return status;
      }
      read_some();
    }
    return -1;
  }
  termios modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

 private:
  bool read_some() {
    pollfd p{master_, POLLIN, 0};
    // A timeout returns true with nothing read; only a read that fails or brings nothing ends a
    // wait_for early.
    if (poll(&p, 1, 50) <= 0) return true;
    char buf[512];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    seen_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string seen_;
  size_t consumed_ = 0;
};

bool cooked(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

TEST(ZelkPty, EditingKeysEchoAndModesComeBack) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  PtyZelk t(z);
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for("Msg 1 of 2: "));

  struct Step {
    const char* name;
    std::string keys;
    std::string echo;
  };
  // The steps edit one line, so their order matters. The first leaves "ac", and the kill wipes two
  // columns. ^U shows as two characters that one erase takes back. Word erase leaves "foo ", which
  // the next kill wipes in four steps; "ab" then ends at column 2 and the tab adds six blanks to
  // reach 8. "\x7f" is split from "c" because the hex escape would swallow the letter.
  const std::vector<Step> steps = {
      {"erase from the terminal's settings", "ab\x7f" "c", "ab\b \bc"},
      {"kill from the terminal's settings", "\x18", "\b \b\b \b"},
      {"the usual kill key is a character now", "\x15\x7f", "^U\b \b\b \b"},
      {"literal next", "\x16\x01", "^\b \b^A"},
      {"erase of a control character", "\x7f", "\b \b\b \b"},
      {"word erase", "foo bar\x17", "foo bar\b \b\b \b\b \b"},
      {"reprint", "\x12", "\r\nfoo "},
      {"tab", "\x18" "ab\t|", "\b \b\b \b\b \b\b \bab      |"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    t.send(s.keys);
    t.wait_for(s.echo);
  }
  // Checked once keys have been echoed: the prompt is printed before raw mode begins.
  EXPECT_FALSE(t.modes().c_lflag & (ICANON | ECHO)) << "keys are read raw while a line is edited";
  t.send("\x18xyz\r");
  t.wait_for("xyz: command not found.\r\n");
  t.wait_for("Msg 1 of 2: ");
  t.send("q\r");
  int status = t.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(cooked(t.modes()));
}

TEST(ZelkPty, ModesComeBackAfterAChildLeftThemRaw) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  PtyZelk t(z);
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for("Msg 1 of 2: "));
  t.send("set dos\r");
  t.wait_for("Msg 1 of 2: ");
  // stty changes the terminal zelk itself runs on, so the modes found after it are raw and cannot
  // serve as the ones to put back.
  t.send("/bin/stty raw -echo\r");
  t.wait_for("Msg 1 of 2: ");
  t.send("q\r");
  t.wait_exit();
  EXPECT_TRUE(cooked(t.modes()));
}

TEST(ZelkPty, TerminationSignalRestoresModes) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  PtyZelk t(z);
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for("Msg 1 of 2: "));
  // No Enter follows, so the signal arrives in the middle of an edited line; waiting for the echo
  // makes sure that raw mode has begun.
  t.send("half a li");
  t.wait_for("half a li");
  EXPECT_FALSE(cooked(t.modes()));
  // The file has to exist before the signal, or finding none afterwards would prove nothing.
  EXPECT_EQ(z.tmp_files().size(), 1u);
  kill(t.pid(), SIGTERM);
  t.wait_exit();
  EXPECT_TRUE(cooked(t.modes()));
  EXPECT_TRUE(z.tmp_files().empty()) << "the handler leaves the working copy behind";
}

}  // namespace

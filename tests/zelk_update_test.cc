// The real zelk writing folders back: what other mail programs read afterwards, and the
// signals that end a session (a failing disk is the update's unit tests' fake disk).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::RunResult;
using testing_support::ZelkSandbox;

// Letters with the shapes that trip mbox writers: a body line that looks like a
// separator, a folded header, a line without its newline at the end of the file, a CR.
const char kMailbox[] =
    "From alice@example.com Tue Jan  2 10:00:00 2024\n"
    "From: Alice <alice@example.com>\n"
    "Subject: first\n"
    "Received: from a by b;\n"
    "\tTue, 2 Jan 2024 10:00:00 +0000\n"
    "\n"
    "Hello.\n"
    ">From here on the line is quoted.\n"
    "\n"
    "From bob@example.com Wed Jan  3 11:00:00 2024\n"
    "From: bob@example.com\n"
    "Subject: second\n"
    "Status: O\n"
    "\n"
    "Line with CR\r\n"
    "\n"
    "From carol@example.com Thu Jan  4 12:00:00 2024\n"
    "From: carol@example.com\n"
    "Subject: third\n"
    "\n"
    "Body of the third.\n"
    "\n"
    "From dave@example.com Fri Jan  5 13:00:00 2024\n"
    "From: dave@example.com\n"
    "Subject: fourth\n"
    "\n"
    "Last line without newline";

// Compares every message of the rewritten folder with the original, by subject:
// the separator line, every header but Status, and the body bytes.
const char kCompare[] = R"(
import mailbox, sys
def load(path):
    out = {}
    for m in mailbox.mbox(path, create=False):
        out[m['Subject']] = m
    return out
before, after = load(sys.argv[1]), load(sys.argv[2])
want = sys.argv[3].split(',')
if sorted(after) != sorted(want):
    sys.exit('subjects %r, want %r' % (sorted(after), sorted(want)))
for subj, m in after.items():
    o = before[subj]
    if m.get_from() != o.get_from():
        sys.exit('%s: separator %r != %r' % (subj, m.get_from(), o.get_from()))
    strip = lambda msg: [(k, v) for k, v in msg.items() if k != 'Status']
    if strip(m) != strip(o):
        sys.exit('%s: headers %r != %r' % (subj, strip(m), strip(o)))
    body, obody = m.get_payload(decode=False), o.get_payload(decode=False)
    if body.rstrip('\n') != obody.rstrip('\n'):
        sys.exit('%s: body %r != %r' % (subj, body, obody))
    print(subj, m.get('Status', ''))
)";

TEST(ZelkUpdateProgram, FoldersStayValidMboxFilesForOtherPrograms) {
  ZelkSandbox z;
  std::string original = z.write("original", kMailbox);
  z.write_mailbox(kMailbox);
  z.write("compare.py", kCompare);
  // Deletes one, reads one, preserves one, leaves one; hold keeps read mail here.
  RunResult r = z.run({"-i"}, "set hold\nd 1\nt 2\npre 3\nq\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_NE(r.out.find("saved 3 messages"), std::string::npos) << r.out;

  testing_support::RunOptions py;
  py.argv = {"/usr/bin/python3", z.path("compare.py"), original, z.spool_path(), "second,third,fourth"};
  py.env = {{"PATH", "/usr/bin:/bin"}};
  RunResult check = testing_support::run_program(py);
  ASSERT_EQ(check.status, 0) << check.out << check.err << z.read("mail/" + z.login());
  // Status as other programs see it: read, preserved (unread again), untouched.
  EXPECT_NE(check.out.find("second OR\n"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("third O\n"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("fourth O\n"), std::string::npos) << check.out;
}

TEST(ZelkUpdateProgram, ReadMailMovesToTheMboxAsValidMbox) {
  ZelkSandbox z;
  std::string original = z.write("original", kMailbox);
  z.write_mailbox(kMailbox);
  z.write("compare.py", kCompare);
  RunResult r = z.run({"-i"}, "t 1\nt 2\nq\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("saved 2 messages in " + z.home() + "/mbox\n"), std::string::npos) << r.out;

  testing_support::RunOptions py;
  py.argv = {"/usr/bin/python3", z.path("compare.py"), original, z.home() + "/mbox", "first,second"};
  py.env = {{"PATH", "/usr/bin:/bin"}};
  RunResult check = testing_support::run_program(py);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  py.argv = {"/usr/bin/python3", z.path("compare.py"), original, z.spool_path(), "third,fourth"};
  check = testing_support::run_program(py);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST(ZelkUpdateProgram, ExitLeavesTheFolderAsItWas) {
  ZelkSandbox z;
  z.write_mailbox(kMailbox);
  for (const char* leave : {"exit\n", "x\n", "xit\n"}) {
    RunResult r = z.run({"-i"}, std::string("d 1\nt 2\n") + leave);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Updating"), std::string::npos) << r.out;
    EXPECT_EQ(z.read("mail/" + z.login()), std::string(kMailbox));
    EXPECT_TRUE(z.tmp_files().empty());
  }
}

// zelk run interactively on pipes that stay open, so that a test can signal it at the
// prompt.
class Session {
 public:
  explicit Session(ZelkSandbox& z) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      ::setsid();
      if (::chdir(z.home().c_str()) != 0) _exit(126);
      std::vector<std::string> envs;
      for (const auto& [k, v] : z.env()) envs.push_back(k + "=" + v);
      std::vector<char*> envp;
      for (auto& e : envs) envp.push_back(e.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(ZELK_BIN), const_cast<char*>("-i"), nullptr};
      ::execve(ZELK_BIN, argv, envp.data());
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Session() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Reads until `text` has appeared in the output (false after 20 s or at its end).
  bool wait_for(const std::string& text) {
    for (int spins = 0; spins < 200; ++spins) {
      if (output_.find(text, seen_) != std::string::npos) {
        seen_ = output_.find(text, seen_) + text.size();
        return true;
      }
      struct pollfd p = {out_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[4096];
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        output_.append(buf, static_cast<size_t>(n));
      }
    }
    return false;
  }
  void type(const std::string& line) { ASSERT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size())); }
  void signal(int sig) { ::kill(pid_, sig); }
  // The reader of zelk's output goes away, as `zelk -i | head` does.
  void close_input() {
    ::close(in_);
    in_ = -1;
  }
  void close_output() {
    ::close(out_);
    out_ = -1;
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool waited_ = false;
  std::string output_;
  size_t seen_ = 0;
};

// The messages of a folder text, each without the Status line an update adds.
std::vector<std::string> whole_messages(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = text.find("\nFrom user", pos);
    size_t end = next == std::string::npos ? text.size() : next + 1;
    std::string m = text.substr(pos, end - pos), clean;
    size_t p = 0;
    while (p < m.size()) {
      size_t nl = m.find('\n', p);
      size_t e = nl == std::string::npos ? m.size() : nl + 1;
      if (m.compare(p, 7, "Status:") != 0) clean += m.substr(p, e - p);
      p = e;
    }
    out.push_back(clean);
    pos = end;
  }
  return out;
}

// Killed at random moments of a session that deletes and quits: whatever the mailbox
// and the working copy hold then, together they hold every letter that was not deleted.
TEST(ZelkUpdateProgram, KilledDuringAnUpdateTheMailboxAndTheWorkingCopyKeepEveryLetter) {
  const int kLetters = 3000;
  const std::string text = ZelkSandbox::sample_mailbox(kLetters);
  std::vector<std::string> letters = whole_messages(text);
  ASSERT_EQ(letters.size(), static_cast<size_t>(kLetters));
  std::mt19937 rng(7);
  int mid_update = 0;
  for (int run = 0; run < 25; ++run) {
    ZelkSandbox z;
    z.write_mailbox(text);
    Session s(z);
    ASSERT_TRUE(s.wait_for("Msg 1 of 3000: ")) << s.output();
    s.type("d 1-1000\nq\n");
    ::usleep(std::uniform_int_distribution<int>(0, 12000)(rng));
    s.signal(SIGKILL);
    s.wait();
    std::vector<std::string> in_box = whole_messages(z.read("mail/" + z.login()));
    std::set<std::string> found(in_box.begin(), in_box.end());
    std::vector<std::string> tmp = z.tmp_files();
    if (!tmp.empty() && in_box.size() != static_cast<size_t>(kLetters)) ++mid_update;
    for (const std::string& name : tmp) {
      std::vector<std::string> more = whole_messages(z.read("tmp/" + name));
      found.insert(more.begin(), more.end());
    }
    for (int i = 1000; i < kLetters; ++i)  // letters 1 to 1000 were deleted
      ASSERT_TRUE(found.count(letters[i])) << "run " << run << " lost:\n" << letters[i];
  }
  // How many kills fell inside the rewrite depends on the machine; it is kept for a look.
  ::testing::Test::RecordProperty("killed_mid_update", mid_update);
}

TEST(ZelkUpdateProgram, AnInterruptAtThePromptGivesANewPrompt) {
  ZelkSandbox z;
  z.write_mailbox(kMailbox);
  Session s(z);
  // Signalled as soon as the prompt shows, before zelk may have begun to wait for the
  // line: the interrupt must not wait for the next key.
  ASSERT_TRUE(s.wait_for("Msg 1 of 4: ")) << s.output();
  s.signal(SIGINT);
  ASSERT_TRUE(s.wait_for("zelk: interrupt (rubout)\n")) << s.output();
  ASSERT_TRUE(s.wait_for("Msg 1 of 4: ")) << s.output();
  s.type("exit\n");
  int status = s.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s.output();
  EXPECT_EQ(z.read("mail/" + z.login()), std::string(kMailbox));
}

TEST(ZelkUpdateProgram, TerminationExitsWithFifteenAndLeavesNoWorkingCopy) {
  ZelkSandbox z;
  z.write_mailbox(kMailbox);
  Session s(z);
  ASSERT_TRUE(s.wait_for("Msg 1 of 4: ")) << s.output();
  s.type("d 1\n");
  ASSERT_TRUE(s.wait_for("Msg 2 of 4: ")) << s.output();
  ASSERT_EQ(z.tmp_files().size(), 1u);
  s.signal(SIGTERM);
  int status = s.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == SIGTERM) << status << s.output();
  s.wait_for("software termination signal from kill");
  EXPECT_NE(s.output().find("zelk: software termination signal from kill\n"), std::string::npos) << s.output();
  EXPECT_TRUE(z.tmp_files().empty());
  // Terminated is not quit: the deletion never reaches the mailbox.
  EXPECT_EQ(z.read("mail/" + z.login()), std::string(kMailbox));
}

TEST(ZelkUpdateProgram, MailDeliveredDuringTheSessionIsAnnouncedAndKept) {
  ZelkSandbox z;
  z.write_mailbox(kMailbox);
  Session s(z);
  ASSERT_TRUE(s.wait_for("Msg 1 of 4: ")) << s.output();
  int fd = ::open(z.spool_path().c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  std::string letter =
      "\nFrom erin@example.com Sat Jan  6 14:00:00 2024\nFrom: erin@example.com\nSubject: fifth\n\nNew.\n";
  ASSERT_EQ(::write(fd, letter.data(), letter.size()), static_cast<ssize_t>(letter.size()));
  ::close(fd);
  s.type("d 1\n");
  ASSERT_TRUE(s.wait_for("New mail (#5) ")) << s.output();
  ASSERT_TRUE(s.wait_for("Msg 2 of 5: ")) << s.output();
  s.type("q\n");
  int status = s.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s.output();
  std::string folder = z.read("mail/" + z.login());
  EXPECT_EQ(folder.find("Subject: first"), std::string::npos) << folder;
  EXPECT_NE(folder.find("Subject: fifth"), std::string::npos) << folder;
}

// Whatever zelk writes after its reader left fails, but the session goes on: the quit
// that follows still writes the folder back and removes the working copy.
TEST(ZelkUpdateProgram, AReaderThatGoesAwayDoesNotStopTheUpdate) {
  ZelkSandbox z;
  z.write_mailbox(kMailbox);
  Session s(z);
  ASSERT_TRUE(s.wait_for("Msg 1 of 4: ")) << s.output();
  s.close_output();
  s.type("d 1\nq\n");
  int status = s.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string folder = z.read("mail/" + z.login());
  EXPECT_EQ(folder.find("Subject: first"), std::string::npos) << folder;
  EXPECT_NE(folder.find("Subject: fourth"), std::string::npos) << folder;
  EXPECT_TRUE(z.tmp_files().empty());
}

// At the end of input that is not a terminal the run ends even when its quit fails; a
// read-only folder has nothing to keep, a folder that went away leaves its mail in the copy.
TEST(ZelkUpdateProgram, AFailedQuitAtTheEndOfInputStillEnds) {
  ZelkSandbox z;
  z.write_mailbox(kMailbox);
  RunResult r = z.run({"-N", "-i", "-r"}, "pre 1\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Unable to update " + z.spool_path() + ": read only\n"),
            r.out.rfind("Unable to update"))
      << r.out;
  EXPECT_NE(r.out.find("Unable to update"), std::string::npos) << r.out;
  EXPECT_TRUE(z.tmp_files().empty());
  EXPECT_EQ(z.read("mail/" + z.login()), std::string(kMailbox));
}

TEST(ZelkUpdateProgram, AWorkingCopyThatIsTheOnlyCopyOfTheMailStays) {
  struct Case {
    const char* name;
    int signal;  // 0: the input ends instead
  };
  const Case cases[] = {{"end of input", 0}, {"terminated", SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZelkSandbox z;
    z.write_mailbox(kMailbox);
    Session s(z);
    ASSERT_TRUE(s.wait_for("Msg 1 of 4: ")) << s.output();
    ASSERT_EQ(::unlink(z.spool_path().c_str()), 0);
    s.type("d 1\n");
    ASSERT_TRUE(s.wait_for("Msg 2 of 4: ")) << s.output();
    if (c.signal) s.signal(c.signal);
    else s.close_input();
    int status = s.wait();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.signal) << s.output();
    std::vector<std::string> tmp = z.tmp_files();
    ASSERT_EQ(tmp.size(), 1u) << s.output();
    EXPECT_EQ(z.read("tmp/" + tmp[0]), std::string(kMailbox));
    if (!c.signal) {
      s.wait_for("\n");
      EXPECT_NE(s.output().find("ALL mail left in " + z.tmp_dir() + "/" + tmp[0] + "\n"), std::string::npos)
          << s.output();
    }
  }
}

void append_text(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

const char kFifth[] =
    "\nFrom erin@example.com Sat Jan  6 14:00:00 2024\nFrom: erin@example.com\nSubject: fifth\n\n"
    "A letter long enough that the mailbox ends up larger than the other session found it,\n"
    "so that nothing but what it holds can tell this session that the mailbox was rewritten\n"
    "under it while it sat at its prompt.\n";

// Two sessions on the system mailbox: A deletes a letter and quits, a letter arrives, and
// B, which only listed the headers, quits: the deletion and the new letter both stand.
TEST(ZelkUpdateProgram, TwoSessionsOnTheMailboxKeepEachOthersChanges) {
  ZelkSandbox z;
  z.write_mailbox(kMailbox);
  Session b(z);
  ASSERT_TRUE(b.wait_for("Msg 1 of 4: ")) << b.output();
  RunResult a = z.run({"-N", "-i"}, "d 1\nq\n");
  ASSERT_EQ(a.status, 0) << a.out;
  append_text(z.spool_path(), kFifth);
  const std::string before_b = z.read("mail/" + z.login());
  ASSERT_GT(before_b.size(), std::string(kMailbox).size());
  b.type("h\n");
  ASSERT_TRUE(b.wait_for("Msg 1 of 4: ")) << b.output();
  b.type("q\n");
  int status = b.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << b.output();
  EXPECT_EQ(z.read("mail/" + z.login()), before_b) << b.output();
}

// Another program replaced the mailbox by other letters while the user deleted one: the
// session reads the letters that are there now and writes back those, not its old table.
TEST(ZelkUpdateProgram, AMailboxReplacedByAnotherProgramIsReadAgain) {
  ZelkSandbox z;
  z.write_mailbox(kMailbox);
  Session s(z);
  ASSERT_TRUE(s.wait_for("Msg 1 of 4: ")) << s.output();
  const std::string other = ZelkSandbox::sample_mailbox(8);
  ASSERT_GT(other.size(), std::string(kMailbox).size());
  z.write_mailbox(other);
  s.type("d 2\n");
  ASSERT_TRUE(s.wait_for("Reinitializing...\n")) << s.output();
  s.type("q\n");
  int status = s.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s.output();
  std::string after = z.read("mail/" + z.login());
  for (int i = 1; i <= 8; ++i)
    EXPECT_NE(after.find("Subject: Subject " + std::to_string(i) + "\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("Subject: first"), std::string::npos) << after;
}

// A writer that takes no lock appended half a letter, the session listed it, the rest
// followed: after a quit that rewrites the mailbox the whole letter is there.
TEST(ZelkUpdateProgram, TheRestOfAHalfWrittenLetterIsKept) {
  ZelkSandbox z;
  const std::string letter =
      "From erin@example.com Sat Jan  6 14:00:00 2024\nFrom: erin@example.com\nSubject: halves\n\n"
      "The first half of the body,\nand the second half of it.\n\n";
  const size_t cut = letter.find("and the second");
  z.write_mailbox(ZelkSandbox::sample_mailbox(3) + letter.substr(0, cut));
  Session s(z);
  ASSERT_TRUE(s.wait_for("Msg 1 of 4: ")) << s.output();
  append_text(z.spool_path(), letter.substr(cut));
  s.type("d 1\n");
  ASSERT_TRUE(s.wait_for("Msg 2 of 4: ")) << s.output();
  s.type("q\n");
  int status = s.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s.output();
  std::string after = z.read("mail/" + z.login());
  EXPECT_NE(after.find("The first half of the body,\nand the second half of it.\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("Subject: Subject 1\n"), std::string::npos) << after;
}

// Status letters in the file are no deed of this session: an unseen letter that says
// "Status: S" and the sample letter that was saved in an earlier run both stay.
TEST(ZelkUpdateProgram, AStatusHeaderInALetterNeverDeletesIt) {
  ZelkSandbox z;
  std::ifstream in(std::string(SOURCE_DIR) + "/samples/mailbox", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  z.write_mailbox(sample +
                  "From mallory@evil.example Sun Feb  4 10:00:00 1990\nFrom: mallory@evil.example\n"
                  "Subject: Never shown\nStatus: S\n\nGone before you look.\n");
  RunResult r = z.run({"-N", "-i"}, "d 1\nq\n");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string kept = z.read("mail/" + z.login()) + (z.exists("home/mbox") ? z.read("home/mbox") : "");
  EXPECT_NE(kept.find("Subject: Never shown\n"), std::string::npos) << r.out;
  EXPECT_NE(kept.find("Subject: Replied, saved and printed\n"), std::string::npos) << r.out;
}

// An mbox that cannot be written fails the update after the unread letters went back to
// the mailbox: they are what the mailbox holds now, not new mail to load a second time.
TEST(ZelkUpdateProgram, AFailedMboxWriteTakesNoLetterForNewMail) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(3));
  RunResult r = z.run({"-N", "-i"}, "set mbox=/dev/full\nt 1\nq\nunset mbox\nq\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("WARNING: unable to write to mbox: No space left on device\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("New mail"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": saved 2 messages\nsaved 1 message in "), std::string::npos) << r.out;
  const std::string kept = z.read("mail/" + z.login());
  for (const char* subject : {"Subject: Subject 2\n", "Subject: Subject 3\n"})
    EXPECT_EQ(kept.find(subject), kept.rfind(subject)) << kept;
  EXPECT_EQ(kept.find("Subject: Subject 1\n"), std::string::npos) << kept;
  EXPECT_NE(z.read("home/mbox").find("Subject: Subject 1\n"), std::string::npos);
}

}  // namespace

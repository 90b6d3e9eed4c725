// Two trask processes on a simulated line, each with a site of its own: whole calls as
// users run them, from queued files to delivered mail.
#include <poll.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/support/linesim.h"
#include "tests/support/random_data.h"
#include "tests/support/sandbox.h"
#include "tests/support/site_sandbox.h"

namespace {

using testing_support::LineSim;
using testing_support::LineSimOptions;
using testing_support::random_bytes;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::SiteSandbox;

const char kPassword[] = "open sesame";
const char kS3cretHash[] = "$5$Q8v2xLm4$qM3EBWwfo74AKR2N98WA/dbpgHzjt5RTBlrOrhcg6S3";  // of "s3cret"

RunResult run(const SiteSandbox& site, const std::string& prog, std::vector<std::string> args,
              const std::string& input = "", int timeout_s = 120) {
  args.insert(args.begin(), prog);
  return site.run(args, input, timeout_s);
}

// Every file left in the spool, in its directories too (the records of received files).
std::vector<std::string> spool_files(const SiteSandbox& site) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(site.spool())) {
    std::string n = std::filesystem::relative(e.path(), site.spool());
    if (e.is_regular_file() && n != "LOGFILE") names.push_back(n);
  }
  return names;
}

// The caller "alpha" and the called "beta", joined by a simulated line.
class TwoSites : public ::testing::Test {
 protected:
  void Start(LineSimOptions opts = {}, const std::string& beta_password = kPassword,
             const std::string& dialer = "DIR 9600") {
    sim = std::make_unique<LineSim>(opts);
    std::string err;
    ASSERT_TRUE(sim->start(&err)) << err;
    alpha = std::make_unique<SiteSandbox>("alpha", "mailserv=beta\n");
    beta = std::make_unique<SiteSandbox>(
        "beta", "mailserv=alpha\nindevice=" + sim->b_path() + "\ninspeed=9600\ninlogin=Ualpha\ninpasswd=" +
                    beta_password + "\n");
    alpha->write("conf/systems", "# the one system alpha calls\nbeta Any " + sim->a_path() + " " + dialer +
                                     " g \"\" \"\" ogin: Ualpha word: " + std::string("open\\ssesame") + "\n");
    beta->write("conf/systems", "alpha Any COM1 DIR 9600 g\n");
  }

  // Runs the called side in the background and the caller in the foreground.
  void Call(std::vector<std::string> caller_args = {"-s", "beta"}, std::vector<std::string> called_args = {"-r", "0"}) {
    auto called = std::async(std::launch::async, [&] { return run(*beta, TRASK_BIN, called_args); });
    caller = run(*alpha, TRASK_BIN, caller_args, "", caller_timeout);
    callee = called.get();
  }

  std::string Log(const SiteSandbox& s) const { return s.read("spool/LOGFILE"); }

  // What alpha's queue looks like for a job for beta: a data file, an execute file for
  // it, and the work file that sends both (n: three digits).
  void Job(const std::string& n, const std::string& data, const std::string& command) {
    alpha->write("spool/d_beta00." + n, data);
    alpha->write("spool/d_alpha0." + n, "U tester alpha\nF D.alpha0" + n + "\nI D.alpha0" + n + "\nC " + command + "\n");
    alpha->write("spool/c_beta00." + n,
                 "S D.beta00" + n + " D.alpha0" + n + " tester - D.beta00" + n + " 0666 uucp\n" +
                 "S D.alpha0" + n + " X.alpha0" + n + " tester - D.alpha0" + n + " 0666 uucp\n");
  }

  // Both sites take number 500: each one's letter travels under the name of the other's
  // own queued letter (D.alpha0500 and D.beta0500).
  void QueueCrossingLetters() {
    alpha->set_seq(500);
    beta->set_seq(500);
    alpha->write("mail/tester", "");
    beta->write("mail/tester", "");
    ASSERT_EQ(run(*alpha, MDROP_BIN, {"tester@beta"}, "Subject: from alpha\n\nA\n").status, 0);
    ASSERT_EQ(run(*beta, MDROP_BIN, {"tester@alpha"}, "Subject: from beta\n\nB\n").status, 0);
  }
  void ExpectCrossingLettersDelivered() {
    EXPECT_NE(alpha->read("mail/tester").find("Subject: from beta"), std::string::npos) << Log(*alpha);
    EXPECT_NE(beta->read("mail/tester").find("Subject: from alpha"), std::string::npos) << Log(*beta);
    EXPECT_TRUE(spool_files(*alpha).empty()) << spool_files(*alpha).front();
    EXPECT_TRUE(spool_files(*beta).empty()) << spool_files(*beta).front();
  }

  std::unique_ptr<LineSim> sim;
  std::unique_ptr<SiteSandbox> alpha, beta;
  RunResult caller, callee;
  int caller_timeout = 120;
};

TEST_F(TwoSites, FilesQueuedOnBothSidesCrossInOneCall) {
  Start();
  std::string hello = random_bytes(3000, 1);
  std::string report = random_bytes(70001, 2);
  std::string empty;
  alpha->queue("hello.txt", hello, "beta!");
  alpha->queue("empty", empty, "beta!nothing");
  beta->queue("report.txt", report, "alpha!");
  Call();
  EXPECT_EQ(caller.status, 0) << caller.out << Log(*alpha);
  EXPECT_EQ(callee.status, 0) << Log(*beta);
  EXPECT_EQ(beta->read("pub/hello_tx.txt"), hello);
  EXPECT_TRUE(beta->exists("pub/nothing"));
  EXPECT_EQ(beta->read("pub/nothing"), "");
  EXPECT_EQ(alpha->read("pub/report_t.txt"), report);
  EXPECT_TRUE(spool_files(*alpha).empty()) << spool_files(*alpha).front();
  EXPECT_TRUE(spool_files(*beta).empty()) << spool_files(*beta).front();
  // The caller shows its log on the terminal, and never the password.
  EXPECT_NE(caller.out.find("VESK/trask 1.097b"), std::string::npos);
  EXPECT_EQ(caller.out.find("sesame"), std::string::npos);
  EXPECT_EQ(Log(*alpha).find("sesame"), std::string::npos);
  EXPECT_EQ(Log(*beta).find("sesame"), std::string::npos);
  // Output that is no terminal gets no progress line.
  EXPECT_EQ(caller.out.find("kB/s"), std::string::npos);
}

TEST_F(TwoSites, ACallerOnATerminalShowsAProgressLinePerFile) {
  Start();
  alpha->queue("hello.txt", random_bytes(30000, 7), "beta!");
  beta->queue("report.txt", random_bytes(2000, 8), "alpha!");
  // script(1) gives the caller a terminal of its own.
  auto called = std::async(std::launch::async, [&] { return run(*beta, TRASK_BIN, {"-r", "0"}); });
  caller = run(*alpha, "/usr/bin/script", {"-qec", std::string(TRASK_BIN) + " -s beta", "/dev/null"});
  callee = called.get();
  EXPECT_EQ(caller.status, 0) << caller.out;
  EXPECT_NE(caller.out.find("\rD.beta0001 30000/30000 bytes, "), std::string::npos) << caller.out;
  EXPECT_NE(caller.out.find(" left"), std::string::npos) << caller.out;
  // Received files show a line too, with what the sender said of their size.
  EXPECT_NE(caller.out.find("\rD.alpha"), std::string::npos) << caller.out;
  EXPECT_EQ(Log(*alpha).find("kB/s"), std::string::npos);
}

TEST_F(TwoSites, DevicesAndDirectoriesTakeAnyLinuxPath) {
  Start();
  // Device names as udev makes them, and a spool directory deep below the site.
  const std::string by_id = "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0";
  alpha->mkdir("dev/serial/by-id");
  beta->mkdir("dev/serial/by-id");
  ASSERT_EQ(symlink(sim->a_path().c_str(), alpha->path(by_id).c_str()), 0);
  ASSERT_EQ(symlink(sim->b_path().c_str(), beta->path(by_id).c_str()), 0);
  std::string deep = "var/" + std::string(120, 's') + "/" + std::string(120, 'p') + "/spool";
  beta->mkdir(deep);
  beta->write("sys.rc", beta->read("sys.rc") + "indevice=" + beta->path(by_id) + "\nspooldir=" + beta->path(deep) + "\n");
  alpha->write("conf/systems", "beta Any " + alpha->path(by_id) + " DIR 9600 g \"\" \"\" ogin: Ualpha word: open\\ssesame\n");
  std::string hello = random_bytes(3000, 3);
  alpha->queue("hello.txt", hello, "beta!");
  Call();
  EXPECT_EQ(caller.status, 0) << caller.out << Log(*alpha);
  EXPECT_EQ(callee.status, 0) << beta->read(deep + "/LOGFILE");
  EXPECT_EQ(beta->read("pub/hello_tx.txt"), hello);
  EXPECT_TRUE(spool_files(*alpha).empty()) << spool_files(*alpha).front();
}

TEST_F(TwoSites, SitesThatOfferLargePacketsCrossFilesWithAnyNeighbour) {
  // Both sides offer 1024; then only the caller does, to a called site left as it was.
  for (bool both : {true, false}) {
    SCOPED_TRACE(both ? "both offer 1024" : "only the caller");
    Start();
    alpha->write("sys.rc", alpha->read("sys.rc") + "packetsize=1024\n");
    if (both) beta->write("sys.rc", beta->read("sys.rc") + "packetsize=1024\n");
    std::string hello = random_bytes(70001, 5);
    std::string report = random_bytes(3000, 6);
    alpha->queue("hello.txt", hello, "beta!");
    beta->queue("report.txt", report, "alpha!");
    Call();
    EXPECT_EQ(caller.status, 0) << caller.out << Log(*alpha);
    EXPECT_EQ(callee.status, 0) << Log(*beta);
    EXPECT_EQ(beta->read("pub/hello_tx.txt"), hello);
    EXPECT_EQ(alpha->read("pub/report_t.txt"), report);
    EXPECT_TRUE(spool_files(*alpha).empty()) << spool_files(*alpha).front();
    EXPECT_TRUE(spool_files(*beta).empty()) << spool_files(*beta).front();
    EXPECT_NE(Log(*alpha).find(both ? "sending 1024-byte packets" : "sending 64-byte packets"), std::string::npos);
    EXPECT_NE(Log(*beta).find("sending 1024-byte packets"), std::string::npos);
  }
}

TEST_F(TwoSites, MailQueuedByMdropIsDeliveredAndListedByZelk) {
  Start();
  beta->write("mail/tester", "");  // a new mailbox would cost the forwarding check's wait
  RunResult m = run(*alpha, MDROP_BIN, {"tester@beta"},
                    "From: tester@alpha.example.org\nSubject: Across the line\n\nHello beta.\nFrom the other site.\n");
  ASSERT_EQ(m.status, 0) << m.err;
  Call();
  EXPECT_EQ(caller.status, 0) << Log(*alpha);
  EXPECT_EQ(callee.status, 0) << Log(*beta);
  std::string box = beta->read("mail/tester");
  EXPECT_EQ(box.rfind("From uucp ", 0), 0u) << box;
  EXPECT_NE(box.find("\n>From the other site.\n"), std::string::npos) << box;
  RunOptions o;
  o.argv = {ZELK_BIN, "-H", "-f", beta->mail("tester")};
  o.env = beta->env();
  o.env["LOGNAME"] = "tester";
  o.cwd = beta->root();
  RunResult z = testing_support::run_program(o);
  EXPECT_EQ(z.status, 0) << z.err;
  EXPECT_NE(z.out.find("\"Across the line\""), std::string::npos) << z.out;
  EXPECT_TRUE(spool_files(*alpha).empty());
}

TEST_F(TwoSites, LettersCrossWhenTheSitesSequenceNumbersMeet) {
  Start();
  QueueCrossingLetters();
  Call();
  EXPECT_EQ(caller.status, 0) << Log(*alpha);
  EXPECT_EQ(callee.status, 0) << Log(*beta);
  ExpectCrossingLettersDelivered();
}

TEST_F(TwoSites, LetterKeptUnderAnotherNameIsDeliveredWhenItsExecuteFileComesLater) {
  // As above, but the first call breaks after alpha's letter: its execute file, which
  // names the letter by the name it was sent under, only arrives in the next call.
  Start();
  QueueCrossingLetters();
  std::string work = alpha->read("spool/c_beta05.500");
  size_t second = work.find('\n') + 1;
  alpha->write("spool/c_beta05.500", work.substr(0, second));
  Call();
  EXPECT_NE(Log(*beta).find("kept as D.alphaa500"), std::string::npos) << Log(*beta);
  EXPECT_EQ(beta->read("mail/tester"), "");
  alpha->write("spool/c_beta05.500", work.substr(second));
  Call();
  EXPECT_EQ(callee.status, 0) << Log(*beta);
  ExpectCrossingLettersDelivered();
}

TEST_F(TwoSites, ACallerCannotUseWhatAnotherSystemDelivered) {
  Start();
  // gamma, another neighbour of beta, leaves a data file whose execute file is still to come.
  SiteSandbox gamma("gamma", "mailserv=beta\n");
  gamma.write("conf/systems", "beta Any " + sim->a_path() + " DIR 9600 g \"\" \"\" ogin: Ualpha word: open\\ssesame\n");
  beta->write("conf/systems", "alpha Any COM1 DIR 9600 g\ngamma Any COM1 DIR 9600 g\n");
  gamma.write("spool/d_beta00.007", "Subject: for beta's tester\n\nprivate\n");
  gamma.write("spool/c_beta00.007", "S D.beta0007 D.gamma0007 tester - D.beta0007 0666 uucp\n");
  {
    auto called = std::async(std::launch::async, [&] { return run(*beta, TRASK_BIN, {"-r", "0"}); });
    RunResult g = run(gamma, TRASK_BIN, {"-s", "beta"});
    ASSERT_EQ(called.get().status, 0) << Log(*beta);
    ASSERT_EQ(g.status, 0) << g.out;
  }
  ASSERT_TRUE(beta->exists("spool/d_gamma0.007"));
  // alpha then sends an execute file that names gamma's file as its input and output.
  alpha->write("spool/d_alpha0.001", "U tester alpha\nI D.gamma0007\nO D.gamma0007\nC rmail mallory@evil.example\n");
  alpha->write("spool/c_beta00.001", "S D.alpha0001 X.alpha0001 tester - D.alpha0001 0666 uucp\n");
  Call();
  EXPECT_EQ(caller.status, 0) << Log(*alpha);
  EXPECT_EQ(callee.status, 3) << Log(*beta);
  EXPECT_NE(Log(*beta).find("input D.gamma0007 was not delivered by alpha, refused"), std::string::npos) << Log(*beta);
  EXPECT_EQ(beta->read("spool/d_gamma0.007"), "Subject: for beta's tester\n\nprivate\n");
  for (const std::string& f : spool_files(*beta)) EXPECT_EQ(f.find("c_"), std::string::npos) << f;  // nothing queued for mallory
}

TEST_F(TwoSites, NewsIsStoredAndForbiddenCommandsAreRefused) {
  Start();
  beta->write("conf/COMMANDS", "# commands remote systems may run here\n");
  Job("101", "Path: alpha!tester\nNewsgroups: local.test\nSubject: hi\n\nbody\n", "rnews");
  Job("102", "whatever\n", "rm -rf ../../conf; touch /tmp/zelk-pwned");
  Call();
  EXPECT_EQ(caller.status, 0) << Log(*alpha);
  std::vector<std::string> news;
  for (const auto& e : std::filesystem::directory_iterator(beta->path("news"))) news.push_back(e.path());
  ASSERT_EQ(news.size(), 1u);
  EXPECT_NE(beta->read(news[0]).find("Newsgroups: local.test"), std::string::npos);
  EXPECT_TRUE(beta->exists("conf/systems"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/zelk-pwned"));
  EXPECT_NE(Log(*beta).find("rm"), std::string::npos);
  EXPECT_EQ(callee.status, 3) << Log(*beta);
}

TEST_F(TwoSites, LettersForNoOneAreKeptAndReported) {
  Start();
  beta->write("mail/tester", "");
  Job("201", "Subject: nobody\n\nx\n", "rmail");
  Job("202", "Subject: malformed\n\nx\n", "rmail x@ !bob @alpha beta!");
  Job("203", "Subject: fine\n\nx\n", "rmail tester");
  Call();
  EXPECT_EQ(caller.status, 0) << Log(*alpha);
  EXPECT_EQ(callee.status, 3) << Log(*beta);
  std::string log = Log(*beta);
  EXPECT_NE(log.find("mdrop: no recipients, letter not delivered"), std::string::npos) << log;
  for (const char* bad : {"x@", "!bob", "@alpha", "beta!"})
    EXPECT_NE(log.find("mdrop: bad recipient \"" + std::string(bad) + "\" not delivered"), std::string::npos) << bad;
  // The letters stay; nothing went to the relay.
  EXPECT_EQ(beta->read("spool/d_alpha0.201"), "Subject: nobody\n\nx\n");
  EXPECT_EQ(beta->read("spool/d_alpha0.202"), "Subject: malformed\n\nx\n");
  for (const std::string& f : spool_files(*beta)) EXPECT_EQ(f.find("c_"), std::string::npos) << f;
  // The letter delivered names the site it came from.
  std::string box = beta->read("mail/tester");
  EXPECT_NE(box.find("\nReceived: from alpha by beta (VORIV/mdrop 1.097a) with UUCP; "), std::string::npos) << box;
  EXPECT_NE(box.find("Subject: fine"), std::string::npos) << box;
}

TEST_F(TwoSites, LetterForAStrangerIsReportedToTheSendingSite) {
  Start();
  alpha->write("mail/tester", "");
  beta->write("mail/tester", "");
  Job("301", "From: tester@alpha\nSubject: to a stranger\n\nx\n", "rmail nosuchuser tester");
  Call();
  EXPECT_EQ(callee.status, 3) << Log(*beta);
  EXPECT_NE(Log(*beta).find("sendone: no local user \"nosuchuser\", not delivered"), std::string::npos) << Log(*beta);
  EXPECT_NE(beta->read("mail/tester").find("Subject: to a stranger"), std::string::npos);
  EXPECT_FALSE(beta->exists("mail/nosuchuser"));
  // The notice travels back with the next call.
  Call();
  std::string box = alpha->read("mail/tester");
  EXPECT_NE(box.find("\nSubject: Returned mail: user unknown\n"), std::string::npos) << box << Log(*alpha);
  EXPECT_NE(box.find("\n    nosuchuser\n"), std::string::npos) << box;
  EXPECT_NE(box.find("\nSubject: to a stranger\n"), std::string::npos) << box;
}

TEST_F(TwoSites, ShortNamesKeptWithMinusNAreRun) {
  Start();
  beta->write("mail/tester", "");
  // Names that already fit 8.3 (X.al1, D.al2) stay as they are with -n.
  alpha->write("spool/d_beta00.401", "Subject: short names\n\nx\n");
  alpha->write("spool/d_alpha0.401", "U tester alpha\nI D.al2\nC rmail tester\n");
  alpha->write("spool/c_beta00.401",
               "S D.beta00401 D.al2 tester - D.beta00401 0666 uucp\nS D.alpha0401 X.al1 tester - D.alpha0401 0666 uucp\n");
  Call({"-s", "beta"}, {"-r", "0", "-n"});
  EXPECT_EQ(callee.status, 0) << Log(*beta);
  EXPECT_NE(beta->read("mail/tester").find("Subject: short names"), std::string::npos) << Log(*beta);
  EXPECT_TRUE(spool_files(*beta).empty()) << spool_files(*beta).front();
}

TEST_F(TwoSites, CallThroughAHayesModem) {
  LineSimOptions o;
  o.modem = true;
  o.connect = "CONNECT 9600";
  Start(o, kPassword, "HAYES DT5551234");
  std::string hello = random_bytes(500, 3);
  alpha->queue("hello.txt", hello, "beta!");
  Call();
  EXPECT_EQ(caller.status, 0) << caller.out;
  EXPECT_EQ(beta->read("pub/hello_tx.txt"), hello);
  std::string commands = sim->stats().modem_commands;
  EXPECT_NE(commands.find("ATZ"), std::string::npos) << commands;
  EXPECT_NE(commands.find("ATX4DT5551234"), std::string::npos) << commands;
}

TEST_F(TwoSites, NoisyLineStillDeliversEveryFileIntact) {
  LineSimOptions o;
  o.flip = 1e-5;
  o.drop = 5e-4;
  o.garbage = 1e-4;
  o.seed = 7;
  Start(o);
  std::string a = random_bytes(6000, 4), b = random_bytes(5000, 5);
  alpha->queue("a.bin", a, "beta!");
  beta->queue("b.bin", b, "alpha!");
  Call();
  EXPECT_EQ(beta->read("pub/a_bin"), a) << Log(*alpha);
  EXPECT_EQ(alpha->read("pub/b_bin"), b) << Log(*beta);
}

TEST_F(TwoSites, NobodyToCallWithSelectorAny) {
  Start();
  RunResult r = run(*alpha, TRASK_BIN, {"-s", "any"});
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.out.find("\nCould not connect to remote system."), std::string::npos);
}

TEST(TraskStart, NothingRunsOutsideTheSpoolDirectory) {
  // A spool directory that cannot be entered (here a file holds its name).
  SiteSandbox site;
  std::filesystem::remove(site.spool());
  site.write("spool", "not a directory\n");
  site.write("conf/systems", "beta Any /dev/null DIR 9600 g\n");
  RunResult r = run(site, TRASK_BIN, {"-s", "any"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("cannot change to spool directory"), std::string::npos) << r.out;
  EXPECT_FALSE(site.exists("LOGFILE"));
  EXPECT_EQ(site.read("spool"), "not a directory\n");
}

// Plays the caller by hand on the line, to see what the called side answers.
class LineEnd {
 public:
  explicit LineEnd(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
  ~LineEnd() {
    if (fd_ >= 0) ::close(fd_);
  }
  void say(const std::string& s) { ASSERT_EQ(::write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Waits for a text (the safety limit only matters when the called side is broken).
  bool expect(const std::string& want, int limit_ms = 20000) {
    std::string seen;
    while (seen.find(want) == std::string::npos) {
      all_ += seen;
      seen.clear();
      struct pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, limit_ms) <= 0) return false;
      char buf[256];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
      if (seen.find(want) != std::string::npos) break;
    }
    all_ += seen;
    return true;
  }
  // Answers the login prompts, each line ended by `end`.
  void log_in(const std::string& name, const std::string& password, const std::string& end = "\r") {
    say(end);
    ASSERT_TRUE(expect("Login:"));
    say(name + end);
    ASSERT_TRUE(expect("Password:"));
    say(password + end);
  }
  // Everything the called side said.
  const std::string& heard() const { return all_; }

 private:
  int fd_;
  std::string all_;
};

TEST_F(TwoSites, WrongPasswordIsRefusedWithoutAHint) {
  Start();
  auto called = std::async(std::launch::async, [&] { return run(*beta, TRASK_BIN, {"-r", "0"}, "", 60); });
  {
    LineEnd line(sim->a_path());
    struct Try {
      std::string name, password;
    } tries[] = {{"Ualpha", "wrong"}, {"Uother", kPassword}};
    for (const auto& t : tries) line.log_in(t.name, t.password);
    // Refused twice, and the called side asks again exactly as it did the first time.
    line.log_in("Ualpha", kPassword);
    ASSERT_TRUE(line.expect("Shere=beta"));
    // A caller the systems file does not know is turned away in the handshake.
    line.say(std::string("\0\x10Sstranger -Q0\0", 17));
    ASSERT_TRUE(line.expect("OOOOOO"));
    line.say(std::string("\0\x10OOOOOO\0", 9));
  }
  RunResult r = called.get();
  std::string log = Log(*beta);
  EXPECT_EQ(log.find("sesame"), std::string::npos);
  EXPECT_EQ(log.find("wrong"), std::string::npos);
  EXPECT_EQ(r.status, 5) << log;
}

TEST_F(TwoSites, ALoginCallsOnlyAsTheNeighbourItIsBoundTo) {
  Start();
  beta->write("conf/systems", "alpha Any COM1 DIR 9600 g\ngamma Any COM1 DIR 9600 g\n");
  ASSERT_TRUE(platform::write_file(beta->path("conf/logins"),
                                   std::string("Ualpha:") + kS3cretHash + ":alpha\n", nullptr, 0600));
  beta->queue("for-gamma.txt", "gamma's letter\n", "gamma!");
  auto called = std::async(std::launch::async, [&] { return run(*beta, TRASK_BIN, {"-r", "0", "-x", "3"}, "", 60); });
  {
    LineEnd line(sim->a_path());
    // Lines ending in CR LF, as some callers send them.
    line.log_in("Ualpha", "s3cret", "\r\n");
    ASSERT_TRUE(line.expect("Shere=beta"));
    line.say(std::string("\0\x10Sgamma -Q0 \x1b]0;owned\x07\0", 24));
    ASSERT_TRUE(line.expect("OOOOOO"));
    line.say(std::string("\0\x10OOOOOO\0", 9));
    EXPECT_EQ(line.heard().find("ROK"), std::string::npos);
  }
  RunResult r = called.get();
  std::string log = Log(*beta);
  EXPECT_EQ(r.status, 5) << log;
  EXPECT_NE(log.find("(0) login: login=Ualpha\n"), std::string::npos) << log;
  EXPECT_NE(log.find("inlogin lets every caller claim every neighbour"), std::string::npos) << log;
  EXPECT_NE(log.find("-Q0 ^[]0;owned^G"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
  EXPECT_EQ(platform::stat_or_missing(beta->spool("LOGFILE")).mode & 0777, 0600u);
  // gamma's work waits for gamma.
  bool kept = false;
  for (const auto& n : spool_files(*beta)) kept = kept || n.rfind("c_gamma", 0) == 0;
  EXPECT_TRUE(kept);
}

TEST_F(TwoSites, ThirdFailedLoginHangsUp) {
  Start();
  auto called = std::async(std::launch::async, [&] { return run(*beta, TRASK_BIN, {"-r", "0"}, "", 60); });
  {
    LineEnd line(sim->a_path());
    for (const char* guess : {"guess1", "guess2", "guess3"}) line.log_in("Ualpha", guess);
  }
  RunResult r = called.get();
  std::string log = Log(*beta);
  EXPECT_EQ(r.status, 5) << log;
  EXPECT_NE(log.find("(0) login: 3 failed logins, hanging up\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("guess"), std::string::npos) << log;
  EXPECT_EQ(log.find("login="), std::string::npos) << log;
}

}  // namespace

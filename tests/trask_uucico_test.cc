// trask against the distribution's UUCP (the Debian package uucp), run as a black-box
// peer over a pty pair made by socat, in both roles: files and rmail letters both ways.
// Skipped when either is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/child.h"
#include "platform/fs.h"
#include "platform/port_lock.h"
#include "tests/support/random_data.h"
#include "tests/support/sandbox.h"
#include "tests/support/site_sandbox.h"

namespace {

using testing_support::random_bytes;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Sandbox;
using testing_support::SiteSandbox;

// Absolute paths, since SetUp tests each of the five with file_exists and skips the test when one
// is missing.
const char kUucico[] = "/usr/sbin/uucico";
const char kUucp[] = "/usr/bin/uucp";
const char kSocat[] = "/usr/bin/socat";
const char kUux[] = "/usr/bin/uux";
const char kUuxqt[] = "/usr/sbin/uuxqt";

// Blocks until the program ends or its own 90-second limit takes effect, so a test that needs both
// ends of a call at once runs one of them through std::async.
RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::string& cwd) {
  RunOptions o;
  o.argv = argv;
  o.env = env;
  o.cwd = cwd;
  o.timeout = std::chrono::seconds(90);
  return testing_support::run_program(o);
}

// The site "beta" of the other implementation: its own configuration, spool and public
// directory, open to the uucp user it switches to.
class WithUucico : public ::testing::Test {
 protected:
  // The skips come before anything is created. gtest still calls TearDown after a skip, which is
  // why socat starts at -1 and alpha stays null until the end of SetUp.
  void SetUp() override {
    for (const char* p : {kUucico, kUucp, kUux, kUuxqt, kSocat})
      if (!platform::file_exists(p)) GTEST_SKIP() << "skipped: " << p << " is not installed (packages uucp, socat)";
    if (geteuid() != 0) GTEST_SKIP() << "skipped: the uucp peer needs root to run in a sandbox";
    for (const char* d : {"spool", "pub", "lock", "bin", "got"}) uu.mkdir(d);
    // beta's rmail only records what its uuxqt hands it.
    uu.write("bin/rmail", "#!/bin/sh\necho \"$@\" >" + uu.path("got/rcpt") + "\n/bin/cat >" + uu.path("got/letter") + "\n");
    // Every path lies inside the sandbox. uucp, uux, uucico and uuxqt must all be given this file
    // with -I, or they would work on different spools.
    uu.write("config", "nodename beta\nspool " + uu.path("spool") + "\npubdir " + uu.path("pub") + "\nlockdir " +
                           uu.path("lock") + "\nlogfile " + uu.path("Log") + "\nstatfile " + uu.path("Stats") +
                           "\ndebugfile " + uu.path("Debug") + "\nsysfile " + uu.path("sys") + "\nportfile " +
                           uu.path("port") + "\npasswdfile " + uu.path("passwd") + "\n");
    // The login and password that alpha's systems lines must send when trask calls; change them
    // together.
    uu.write("passwd", "Ualpha secret\n");
    uu.write("port", "port tport\ntype direct\ndevice " + uu.path("ptyB") + "\nspeed 9600\n");
    // Used in both directions: called-login ties an incoming Ualpha to this system, while port and
    // chat serve uucico's own calls. In the chat \s stands for a blank, so the word matches
    // alpha's inpasswd. command-path makes uuxqt find the recording rmail, not the installed one.
    uu.write("sys", "system alpha\ncalled-login Ualpha\ntime any\nport tport\n"
                    "chat \"\" \\r ogin: Ualpha word: open\\ssesame\nprotocol g\nprotocol-parameter g packet-size 1024\n"
                    "commands rmail\ncommand-path " + uu.path("bin") + "\n");
    std::string err;
    // Two joined ptys: what is written to one is read from the other. raw and echo=0 keep the
    // terminal layer from altering the binary packets or sending them back.
    socat = platform::spawn_child({kSocat, "pty,raw,echo=0,link=" + uu.path("ptyA"), "pty,raw,echo=0,link=" + uu.path("ptyB")},
                                  uu.path("socat.out"), &err);
    ASSERT_GT(socat, 0) << err;
    // socat makes the links some time after it was started; this waits at most 500 times 10 ms, 5
    // seconds.
    for (int i = 0; i < 500 && !(uu.exists("ptyA") && uu.exists("ptyB")); ++i) usleep(10000);
    ASSERT_TRUE(uu.exists("ptyB"));
    std::error_code ec;
    for (const char* p : {"ptyA", "ptyB"})
      std::filesystem::permissions(std::filesystem::canonical(uu.path(p)), std::filesystem::perms::all, ec);
    // The iterator below does not yield the root itself, and without access to it the uucp user
    // would reach nothing inside.
    std::filesystem::permissions(uu.root(), std::filesystem::perms::all, ec);
    for (const auto& e : std::filesystem::recursive_directory_iterator(uu.root()))
      if (!e.is_symlink()) std::filesystem::permissions(e.path(), std::filesystem::perms::all, ec);
    // Has to follow the loop, which has just set this file to 0777.
    chmod(uu.path("bin/rmail").c_str(), 0755);
    alpha = std::make_unique<SiteSandbox>(
        "alpha", "mailserv=beta\npacketsize=1024\nindevice=" + uu.path("ptyA") +
                     "\ninspeed=9600\ninlogin=Ualpha\ninpasswd=open sesame\n");
    env = alpha->env();
    // The test in which uucico calls looks for trask's lock file in alpha's root, so the two must
    // agree.
    env["TRASK_LOCKDIR"] = alpha->root();
  }
  void TearDown() override {
    if (socat > 0) {
      platform::terminate_child(socat);
      platform::wait_child_usage(socat, nullptr, nullptr, nullptr);
    }
  }

  // Files waiting on both sides: one queued by ketch here, one by uucp there.
  void QueueBothWays() {
    alpha->write("hello.bin", hello);
    ASSERT_EQ(0, run({KETCH_BIN, "hello.bin", "beta!hello.bin"}, env, alpha->root()).status);
    uu.write("tosend.bin", report);
    // Written after SetUp opened up the tree, so it needs its own mode. With -c uucp queues only a
    // reference, and uucico reads this very file during the call.
    chmod(uu.path("tosend.bin").c_str(), 0644);
    RunResult r = run({kUucp, "-I", uu.path("config"), "-r", "-c", uu.path("tosend.bin"), "alpha!~/tosend.bin"},
                      {{"PATH", "/usr/bin:/bin"}}, uu.root());
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
  // Letters waiting on both sides: one queued by mdrop here for the mail server beta to pass
  // on, one queued by uux there for alpha's tester.
  void QueueLettersBothWays() {
    RunOptions o;
    o.argv = {MDROP_BIN, "tester@far.example"};
    o.env = env;
    o.cwd = alpha->root();
    o.input = kToBeta;
    RunResult r = testing_support::run_program(o);
    ASSERT_EQ(0, r.status) << r.err;
    alpha->write("mail/tester", "");
    // -r only queues the job, with no call started; the lone - makes uux take the letter from its
    // standard input.
    o.argv = {kUux, "-I", uu.path("config"), "-r", "-", "alpha!rmail tester"};
    o.env = {{"PATH", "/usr/bin:/bin"}};
    o.cwd = uu.root();
    o.input = kToAlpha;
    r = testing_support::run_program(o);
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
  void ExpectLettersDelivered() {
    // A search, not a comparison, because mail programs add header lines around a letter.
    EXPECT_NE(alpha->read("mail/tester").find(kToAlpha), std::string::npos) << alpha->read("spool/LOGFILE");
    // uucico was told not to start uuxqt itself (-q), so beta runs what came in now.
    RunResult r = run({kUuxqt, "-I", uu.path("config")}, {{"PATH", "/usr/bin:/bin"}}, uu.root());
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(uu.read("got/rcpt"), "tester@far.example\n") << uu.read("Log");
    EXPECT_NE(uu.read("got/letter").find(kToBeta), std::string::npos) << uu.read("got/letter");
  }
  void ExpectCrossed() {
    EXPECT_EQ(uu.read("pub/hello.bin"), hello) << uu.read("Log");
    // The expected name has the dot turned into an underscore, is cut to eight characters and gets
    // the extension again: tosend.bin gives tosend_b and .bin. The name on beta's side stays as
    // sent.
    EXPECT_EQ(alpha->read("pub/tosend_b.bin"), report) << alpha->read("spool/LOGFILE");
    // 1024 in both directions shows that alpha's packetsize and the packet-size in beta's sys file
    // both took effect.
    EXPECT_NE(uu.read("Log").find("sending packet/window 1024/7 receiving 1024/7"), std::string::npos) << uu.read("Log");
  }
  // The called uucico on its end of the line, prompting for the login itself.
  std::vector<std::string> SlaveOnLine() const {
    // exec replaces the shell, so the pid from spawn_child is uucico's own and terminate_child
    // reaches it. The words are put in single quotes as they are, so no path may contain one.
    std::string cmd = "exec";
    for (const std::string& w : Uucico({"-l"})) cmd += " '" + w + "'";
    std::string line = uu.path("ptyB");
    return {"/bin/sh", "-c", cmd + " <'" + line + "' >'" + line + "'"};
  }
  // -D keeps uucico from detaching; otherwise the process waited for would end before the call
  // does, and its status would say nothing about it.
  std::vector<std::string> Uucico(const std::vector<std::string>& args) const {
    std::vector<std::string> v = {kUucico, "-I", uu.path("config"), "-q", "-D"};
    v.insert(v.end(), args.begin(), args.end());
    return v;
  }

  Sandbox uu;
  int socat = -1;
  std::unique_ptr<SiteSandbox> alpha;
  std::map<std::string, std::string> env;
  // At 1024 bytes a packet this takes at least 49 packets, seven full windows of 7, so the
  // protocol's sequence numbers modulo 8 wrap several times.
  std::string hello = random_bytes(50000, 1);
  std::string report = random_bytes(7000, 2);
  static constexpr const char* kToBeta = "From: me\nSubject: to beta\n\nover the line to beta\n";
  static constexpr const char* kToAlpha = "From: you\nSubject: to alpha\n\nover the line to alpha\n";
};

TEST_F(WithUucico, TraskCallsAndBothSendFilesAndLetters) {
  alpha->write("conf/systems", "beta Any " + uu.path("ptyA") + " DIR 9600 g \"\" \"\" ogin: Ualpha word: secret\n");
  QueueBothWays();
  QueueLettersBothWays();
  // The called uucico prompts for the login on the line itself.
  auto called = std::async(std::launch::async, [&] { return run(SlaveOnLine(), {{"PATH", "/usr/bin:/bin"}}, uu.root()); });
  RunResult caller = run({TRASK_BIN, "-s", "beta"}, env, alpha->root());
  RunResult callee = called.get();
  EXPECT_EQ(0, caller.status) << caller.out;
  EXPECT_EQ(0, callee.status) << uu.read("Log");
  ExpectCrossed();
  ExpectLettersDelivered();
}

TEST_F(WithUucico, UucicoCallsAndBothSendFilesAndLetters) {
  // The incoming call arrives on indevice, ptyA; nothing is dialled through COM1 here.
  alpha->write("conf/systems", "beta Any COM1 DIR 9600 g\n");
  QueueBothWays();
  QueueLettersBothWays();
  auto called = std::async(std::launch::async, [&] { return run({TRASK_BIN, "-r", "0"}, env, alpha->root()); });
  // The called trask holds its line before the call comes, as a getty would.
  for (int i = 0; i < 1000 && !alpha->exists(platform::lock_file_name(uu.path("ptyA"))); ++i) usleep(10000);
  // -S calls at once, whatever retry wait is in force.
  RunResult caller = run(Uucico({"-S", "alpha"}), {{"PATH", "/usr/bin:/bin"}}, uu.root());
  RunResult callee = called.get();
  EXPECT_EQ(0, caller.status) << uu.read("Log");
  EXPECT_EQ(0, callee.status) << alpha->read("spool/LOGFILE");
  ExpectCrossed();
  ExpectLettersDelivered();
}

TEST_F(WithUucico, ACallTheOtherSideEndsEarlyLeavesTheFileQueued) {
  alpha->write("conf/systems", "beta Any " + uu.path("ptyA") + " DIR 9600 g \"\" \"\" ogin: Ualpha word: secret\n");
  // 20 MB, so that much is still unsent when the call is cut after the first megabyte.
  std::string big = random_bytes(20 << 20, 3);
  alpha->write("big", big);
  ASSERT_EQ(0, run({KETCH_BIN, "big", "beta!big"}, env, alpha->root()).status);
  std::string err;
  // Spawned, not run, because the test needs the pid to stop it in mid-call.
  int pid = platform::spawn_child(SlaveOnLine(), uu.path("slave.out"), &err);
  ASSERT_GT(pid, 0) << err;
  auto caller = std::async(std::launch::async, [&] { return run({TRASK_BIN, "-s", "beta"}, env, alpha->root()); });
  // Once a megabyte is in, uucico is told to stop; it ends the call its own way.
  bool under_way = false;
  // Polls for up to 6000 times 5 ms, 30 seconds plus scanning, for the temporary file in which
  // uucico collects incoming data.
  for (int i = 0; i < 6000 && !under_way; ++i) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(uu.path("spool"), ec))
      if (e.is_regular_file() && e.path().string().find(".Temp") != std::string::npos && e.file_size() > (1 << 20))
        under_way = true;
    usleep(5000);
  }
  // Not an ASSERT: returning here would leave uucico running, and the future's destructor would
  // wait for the caller.
  EXPECT_TRUE(under_way) << uu.read("Log");
  platform::terminate_child(pid);
  platform::wait_child_usage(pid, nullptr, nullptr, nullptr);
  RunResult r = caller.get();
  EXPECT_NE(r.out.find("Send failed"), std::string::npos) << r.out;
  // The part received must not show up under its final name.
  EXPECT_FALSE(uu.exists("pub/big"));
  int queued = 0;
  for (const auto& e : std::filesystem::directory_iterator(alpha->spool())) {
    std::string n = e.path().filename();
    // Each match adds one: the command file c_beta and the data file d_beta at its full size make
    // 2. A truncated data file would leave 1.
    queued += n.rfind("c_beta", 0) == 0 || (n.rfind("d_beta", 0) == 0 && e.file_size() == big.size());
  }
  EXPECT_EQ(2, queued);
}

}  // namespace

// Calls over lines that are no serial port: TCP on the loopback address, with the
// called trask started per connection the way inetd or systemd start it, and a program
// whose standard input and output are the line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/random_data.h"
#include "tests/support/sandbox.h"
#include "tests/support/site_sandbox.h"
#include "tests/support/tcp_listener.h"

namespace {

using testing_support::random_bytes;
using testing_support::RunResult;
using testing_support::SiteSandbox;
using testing_support::TcpListener;

const char kScript[] = "\"\" \"\" ogin: Ualpha word: open\\ssesame";

RunResult run(const SiteSandbox& site, std::vector<std::string> args) {
  args.insert(args.begin(), TRASK_BIN);
  return site.run(args);
}

// The names in a directory that begin with `prefix`, with their sizes.
std::vector<std::pair<std::string, uintmax_t>> files_in(const std::string& dir, const std::string& prefix = "") {
  std::vector<std::pair<std::string, uintmax_t>> v;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string n = e.path().filename();
    if (n.rfind(prefix, 0) == 0 && e.is_regular_file()) v.push_back({n, e.file_size()});
  }
  return v;
}

class StreamLines : public ::testing::Test {
 protected:
  void SetUp() override {
    beta.write("conf/systems", "alpha Any COM1 DIR 9600 g\n");
  }
  void QueueBothWays() {
    alpha.queue("hello.txt", hello, "beta!");
    beta.queue("report.txt", report, "alpha!");
  }
  void ExpectCrossed(const RunResult& caller, int callee_status) {
    EXPECT_EQ(caller.status, 0) << caller.out << alpha.read("spool/LOGFILE");
    EXPECT_EQ(callee_status, 0) << beta.read("spool/LOGFILE");
    EXPECT_EQ(beta.read("pub/hello_tx.txt"), hello);
    EXPECT_EQ(alpha.read("pub/report_t.txt"), report);
  }
  std::vector<std::string> CalledArgv() const { return {TRASK_BIN, "-r", "0", "-l", "-"}; }

  SiteSandbox alpha{"alpha", "mailserv=beta\n"};
  SiteSandbox beta{"beta", "mailserv=alpha\ninlogin=Ualpha\ninpasswd=open sesame\npacketsize=1024\n"};
  std::string hello = random_bytes(100000, 1);
  std::string report = random_bytes(5000, 2);
};

TEST_F(StreamLines, CallOverTcpToATraskStartedPerConnection) {
  TcpListener listener;
  ASSERT_TRUE(listener.ok());
  alpha.write("conf/systems", "beta Any 127.0.0.1 TCP " + std::to_string(listener.port()) + " g " + kScript + "\n");
  QueueBothWays();
  auto called = std::async(std::launch::async, [&] { return listener.serve_one(CalledArgv(), beta.env(), beta.root(), 60); });
  RunResult caller = run(alpha, {"-s", "beta"});
  ExpectCrossed(caller, called.get());
  // Nothing of a modem goes over a TCP line.
  EXPECT_EQ(alpha.read("spool/LOGFILE").find("hayes"), std::string::npos);
}

TEST_F(StreamLines, TheStreamProtocolIsUsedWhereBothSidesListIt) {
  struct Case {
    const char* protocols;  // of the caller's systems line
    const char* used;
  };
  // A caller that lists only g (as every site before) gets g; one that prefers t gets it.
  for (Case c : {Case{"g", "protocol g"}, {"tg", "protocol t"}}) {
    SCOPED_TRACE(c.protocols);
    SiteSandbox a{"alpha", "mailserv=beta\n"}, b{"beta", "mailserv=alpha\ninlogin=Ualpha\ninpasswd=open sesame\n"};
    b.write("conf/systems", "alpha Any COM1 DIR 9600 g\n");
    TcpListener listener;
    ASSERT_TRUE(listener.ok());
    a.write("conf/systems", "beta Any 127.0.0.1 TCP " + std::to_string(listener.port()) + " " + c.protocols + " " +
                                kScript + "\n");
    a.queue("hello.txt", hello, "beta!");
    b.queue("report.txt", report, "alpha!");
    auto called = std::async(std::launch::async, [&] { return listener.serve_one(CalledArgv(), b.env(), b.root(), 60); });
    RunResult caller = run(a, {"-s", "beta", "-x", "2"});
    EXPECT_EQ(0, called.get()) << b.read("spool/LOGFILE");
    EXPECT_EQ(0, caller.status) << caller.out;
    EXPECT_NE(caller.out.find(c.used), std::string::npos) << caller.out;
    EXPECT_EQ(b.read("pub/hello_tx.txt"), hello);
    EXPECT_EQ(a.read("pub/report_t.txt"), report);
  }
}

TEST_F(StreamLines, CallThroughAProgramStartedFromItsWords) {
  // The program is the called trask itself, given beta's site through env.
  alpha.write("conf/systems", "beta Any /usr/bin/env PIPE VESKSYSRC=" + beta.sysrc() + "," + TRASK_BIN +
                                  ",-r,0,-l,- g " + kScript + "\n");
  QueueBothWays();
  RunResult caller = run(alpha, {"-s", "beta"});
  ExpectCrossed(caller, 0);
}

TEST_F(StreamLines, ARemoteCommandMayWriteOutputWhenTheLineIsStandardOutput) {
  // The called trask's standard output is the line, over by the time commands run.
  alpha.write("conf/systems", "beta Any /usr/bin/env PIPE VESKSYSRC=" + beta.sysrc() + "," + TRASK_BIN +
                                  ",-r,0,-l,- g " + kScript + "\n");
  std::string prog = beta.write("bin/chatty", "#!/bin/sh\necho \"said $1\" || exit 5\ncat > \"$0.in\"\n");
  std::filesystem::permissions(prog, std::filesystem::perms::owner_all);
  beta.write("conf/COMMANDS", prog + "\n");
  alpha.write("spool/d_beta00.007", "input\n");
  alpha.write("spool/d_alpha0.007", "U tester alpha\nI D.alpha0007\nC " + prog + " hello\n");
  alpha.write("spool/c_beta00.007",
              "S D.beta0007 D.alpha0007 tester - D.beta0007 0666 uucp\n"
              "S D.alpha0007 X.alpha0007 tester - D.alpha0007 0666 uucp\n");
  RunResult caller = run(alpha, {"-s", "beta"});
  EXPECT_EQ(caller.status, 0) << caller.out;
  EXPECT_EQ(beta.read("bin/chatty.in"), "input\n") << beta.read("spool/LOGFILE");
  EXPECT_EQ(beta.read("spool/LOGFILE").find("execution failure"), std::string::npos) << beta.read("spool/LOGFILE");
  EXPECT_TRUE(files_in(beta.spool(), "x_").empty());
}

TEST_F(StreamLines, ConnectionsThatCannotBeMadeAreReportedAndKeepTheQueue) {
  int port = 0;
  {
    TcpListener gone;  // a port nobody listens on once it is closed
    port = gone.port();
  }
  struct Case {
    const char* name;
    std::string line;
    const char* logged;
  };
  std::vector<Case> cases = {
      {"refused", "127.0.0.1 TCP " + std::to_string(port), "cannot connect to 127.0.0.1:"},
      {"unknown host", "no-such-host.invalid TCP -", "cannot connect to no-such-host.invalid:540"},
      {"program missing", "/nonexistent/ssh PIPE -T,beta", "cannot start /nonexistent/ssh: No such file"},
      {"program that ends at once", "/bin/true PIPE -", "LOGIN FAILED"},
  };
  alpha.queue("hello.txt", hello, "beta!");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alpha.write("conf/systems", "beta Any " + c.line + " g " + kScript + "\n");
    RunResult caller = run(alpha, {"-s", "beta", "-x", "1"});
    EXPECT_EQ(caller.status, 5) << caller.out;
    EXPECT_NE(caller.out.find(c.logged), std::string::npos) << caller.out;
  }
  // The queued file is still there for the next call.
  EXPECT_EQ(alpha.read("spool/LOGFILE").find("Sending"), std::string::npos);
}

TEST_F(StreamLines, ALineLostInTheMiddleOfAFileLeavesItQueued) {
  std::string big = random_bytes(30 << 20, 3);
  alpha.queue("big", big, "beta!");
  TcpListener listener;
  ASSERT_TRUE(listener.ok());
  std::string tcp = "beta Any 127.0.0.1 TCP " + std::to_string(listener.port()) + " g " + kScript + "\n";

  // The called trask is killed once the file is under way: its connection is reset.
  alpha.write("conf/systems", tcp);
  auto caller = std::async(std::launch::async, [&] { return run(alpha, {"-s", "beta"}); });
  int pid = listener.start_one(CalledArgv(), beta.env(), beta.root(), 60);
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 6000; ++i) {
    auto part = files_in(beta.path("pub"), "tm_");
    if (!part.empty() && part[0].second > (1 << 20)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  RunResult reset = caller.get();
  EXPECT_NE(reset.out.find("Send failed"), std::string::npos) << reset.out;

  // A program on a PIPE line takes the request, lets a window of 1024-byte packets come
  // and ends without a word.
  std::string script = beta.write("stop.script",
                                  "expect \\r\nsay login:\nexpect Ualpha\nsay Password:\nexpect sesame\n"
                                  "message Shere=beta\nexpect Salpha\nmessage ROK\nmessage Pg\nexpect Ug\n"
                                  "ginit\nreply S\ncommand SY\nsleep 2\n");
  alpha.write("conf/systems",
              "beta Any " BUILD_DIR "/hostile_peer PIPE -," + script + ",--packetsize,1024 g " + kScript + "\n");
  RunResult stopped = run(alpha, {"-s", "beta"});
  EXPECT_NE(stopped.out.find("sending 1024-byte packets"), std::string::npos) << stopped.out;
  EXPECT_NE(stopped.out.find("Line hung up"), std::string::npos) << stopped.out;

  for (const RunResult* r : {&reset, &stopped}) EXPECT_NE(r->out.find("Sending D.beta"), std::string::npos);
  EXPECT_FALSE(beta.exists("pub/big"));
  EXPECT_EQ(1u, files_in(alpha.spool(), "c_beta").size());
  ASSERT_EQ(1u, files_in(alpha.spool(), "d_beta").size());
  EXPECT_EQ(big.size(), files_in(alpha.spool(), "d_beta")[0].second);

  // The next call that gets through delivers the whole file.
  alpha.write("conf/systems", tcp);
  auto called = std::async(std::launch::async, [&] { return listener.serve_one(CalledArgv(), beta.env(), beta.root(), 60); });
  RunResult again = run(alpha, {"-s", "beta"});
  EXPECT_EQ(0, called.get()) << beta.read("spool/LOGFILE");
  EXPECT_EQ(0, again.status) << again.out;
  EXPECT_TRUE(beta.read("pub/big") == big);
  EXPECT_TRUE(files_in(alpha.spool(), "c_beta").empty());
}

}  // namespace

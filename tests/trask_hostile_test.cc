// The called trask against a remote that logs in properly and then misbehaves, played by
// the scripted tool hostile_peer on a simulated line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "tests/support/linesim.h"
#include "tests/support/sandbox.h"
#include "tests/support/site_sandbox.h"

namespace {

using testing_support::LineSim;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::SiteSandbox;

// Everything up to a running g protocol, as an honest caller does it.
const char kLogIn[] =
    "say \\r\n"
    "expect Login:\n"
    "say Ualpha\\r\n"
    "expect Password:\n"
    "say open sesame\\r\n"
    "expect Shere=beta\n"
    "message Salpha -Q0\n"
    "expect ROK\n"
    "expect Pg\n"
    "message Ug\n"
    "ginit\n";
// What the called side waits for after it hung up the protocol.
const char kHangUp[] = "message OOOOOO\n";

class HostileCaller : public ::testing::Test {
 protected:
  // Runs the called trask of a site with the `limits` lines against the script.
  void Call(const std::string& limits, const std::string& script,
            const std::function<void(const SiteSandbox&)>& prepare = nullptr) {
    LineSim sim({});
    std::string err;
    ASSERT_TRUE(sim.start(&err)) << err;
    beta = std::make_unique<SiteSandbox>(
        "beta", "mailserv=alpha\nindevice=" + sim.b_path() + "\ninspeed=9600\ninlogin=Ualpha\ninpasswd=open sesame\n" +
                    limits);
    beta->write("conf/systems", "alpha Any COM1 DIR 9600 g\n");
    if (prepare) prepare(*beta);
    std::string script_path = beta->write("script", std::string(kLogIn) + script + kHangUp);
    auto called = std::async(std::launch::async, [&] {
      RunOptions o;
      o.argv = {TRASK_BIN, "-r", "0"};
      o.env = beta->env();
      o.cwd = beta->root();
      return testing_support::run_program(o);
    });
    RunOptions o;
    o.argv = {BUILD_DIR "/hostile_peer", sim.a_path(), script_path};
    o.env = beta->env();
    o.cwd = beta->root();
    peer = testing_support::run_program(o);
    callee = called.get();
    log = beta->read("spool/LOGFILE");
  }

  std::vector<std::string> spool_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(beta->spool())) {
      std::string n = e.path().filename();
      if (n != "LOGFILE") names.push_back(n);
    }
    return names;
  }

  std::unique_ptr<SiteSandbox> beta;
  RunResult peer, callee;
  std::string log;
};

TEST_F(HostileCaller, AcknowledgementsOfNothingDoNotHoldTheLine) {
  // An RR every second: never silent, never any progress. Only the call's limit ends it
  // this soon (the 60 idle seconds are the protocol's unit tests' business).
  Call("maxcalltime=3\n", "rr 1 30\n");
  EXPECT_NE(peer.out.find("rr: closed by the remote after"), std::string::npos) << peer.out << log;
  EXPECT_NE(log.find("Call time limit of 3 seconds reached"), std::string::npos) << log;
  EXPECT_EQ(callee.status, 0) << log;
}

TEST_F(HostileCaller, FilesThatWouldFillTheDiskAreRefusedOrStopped) {
  struct Case {
    const char* name;
    std::string limits;
    std::string script;
    std::string peer_says;  // in the peer's report
    std::string logged;
  };
  const Case cases[] = {
      {"no room left at all", "minfree=1000000000000\n",
       "command S D.alpha0001 D.beta0001 tester - D.alpha0001 0666\nreply SN6\ncommand H\nreply HY\nclose\n",
       "reply: SN6", "rfile: D.alpha0001 refused, no room for it"},
      {"announced size over the largest", "maxfilesize=1\n",
       "command S D.alpha0002 D.beta0002 tester - D.alpha0002 0666 uucp 5000\nreply SN7\ncommand H\nreply HY\nclose\n",
       "reply: SN7", "rfile: D.alpha0002 refused, no room for it"},
      {"endless file", "maxfilesize=1\n",
       "command S D.alpha0003 D.beta0003 tester - D.alpha0003 0666\nreply SY\ndata 100000000\n",
       "data: closed by the remote after", "Receiving D.beta0003 stopped after 1088 bytes, no room for it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call(c.limits, c.script);
    EXPECT_EQ(peer.status, 0) << peer.out << log;
    EXPECT_NE(peer.out.find(c.peer_says), std::string::npos) << peer.out << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_TRUE(spool_files().empty()) << spool_files().front();
    EXPECT_EQ(callee.status, 0) << log;
  }
}

TEST_F(HostileCaller, APeerThatStopsInTheMiddleOfAWindowLeavesNoFile) {
  // Three of a window's 1024-byte packets, then silence; the call's limit ends the wait.
  Call("maxcalltime=3\npacketsize=1024\n",
       "command S D.alpha0005 D.beta0005 tester - D.alpha0005 0666\nreply SY\ndata 3000\nsleep 6\n");
  EXPECT_NE(log.find("Receiving \"D.alpha0005\""), std::string::npos) << log;
  EXPECT_NE(log.find("Call time limit of 3 seconds reached"), std::string::npos) << log;
  EXPECT_TRUE(spool_files().empty()) << spool_files().front();
  EXPECT_TRUE(std::filesystem::is_empty(beta->path("pub")));
}

TEST_F(HostileCaller, OrphansOfEarlierCallsGoAfterTheCall) {
  // A data file whose execute file never came and an execute file whose data never came,
  // both left eight days ago; and a young orphan, whose partner may still come.
  Call("", "command H\nreply HY\nclose\n", [](const SiteSandbox& site) {
    int64_t old = platform::clock().now() - 8 * 24 * 60 * 60;
    for (const char* name : {"spool/d_alpha0.017", "spool/x_alpha0.018"}) {
      std::string p = site.write(name, std::string(name).find("x_") != std::string::npos
                                           ? "U tester alpha\nI D.alpha0018\nC rmail bob\n"
                                           : "a letter\n");
      platform::set_times(p, old, old, nullptr);
    }
    site.write("spool/d_alpha0.019", "arrived an hour ago\n");
  });
  EXPECT_EQ(spool_files(), std::vector<std::string>{"d_alpha0.019"}) << log;
  EXPECT_NE(log.find("removed d_alpha0.017 after 7 days: no work or execute file names it"), std::string::npos) << log;
  // An execute file no call delivered is refused before the clean-up could look at it.
  EXPECT_NE(log.find("x_alpha0.018 was not received from any system, refused"), std::string::npos) << log;
}

}  // namespace

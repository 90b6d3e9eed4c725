// Another program holds a mailbox's dot lock: neither mdrop nor zelk writes it until
// the lock is given up, and then both do.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/dot_lock.h"
#include "platform/fs.h"
#include "tests/support/sandbox.h"
#include "tests/support/site_sandbox.h"
#include "tests/support/zelk_sandbox.h"

using testing_support::RunResult;
using testing_support::SiteSandbox;
using testing_support::ZelkPty;
using testing_support::ZelkSandbox;

namespace {

// Waits for something the program under test does; the limit is only for a hung program.
bool eventually(const std::function<bool()>& seen) {
  for (int i = 0; i < 2000; ++i) {
    if (seen()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Whether the process is pausing between two attempts at a lock (the only place where
// these programs sleep).
bool sleeping(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long nr = -1;
  in >> nr;
  return nr == SYS_nanosleep || nr == SYS_clock_nanosleep;
}

TEST(MailboxDotLock, MdropWaitsForTheLockHeldElsewhere) {
  SiteSandbox site;
  const std::string box = site.write("mail/tester", "");
  platform::DotLock held;  // this test process is the other program
  ASSERT_TRUE(held.try_take(box, nullptr));
  RunResult r;
  std::thread run([&] { r = site.run({MDROP_BIN, "-x", "3", "tester"}, "Subject: s\n\nwaited\n"); });
  const bool waited = eventually([&] { return site.read(site.spool("LOGFILE")).find("Mailer busy") != std::string::npos; });
  EXPECT_TRUE(waited);
  EXPECT_EQ("", site.read(site.mail("tester")));
  held.release();
  run.join();
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, site.read(site.mail("tester")).find("\n\nwaited\n"));
  EXPECT_FALSE(site.exists("mail/tester.lock"));
}

TEST(MailboxDotLock, ZelksUpdateWaitsForTheLockHeldElsewhere) {
  ZelkSandbox z;
  const std::string before = ZelkSandbox::sample_mailbox(2);
  const std::string box = z.write_mailbox(before);
  ZelkPty p(z, {"-N"});
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p.wait_raw());
  p.send("d 1\r");
  ASSERT_TRUE(p.wait_raw());
  platform::DotLock held;
  ASSERT_TRUE(held.try_take(box, nullptr));
  p.send("q\r");
  EXPECT_TRUE(eventually([&] { return sleeping(p.pid()); })) << p.transcript();
  EXPECT_EQ(before, z.read("mail/" + z.login()));
  held.release();
  EXPECT_EQ(0, p.wait_exit()) << p.transcript();
  const std::string after = z.read("mail/" + z.login());
  EXPECT_EQ(std::string::npos, after.find("Subject: Subject 1\n")) << after;
  EXPECT_NE(std::string::npos, after.find("Subject: Subject 2\n")) << after;
  EXPECT_FALSE(z.exists("mail/" + z.login() + ".lock"));
}

}  // namespace

/*
 * Lays out a site on disk and runs programs against it. The constructor writes sys.rc, makes the
 * directories which that file names and seeds the sequence file, so env() and use_here() need only
 * point VESKSYSRC at sys.rc. queue() goes through run(), which works in root().
 */
#include "tests/support/site_sandbox.h"

#include <gtest/gtest.h>

#include "platform/env.h"

namespace testing_support {

SiteSandbox::SiteSandbox(const std::string& nodename, const std::string& extra) {
  std::string text =
      "mailbox=tester\n"
      "name=Test User\n"
      "home=" + path("home") + "\n"
      "maildir=" + path("mail") + "\n"
      "newsdir=" + path("news") + "\n"
      "confdir=" + path("conf") + "\n"
      "spooldir=" + path("spool") + "\n"
      "pubdir=" + path("pub") + "\n"
      "tempdir=" + path("tmp") + "\n"
      "domain=example.org\n"
      "nodename=" + nodename + "\n"
      "mailserv=relay\n"
      "tzoffset=0000\n" + extra;
  write("sys.rc", text);
  for (const char* d : {"home", "mail", "news", "conf", "spool", "pub", "tmp"}) mkdir(d);
  set_seq(1);
}

std::map<std::string, std::string> SiteSandbox::env() const {
  return {{"VESKSYSRC", sysrc()}, {"PATH", "/usr/bin:/bin"}, {"HOME", path("home")}};
}

void SiteSandbox::use_here() const {
  platform::set_env("VESKSYSRC", sysrc());
  platform::unset_env("VESKUSRRC");
}

void SiteSandbox::set_seq(long next) const { write("conf/SEQF", std::to_string(next) + "\n"); }

RunResult SiteSandbox::run(const std::vector<std::string>& argv, const std::string& input, int timeout_s) const {
  RunOptions o;
  o.argv = argv;
  o.env = env();
  o.input = input;
  o.cwd = root();
  o.timeout = std::chrono::seconds(timeout_s);
  return run_program(o);
}

void SiteSandbox::queue(const std::string& name, const std::string& content, const std::string& dest) const {
  write(name, content);
  // The relative name works because run() starts the program in root(), the directory write()
  // resolves against.
  RunResult r = run({KETCH_BIN, name, dest});
  // A fatal assertion returns from queue() only, so the calling test goes on unless it checks
  // HasFatalFailure().
  ASSERT_EQ(r.status, 0) << r.err;
}

}  // namespace testing_support

#ifndef TESTS_SUPPORT_SITE_SANDBOX_H_
#define TESTS_SUPPORT_SITE_SANDBOX_H_

#include <map>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

/// A complete transfer-side site inside a sandbox: system configuration file, spool,
/// configuration, mail, news, public and temporary directories, for tests of trask,
/// mdrop and ketch and of the site library.
namespace testing_support {

class SiteSandbox : public Sandbox {
 public:
  /// `extra` lines are appended to the system file (later lines override earlier ones).
  explicit SiteSandbox(const std::string& nodename = "here", const std::string& extra = "");

  std::string sysrc() const { return path("sys.rc"); }
  std::string spool(const std::string& rel = "") const { return rel.empty() ? path("spool") : path("spool/" + rel); }
  std::string mail(const std::string& rel = "") const { return rel.empty() ? path("mail") : path("mail/" + rel); }
  /// The environment a program of the suite needs to find this site.
  std::map<std::string, std::string> env() const;
  /// Points this process at the site (VESKSYSRC set, VESKUSRRC unset).
  void use_here() const;
  /// Writes SEQF so that the next run takes `next`.
  void set_seq(long next) const;
  /// Runs argv (argv[0] a path) in the site's directory with its environment.
  RunResult run(const std::vector<std::string>& argv, const std::string& input = "", int timeout_s = 120) const;
  /// Writes `content` as the site's file `name` and queues it for `dest` with ketch.
  void queue(const std::string& name, const std::string& content, const std::string& dest) const;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_SITE_SANDBOX_H_

/*
 * Runs the login lookup and the start-up report against a sandboxed site with real configuration
 * and logins files. Load must come first in a test, since it creates the site that WriteLogins
 * writes into; Opens then reduces a lookup to one short string for comparison.
 */
#include "sitecfg/logins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "sitecfg/password_hash.h"
#include "sitecfg/site_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/site_sandbox.h"

namespace sitecfg {
namespace {

using testing_support::LogCapture;

class LoginsTest : public ::testing::Test {
 protected:
  // Can be called again within a test: the old sandbox is replaced, and load_site_config clears
  // every parameter before it reads, so no value carries over.
  void Load(const std::string& extra) {
    site = std::make_unique<testing_support::SiteSandbox>("here", extra);
    site->use_here();
    ASSERT_EQ(load_site_config(), 1);
  }
  void WriteLogins(const std::string& text, mode_t mode = 0600) {
    ASSERT_TRUE(platform::write_file(site->path("conf/logins"), text, nullptr, mode));
    // Sets the exact bits once more after writing, because the mode cases depend on them whatever
    // umask is in force.
    ASSERT_TRUE(platform::set_mode(site->path("conf/logins"), mode, nullptr));
  }
  // What a login opens: its systems joined by ",", "*" for every system, "-" for nothing.
  std::string Opens(const std::string& name, const std::string& password) {
    std::optional<CallerLogin> l = find_caller_login(name, password);
    if (!l) return "-";
    if (l->every_system) return "*";
    std::string out;
    for (const auto& s : l->systems) out += (out.empty() ? "" : ",") + s;
    return out;
  }
  std::unique_ptr<testing_support::SiteSandbox> site;
};

TEST_F(LoginsTest, EachLoginOpensTheSystemsOfItsLine) {
  Load("inlogin=Ushared\ninpasswd=" + sha256_crypt("shared pw", "$5$saltsh") + "\n");
  LogCapture log;
  WriteLogins("# neighbours\n"
              "Unorth:" + sha256_crypt("north pw", "$5$saltno") + ":gatewaynorth\n"
              "Ugroup:" + sha256_crypt("group pw", "$5$saltgr") + ":relaysite,,abc\r\n"
              "a line without fields\n"
              "Uclear:group pw:abc\n"
              "Unone:" + sha256_crypt("none pw", "$5$saltnn") + ":\n"
              "Unorth:" + sha256_crypt("other pw", "$5$saltot") + ":othersys");
  struct Case {
    const char *name, *password, *opens;
  } cases[] = {
      {"Unorth", "north pw", "gatewaynorth"}, {"Unorth", "other pw", "othersys"},
      {"Ugroup", "group pw", "relaysite,abc"}, {"Unorth", "group pw", "-"},
      {"Unorth", "", "-"},                     {"Uclear", "group pw", "-"},
      {"Unone", "none pw", "-"},               {"Ushared", "shared pw", "*"},
      {"Ushared", "north pw", "-"},            {"Nobody", "north pw", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(Opens(c.name, c.password), c.opens) << c.name << " " << c.password;
  for (int line : {4, 5, 6})
    EXPECT_TRUE(log.has("logins: line " + std::to_string(line) + " is no \"login:hash:system,...\" line; ignored"))
        << log.text();
  EXPECT_EQ(log.text().find("pw"), std::string::npos) << log.text();
}

TEST_F(LoginsTest, StartUpSaysWhatToMend) {
  struct Case {
    std::string config;
    mode_t mode;  // of the logins file; 0: none
    std::vector<std::string> said;
  } cases[] = {
      {"", 0, {}},
      {"", 0600, {}},
      {"", 0640, {"logins can be read or written by others: none of its logins is accepted"}},
      {"", 0602, {"logins can be read or written by others"}},
      {"inlogin=Ux\ninpasswd=" + sha256_crypt("pw", "$5$saltx") + "\n", 0600,
       {"inlogin lets every caller claim every neighbour and take its work; give each neighbour a login of its "
        "own in "}},
      {"inlogin=Ux\ninpasswd=cleartext\n", 0, {"inlogin lets every caller", "inpasswd is kept in clear; store its $5$ hash instead"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config + std::to_string(c.mode));
    Load(c.config);
    std::string line = "Unorth:" + sha256_crypt("north pw", "$5$saltno") + ":gatewaynorth\n";
    if (c.mode) WriteLogins(line, c.mode);
    // Made after Load, so that the text compared below is that of the report.
    LogCapture log;
    report_caller_logins();
    for (const auto& s : c.said) EXPECT_TRUE(log.has(s)) << log.text();
    if (c.said.empty()) {
      EXPECT_EQ(log.text(), "");
    }
    EXPECT_EQ(log.text().find("cleartext"), std::string::npos);
    // A file others can reach opens nothing, whatever it holds.
    if (c.mode) {
      // The line and password are good in every case, so the mode alone decides: 0640 and 0602
      // each leave a bit under 066 and open nothing.
      EXPECT_EQ(Opens("Unorth", "north pw"), c.mode == 0600 ? "gatewaynorth" : "-");
    }
  }
}

}  // namespace
}  // namespace sitecfg

/*
 * Feeds small configuration texts to the loader and compares what comes back through the parameter
 * lookups, the zone offset and the captured log. The fixture hands files over as the programs
 * receive them, by path in two environment variables, so a typical test writes text, loads it and
 * looks values up. The parameter table and zone_offset belong to the whole process, so what a load
 * stores outlives the test that ran it. The tests at the end need no configuration file: they set
 * the zone directly or check the log's level filter, cutting, echo and fatal exit.
 */
#include "sitecfg/site_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/env.h"
#include "platform/fs.h"
#include "sitecfg/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"

using testing_support::LogCapture;
using testing_support::Sandbox;

namespace sitecfg {
namespace {

// Enough on its own for load_site_config to return 1. Tests append lines to it, and since the last
// setting of a keyword wins, an appended spooldir or tzoffset replaces the one here. The final
// newline matters: without it the appended text would run on into the tzoffset value.
const char kAllRequired[] =
    "mailbox=alice\nname=Alice\nhome=/h\nmaildir=/m\nnewsdir=/n\nconfdir=/c\nspooldir=/s\n"
    "pubdir=/p\ntempdir=/t\ndomain=d.org\nnodename=here\nmailserv=relay\ntzoffset=-0500\n";

class SiteConfigTest : public ::testing::Test {
 protected:
  // Clears both variables first, so that files named in the environment of whoever runs the tests
  // are not read.
  void SetUp() override {
    platform::unset_env("VESKSYSRC");
    platform::unset_env("VESKUSRRC");
  }
  void TearDown() override {
    platform::unset_env("VESKSYSRC");
    platform::unset_env("VESKUSRRC");
  }
  // Without `user` the variable VESKUSRRC is left as it stands, not cleared: after a call with a
  // user file, a later call without one in the same test still reads that file.
  int load(const std::string& sys, const std::string* user = nullptr) {
    platform::set_env("VESKSYSRC", box.write("sys.rc", sys));
    if (user) platform::set_env("VESKUSRRC", box.write("usr.rc", *user));
    return load_site_config();
  }
  Sandbox box;
};

TEST_F(SiteConfigTest, LoadsEveryRequiredParameterAndTheZone) {
  LogCapture log;
  EXPECT_EQ(1, load(kAllRequired));
  EXPECT_EQ("alice", site_string("mailbox"));
  EXPECT_EQ("/s", site_string("spooldir"));
  // The sign covers the whole figure: -0500 is -(5 * 60 + 0) = -300 minutes.
  EXPECT_EQ(-300, zone_offset);
  // The zone text is consumed by the computation.
  EXPECT_EQ(nullptr, site_value("tzoffset"));
  EXPECT_EQ("", log.text());
}

TEST_F(SiteConfigTest, LineSyntax) {
  struct Case {
    const char* line;
    const char* key;
    const char* want;  // nullptr: stays unset
  } cases[] = {
      {"Spooldir=/var/spool\n", "spooldir", "/var/spool"},
      {"nodename =x\n", "nodename", nullptr},  // the blank belongs to the keyword
      {"pager= less -r \n", "pager", " less -r "},
      {"mailbox=\n", "mailbox", ""},  // empty counts as set
      {"#editor=vi\n", "editor", nullptr},
      {"editor\n", "editor", nullptr},
      {"editor=vi\r\n", "editor", "vi"},
      {"editor=a=b\n", "editor", "a=b"},
      {"editor=vi", "editor", "vi"},  // last line without a newline
      {"pager=more\npager=less\n", "pager", "less"},
      {"nosuchkey=1\n", "nosuchkey", nullptr},
  };
  // Each line is loaded without the required parameters, so the load as a whole fails; its result
  // is ignored because the values read are in the table all the same.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    load(c.line);
    const std::string* v = site_value(c.key);
    // An expected "" is a non-null pointer and takes this branch, which keeps "set but empty"
    // apart from "unset".
    if (c.want) {
      ASSERT_NE(nullptr, v);
      EXPECT_EQ(c.want, *v);
    } else {
      EXPECT_EQ(nullptr, v);
    }
  }
}

// "editor=" is 7 characters and 72 more make 79, so the first piece ends exactly before
// "pager=less", which is then read as a line of its own.
TEST_F(SiteConfigTest, LongLinesAreReadIn79CharacterPieces) {
  LogCapture log;
  // The rest after 79 characters is a line of its own and can set a parameter.
  std::string line = "editor=" + std::string(72, 'x') + "pager=less\n";
  load(line);
  EXPECT_EQ(std::string(72, 'x'), site_string("editor"));
  EXPECT_EQ("less", site_string("pager"));

  // The later pieces hold only the letter y and no "=", so they set nothing and the first 72
  // characters remain the value.
  std::string huge = "editor=" + std::string(100000, 'y') + "\n";
  load(huge);
  EXPECT_EQ(std::string(72, 'y'), site_string("editor"));
}

TEST_F(SiteConfigTest, ParametersNamingPathsTakeWholeLines) {
  LogCapture log;
  // The value alone is 5 + 300 + 6 = 311 characters, well past the 79 at which other parameters
  // are cut.
  std::string deep = "/srv/" + std::string(300, 'd') + "/spool";
  // The limit counts the value without its keyword: all 4095 characters are kept, and the
  // "editor=vi" that follows with no newline between becomes the next piece.
  std::string longest(kPathMax, 'p');
  load("spooldir=" + deep + "\nIndevice=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0\npubdir=" +
       longest + "editor=vi\n");
  EXPECT_EQ(deep, site_string("spooldir"));
  EXPECT_EQ("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0", site_string("indevice"));
  // Beyond the longest path the rest is read in pieces again.
  EXPECT_EQ(longest, site_string("pubdir"));
  EXPECT_EQ("vi", site_string("editor"));
}

TEST_F(SiteConfigTest, TheSampleSiteConfigurationLoads) {
  LogCapture log;
  platform::set_env("VESKSYSRC", testing_support::samples_dir() + "/trask/sys.rc");
  platform::unset_env("VESKUSRRC");
  EXPECT_EQ(1, load_site_config()) << log.text();
  EXPECT_EQ("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0", site_string("indevice"));
  EXPECT_EQ("1024", site_string("packetsize"));
}

TEST_F(SiteConfigTest, NulByteLinesAreRefused) {
  LogCapture log;
  // The length 13 is needed because a string built from the bare literal would end at the NUL, and
  // the loader would see a valid "editor=vi".
  load(std::string("editor=vi\0rm\n", 13));
  EXPECT_EQ(nullptr, site_value("editor"));
  EXPECT_TRUE(log.has("(0) configuration line with a NUL byte ignored"));
}

// A refused system parameter is reported but does not fail the load, and the system file's value
// stays. Keywords match in any case and are reported in lower case.
TEST_F(SiteConfigTest, UserFileOverridesButNotSystemParameters) {
  LogCapture log;
  std::string user = "MAILBOX=bob\nSpoolDir=/evil\ninpasswd=guess\n";
  EXPECT_EQ(1, load(kAllRequired, &user));
  EXPECT_EQ("bob", site_string("mailbox"));
  EXPECT_EQ("/s", site_string("spooldir"));
  EXPECT_EQ(nullptr, site_value("inpasswd"));
  EXPECT_TRUE(log.has("(0) user specified system parameter \"spooldir\" ignored.\n"));
  EXPECT_TRUE(log.has("(0) user specified system parameter \"inpasswd\" ignored.\n"));
}

// An absent minfree silently gives the fallback, while "minfree=" counts as set and is reported as
// no count. The last case is far above the limit of 2^40.
TEST_F(SiteConfigTest, LimitsAreCountsOfTheSystemFileWithDefaults) {
  struct Case {
    const char* line;
    long long want;
    bool reported;
  } cases[] = {
      {"", 40, false},
      {"minfree=600\n", 600, false},
      {"minfree=0\n", 0, false},
      {"minfree=\n", 40, true},
      {"minfree=-5\n", 40, true},
      {"minfree=12k\n", 40, true},
      {"minfree=99999999999999999999\n", 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    // A bad count does not make the load fail; it is reported when site_count is asked, which is
    // why the message can name the caller's fallback, 40.
    ASSERT_EQ(1, load(std::string(kAllRequired) + c.line));
    EXPECT_EQ(c.want, site_count("minfree", 40));
    EXPECT_EQ(c.reported, log.has("configuration parameter \"minfree\" is not a count; 40 used"));
  }
  LogCapture log;
  std::string user = "maxcalltime=999999\n";
  ASSERT_EQ(1, load(kAllRequired, &user));
  // Getting the fallback 7 shows that the user file's 999999 never reached the table.
  EXPECT_EQ(7, site_count("maxcalltime", 7));
}

TEST_F(SiteConfigTest, MissingRequiredParametersAreAllReportedInTableOrder) {
  LogCapture log;
  std::string sys = kAllRequired;
  // The erased lengths are those of the whole lines with their newlines, 15 here and 14 for
  // nodename in the next test; a wrong length would damage a neighbouring line.
  sys.erase(sys.find("mailserv=relay\n"), 15);
  sys.erase(sys.find("tzoffset=-0500\n"), 15);
  std::string user = "editor=vi\n";
  EXPECT_EQ(0, load(sys, &user));
  EXPECT_EQ(
      "(0) configuration parameter \"mailserv\" must be set.\n"
      "(0) configuration parameter \"tzoffset\" must be set.\n",
      log.text());
}

TEST_F(SiteConfigTest, WithoutUserFileTheChecksStillRun) {
  LogCapture log;
  std::string sys = kAllRequired;
  sys.erase(sys.find("nodename=here\n"), 14);
  EXPECT_EQ(0, load(sys));
  EXPECT_TRUE(log.has("configuration parameter \"nodename\" must be set."));
  // The zone is computed even though another missing parameter makes the load fail.
  EXPECT_EQ(-300, zone_offset);
}

// The last two digits are minutes and the rest hours: -0130 is -(60 + 30) = -90, and +100 is one
// hour, 60.
TEST_F(SiteConfigTest, ZoneOffsets) {
  struct Case {
    const char* text;
    int minutes;
  } cases[] = {{"-0500", -300}, {"0130", 90}, {"-0130", -90}, {"+100", 60}, {"0", 0}, {"+1300", 780}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    load(std::string(kAllRequired) + "tzoffset=" + c.text + "\n");
    EXPECT_EQ(c.minutes, zone_offset);
  }
}

TEST_F(SiteConfigTest, UnusableFiles) {
  LogCapture log;
  EXPECT_EQ(0, load_site_config());  // VESKSYSRC unset: reported on standard output only
  EXPECT_EQ("", log.text());

  platform::set_env("VESKSYSRC", box.path("missing.rc"));
  EXPECT_EQ(0, load_site_config());
  EXPECT_TRUE(log.has("(0) cannot open system configuration file \"" + box.path("missing.rc") + "\"\n"));

  // Linux lets a directory be opened for reading, so a check that the open succeeded would not be
  // enough to refuse this one.
  box.mkdir("adir");
  platform::set_env("VESKSYSRC", box.path("adir"));
  EXPECT_EQ(0, load_site_config());
  EXPECT_TRUE(log.has("cannot open system configuration file \"" + box.path("adir") + "\""));

  platform::set_env("VESKSYSRC", box.write("sys.rc", kAllRequired));
  // A user file that is named but missing fails the load, whereas leaving VESKUSRRC unset is
  // accepted.
  platform::set_env("VESKUSRRC", box.path("nouser.rc"));
  EXPECT_EQ(0, load_site_config());
  EXPECT_TRUE(log.has("(0) cannot open user configuration file \"" + box.path("nouser.rc") + "\"\n"));
}

TEST_F(SiteConfigTest, UnreadableFileFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  LogCapture log;
  std::string p = box.write("sys.rc", kAllRequired);
  chmod(p.c_str(), 0);
  platform::set_env("VESKSYSRC", p);
  EXPECT_EQ(0, load_site_config());
  EXPECT_TRUE(log.has("cannot open system configuration file"));
}

TEST_F(SiteConfigTest, ReloadStartsFromUnset) {
  LogCapture log;
  load(std::string(kAllRequired) + "editor=vi\n");
  load(kAllRequired);
  EXPECT_EQ(nullptr, site_value("editor"));
}

TEST_F(SiteConfigTest, CallerLogin) {
  LogCapture log;
  // Two empty strings must not match two unset parameters.
  EXPECT_FALSE(check_caller_login("", ""));  // nothing configured: nobody gets in
  load(std::string(kAllRequired) +
       "inlogin=Uhost\n"
       "inpasswd=$5$Q8v2xLm4$qM3EBWwfo74AKR2N98WA/dbpgHzjt5RTBlrOrhcg6S3\n");
  EXPECT_TRUE(check_caller_login("Uhost", "s3cret"));
  EXPECT_FALSE(check_caller_login("Uhost", "s3cre"));
  EXPECT_FALSE(check_caller_login("Uhost", "s3cret "));
  EXPECT_FALSE(check_caller_login("uhost", "s3cret"));
  // Covers refused attempts too: the guess with a trailing blank contains the password, so logging
  // it would be noticed here.
  EXPECT_EQ(std::string::npos, log.text().find("s3cret"));

  // A password kept in clear still works (the called role's start-up warns of it).
  load(std::string(kAllRequired) + "inlogin=Uhost\ninpasswd=s3cret\n");
  EXPECT_TRUE(check_caller_login("Uhost", "s3cret"));
  EXPECT_FALSE(check_caller_login("Uhost", "s3cre"));
  EXPECT_EQ(std::string::npos, log.text().find("s3cret"));
}

TEST_F(SiteConfigTest, BodyRunsInTheSpoolDirectory) {
  LogCapture log;
  load(std::string(kAllRequired) + "spooldir=" + box.path("new/spool") + "\n");
  std::string start = platform::current_directory();
  // Static because run_in_spool_directory takes a plain function pointer, and a lambda converts to
  // one only if it captures nothing.
  static std::string seen;
  // The status 7 differs from the 1 that stands for a spool directory that cannot be entered, so
  // it can only come from the body.
  EXPECT_EQ(7, run_in_spool_directory([] {
    seen = platform::current_directory();
    return 7;
  }));
  EXPECT_EQ(box.path("new/spool"), seen);
  EXPECT_EQ(start, platform::current_directory());
}

TEST(SiteTime, LocalTimeUsesTheSiteZone) {
  zone_offset = -300;
  struct tm tm;
  // Time 0 is midnight UTC on 1 January 1970; 300 minutes earlier it is 19:00 on 31 December 1969,
  // so the year changes as well.
  site_local_time(0, &tm);
  EXPECT_EQ(1969, tm.tm_year + 1900);
  EXPECT_EQ(19, tm.tm_hour);
  apply_zone_offset();
  time_t t = 0;
  struct tm lt;
  localtime_r(&t, &lt);
  EXPECT_EQ(19, lt.tm_hour);
  EXPECT_EQ(0, lt.tm_isdst);
  zone_offset = 90;
  // Needed after each change of zone_offset, since localtime_r knows nothing of that variable. An
  // offset of 90 gives 01:30, which shows that the minutes are not lost.
  apply_zone_offset();
  localtime_r(&t, &lt);
  EXPECT_EQ(1, lt.tm_hour);
  EXPECT_EQ(30, lt.tm_min);
  // The offset is shared by the whole process, so it is put back to UTC for whatever runs next.
  zone_offset = 0;
}

TEST(SiteLog, LevelsEchoAndCutting) {
  LogCapture log(2);
  log_message(2, "kept %d", 2);
  log_message(3, "dropped");
  // The cut to 255 applies to the message text; the level prefix and the newline come on top.
  log_message(0, "%s", std::string(1000, 'z').c_str());
  EXPECT_EQ("(2) kept 2\n(0) " + std::string(255, 'z') + "\n", log.text());
}

TEST(SiteLog, EchoWritesTheTextWithoutLevel) {
  LogCapture log(1);
  log_echo = true;
  ::testing::internal::CaptureStdout();
  log_message(1, "call placed to %s", "hostb");
  log_message(2, "not kept");
  std::string out = ::testing::internal::GetCapturedStdout();
  // The echo switch is a global and would otherwise make later tests print.
  log_echo = false;
  EXPECT_EQ("call placed to hostb\n", out);
  EXPECT_EQ("(1) call placed to hostb\n", log.text());
}

TEST(SiteLogDeathTest, FatalOpenEndsWithStatus8) {
  // The call ends the process, so gtest runs it in a child and matches the message against the
  // child's standard error.
  EXPECT_EXIT(fatal_open("LOGFILE"), ::testing::ExitedWithCode(8), "Can't open: \"LOGFILE\"");
}

}  // namespace
}  // namespace sitecfg

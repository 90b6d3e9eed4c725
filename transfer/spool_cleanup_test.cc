/*
 * Runs remove_stale_files on a sandbox site whose files carry back-dated times, then checks which
 * of them still exist and what was logged. A test first writes its files and sets their ages,
 * since the cleanup judges by modification time and by what the other files name. Tests that set
 * staledays unset it at their end, so that the next one starts from the default.
 */
#include "transfer/spool_cleanup.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/fs.h"
#include "sitecfg/site_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/site_sandbox.h"

namespace trask {
namespace {

constexpr int64_t kDay = 24 * 60 * 60;

class SpoolCleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.use_here();
    ASSERT_EQ(sitecfg::load_site_config(), 1);
  }
  // A spool file last changed `days` ago.
  void put(const std::string& name, const std::string& text, int days) {
    std::string p = site.write("spool/" + name, text);
    // The age counts back from the platform clock, which the cleanup also takes its cutoff from.
    int64_t t = platform::clock().now() - days * kDay;
    ASSERT_TRUE(platform::set_times(p, t, t, nullptr));
  }
  testing_support::SiteSandbox site{"here"};
  testing_support::LogCapture log;
};

TEST_F(SpoolCleanupTest, OrphansGoOnceTheyAreOldEnough) {
  struct Case {
    const char* name;
    std::string text;
    int days;
    bool kept;
  };
  const Case cases[] = {
      {"d_orphan.001", "no one asks for this", 8, false},
      {"d_young0.002", "its execute file may still come", 6, true},
      {"d_queued.003", "sent at the next call", 30, true},
      {"d_input0.004", "a letter whose delivery is retried", 30, true},
      {"x_input0.004", "U uucp there\nF D.input00004\nI D.input00004\nC rmail bob\n", 30, true},
      {"x_lost00.005", "U uucp there\nI D.lost000005\nC rmail bob\n", 8, false},
      {"x_young0.006", "U uucp there\nI D.young00006\nC rmail bob\n", 6, true},
      {"c_there0.003", "S D.queued0003 D.queued0003 tester - D.queued0003 0666 uucp\n", 30, true},
      {"LOGFILE", "", 30, true},
  };
  // All files must be there before the single run, because the fate of one depends on the others.
  for (const Case& c : cases) put(c.name, c.text, c.days);
  remove_stale_files();
  for (const Case& c : cases) EXPECT_EQ(c.kept, site.exists("spool/" + std::string(c.name))) << c.name;
  EXPECT_TRUE(log.has("removed d_orphan.001 after 7 days: no work or execute file names it"));
  EXPECT_TRUE(log.has("removed x_lost00.005 after 7 days: its input d_lost00.005 never came"));
}

TEST_F(SpoolCleanupTest, TemporaryFilesOfDeadTransfersGoAfterADay) {
  // With 0 the function returns right after its pass over the temporary files, so only that pass
  // is tested here.
  sitecfg::set_site_value("staledays", "0");  // whatever is kept of the orphans
  for (const char* dir : {"spool/", "pub/"}) {
    int64_t now = platform::clock().now();
    // tm_dead is one minute past the limit of 86400 seconds; keep is far older but lacks the tm_
    // prefix.
    for (auto [name, age] : {std::pair<std::string, int64_t>{"tm_dead", kDay + 60}, {"tm_live", 60}, {"keep", 3 * kDay}}) {
      std::string p = site.write(dir + name, "part");
      ASSERT_TRUE(platform::set_times(p, now - age, now - age, nullptr));
    }
  }
  remove_stale_files();
  for (const char* dir : {"spool/", "pub/"}) {
    SCOPED_TRACE(dir);
    EXPECT_FALSE(site.exists(dir + std::string("tm_dead")));
    EXPECT_TRUE(site.exists(dir + std::string("tm_live")));
    EXPECT_TRUE(site.exists(dir + std::string("keep")));
  }
  EXPECT_TRUE(log.has("left by a transfer that never ended"));
  sitecfg::set_site_value("staledays", std::nullopt);
}

TEST_F(SpoolCleanupTest, TheSiteSetsTheAgeOrKeepsEverything) {
  // Three days is under the default of 7, so the removal further down can only come from the
  // setting of 2.
  put("d_orphan.001", "x", 3);
  sitecfg::set_site_value("staledays", "0");
  remove_stale_files();
  EXPECT_TRUE(site.exists("spool/d_orphan.001"));
  sitecfg::set_site_value("staledays", "2");
  remove_stale_files();
  EXPECT_FALSE(site.exists("spool/d_orphan.001"));
  sitecfg::set_site_value("staledays", std::nullopt);
}

}  // namespace
}  // namespace trask

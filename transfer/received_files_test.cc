/*
 * Checks that the record of who delivered a spool file holds only for the very file it was written
 * for. One local name goes through delivery by hostb, replacement by an unrecorded file, a new
 * record for hostc and removal, so the steps depend on their order. The site configuration is
 * loaded from the sandbox first, since the records live in its spool directory.
 */
#include "transfer/received_files.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/fs.h"
#include "sitecfg/site_config.h"
#include "tests/support/site_sandbox.h"

namespace trask {
namespace {

class ReceivedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.use_here();
    ASSERT_EQ(1, sitecfg::load_site_config());
  }
  void TearDown() override { platform::unset_env("VESKSYSRC"); }
  testing_support::SiteSandbox site;
};

TEST_F(ReceivedFilesTest, RecordsFollowTheFileTheyWereWrittenFor) {
  site.write("spool/d_hostba.023", "letter\n");
  ASSERT_TRUE(record_received({"d_hostba.023", "hostb", "D.hostb0023"}, nullptr));
  std::optional<ReceivedFile> r = find_received("hostb", "D.hostb0023");
  ASSERT_TRUE(r);
  EXPECT_EQ("d_hostba.023", r->local);
  EXPECT_FALSE(find_received("hostc", "D.hostb0023"));
  EXPECT_FALSE(find_received("hostb", "D.hostb0024"));

  // A file that took the name since (here by another program) is no received file.
  platform::remove_file(site.spool("d_hostba.023"), nullptr);
  site.write("spool/d_hostba.023", "this site's own queued letter\n");
  EXPECT_FALSE(received_record("d_hostba.023"));
  EXPECT_FALSE(find_received("hostb", "D.hostb0023"));

  // Recording again under a name with an outdated record replaces that record, so the lookup now
  // answers hostc.
  ASSERT_TRUE(record_received({"d_hostba.023", "hostc", "D.hostc0023"}, nullptr));
  EXPECT_EQ("hostc", received_record("d_hostba.023")->system);
  remove_received("d_hostba.023");
  EXPECT_FALSE(site.exists("spool/d_hostba.023"));
  EXPECT_FALSE(site.exists("spool/.received/d_hostba.023"));

  // Nothing is recorded for a file that is not there, or without its sender.
  EXPECT_FALSE(record_received({"d_gone0.001", "hostb", "D.gone0001"}, nullptr));
  site.write("spool/d_hostb0.002", "x");
  EXPECT_FALSE(record_received({"d_hostb0.002", "", "D.hostb0002"}, nullptr));
  // A path that leads out of the spool directory has no record.
  EXPECT_FALSE(received_record("../sys.rc"));
}

}  // namespace
}  // namespace trask

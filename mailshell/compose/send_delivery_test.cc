// Letters handed to real delivery programs: the suite's mdrop at a sandboxed site, and
// the distribution's MTA where one is installed.
#include <gtest/gtest.h>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/letter.h"
#include "mailshell/compose/send.h"
#include "mailshell/folders/file_names.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/support/site_sandbox.h"

namespace zelk {
namespace {

// Gives each test its own sandboxed site and a fresh letter. The variables, the letter and
// glob_flags are globals that send_letter works on, so they are reset before each test, and the
// letter and variables again after it.
class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    reset_letter();
    glob_flags = 0;
    debug = 0;
    login_name = "tester";
    site.use_here();
    set_variable("home", site.path("home"));
    set_variable("tmpdir", site.path("tmp"));
    letter.letter_path = site.path("tmp/letter");
    // Opened for reading as well as writing, because send_letter reads the body back through this
    // same stream.
    letter.letter_fp = open_private(letter.letter_path, "w+");
  }
  void TearDown() override {
    // send_letter does not end the letter, so the fixture closes the stream itself, before the
    // letter is reset.
    if (letter.letter_fp) std::fclose(letter.letter_fp);
    reset_letter();
    reset_variables();
    platform::unset_env("VESKSYSRC");
  }
  // Fills the global letter, writes the body to its file and hands it over. Standard output is
  // captured only around send_letter, so `said` holds just what the user would be told.
  int send(const std::string& to, const std::string& subject, const std::string& text, std::string* said) {
    letter.hdr_to = to;
    letter.hdr_subject = subject;
    std::fputs(text.c_str(), letter.letter_fp);
    std::fflush(letter.letter_fp);
    testing::internal::CaptureStdout();
    int r = send_letter();
    *said = testing::internal::GetCapturedStdout();
    return r;
  }
  // zelk's own summary of a mailbox.
  std::string summary(const std::string& mailbox) {
    // Runs the built program as a separate process, so the mailbox is judged by what is on disk
    // and not by state left in this one.
    testing_support::RunOptions o;
    o.argv = {ZELK_BIN, "-H", "-f", mailbox};
    o.env = site.env();
    o.env["LOGNAME"] = "tester";
    o.cwd = site.root();
    testing_support::RunResult z = testing_support::run_program(o);
    EXPECT_EQ(z.status, 0) << z.err;
    return z.out;
  }
  testing_support::SiteSandbox site;
};

TEST_F(DeliveryTest, TheSuitesMdropDeliversLocallyAndQueuesTheRest) {
  site.write("mail/tester", "");
  std::string said;
  // No sendmail variable: the mdrop beside this program.
  ASSERT_EQ(send("tester, far@remote.example", "Across", "Hello\nFrom the sandbox\n", &said), kSent) << said;
  std::string box = site.read(site.mail("tester"));
  EXPECT_NE(box.find("\nFrom: tester\n"), std::string::npos) << box;
  // The body line starting with "From " is stored with a leading ">", since in a mailbox file it
  // would otherwise read as the start of another message.
  EXPECT_NE(box.find("\nTo: tester, far@remote.example\nSubject: Across\n\nHello\n>From the sandbox\n"),
            std::string::npos)
      << box;
  // The remote recipient becomes an rmail command in the spool, so one letter leaves both a
  // mailbox entry and a queued job.
  EXPECT_NE(site.read(site.spool("d_here00.001")).find("C rmail far@remote.example\n"), std::string::npos);
  std::string list = summary(site.mail("tester"));
  EXPECT_NE(list.find("tester"), std::string::npos) << list;
  EXPECT_NE(list.find("\"Across\""), std::string::npos) << list;
}

TEST_F(DeliveryTest, MdropRefusingARecipientLeavesADeadLetter) {
  std::string said;
  EXPECT_EQ(send("../etc/passwd", "Nowhere", "kept\n", &said), kDeliveryFailed);
  EXPECT_NE(said.find("failed (exit status 1); letter not sent.\nSaved letter in ~/dead.letter.\n"),
            std::string::npos)
      << said;
  // The empty line before the text shows that the dead letter kept its header block as well as its
  // body.
  EXPECT_NE(site.read("home/dead.letter").find("\n\nkept\n"), std::string::npos);
}

TEST_F(DeliveryTest, TheDistributionsMtaDeliversToTheLocalMailbox) {
  const std::string mta = "/usr/sbin/sendmail";
  if (!platform::file_exists(mta)) GTEST_SKIP() << "skipped: no MTA installed (" << mta << ")";
  auto user = platform::current_user_name();
  ASSERT_TRUE(user);
  // The process id keeps a letter left in the real mailbox by an earlier run from being taken for
  // this one.
  std::string subject = "zelk MTA test " + std::to_string(platform::process_id());
  // With -odi the MTA delivers in the foreground, so the mailbox can be read as soon as send
  // returns; -oi keeps a line holding a single dot from ending the letter.
  set_variable("sendmail", mta + " -oi -odi");
  std::string said;
  ASSERT_EQ(send(*user, subject, "through the local MTA\n", &said), kSent) << said;
  // Debian's exim4 delivers nothing as root: root's letters without an alias go to the
  // mailbox of the user "mail".
  std::vector<std::string> mailboxes = {"/var/mail/" + *user};
  if (*user == "root") mailboxes.push_back("/var/mail/mail");
  std::string found;
  for (const auto& m : mailboxes) {
    std::string text;
    if (platform::read_file(m, &text, nullptr) && text.find("Subject: " + subject + "\n") != std::string::npos)
      found = text;
  }
  ASSERT_FALSE(found.empty()) << "the letter is in none of the local mailboxes";
  // zelk reads a copy: the mailbox of "mail" is that user's alone, whoever runs the test.
  EXPECT_NE(summary(site.write("delivered", found)).find("\"" + subject + "\""), std::string::npos);
}

}  // namespace
}  // namespace zelk

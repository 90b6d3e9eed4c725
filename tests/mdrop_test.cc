// mdrop as zelk's delivery command: recipients on the command line, the letter on stdin.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/as_user.h"
#include "tests/support/sandbox.h"
#include "tests/support/site_sandbox.h"

using testing_support::LocalUser;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::SiteSandbox;

namespace {

// The arguments follow the program name unchanged, so an empty list runs the bare command. The
// program starts in the site's root with site.env() as its environment.
RunResult mdrop(const SiteSandbox& site, std::vector<std::string> args, const std::string& letter) {
  RunOptions o;
  o.argv = {MDROP_BIN};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = site.env();
  o.cwd = site.root();
  o.input = letter;
  return testing_support::run_program(o);
}

TEST(MdropProgram, DeliversToTheRecipientsZelkNames) {
  SiteSandbox site;
  site.write("mail/alice", "");
  site.write("mail/bob", "");
  // Two kinds of recipient in one run: alice, with the comma of an address list still attached,
  // and bob have mailboxes here, while the third address has to leave by the spool.
  RunResult r = mdrop(site, {"alice,", "bob", "far@remote.example"}, "To: alice, bob\nSubject: s\n\nFrom me\n");
  EXPECT_EQ(0, r.status) << r.err;
  for (const char* box : {"alice", "bob"}) {
    std::string text = site.read(site.mail(box));
    // The mailbox began empty, so the postmark must stand at offset 0.
    EXPECT_EQ(0u, text.find("From uucp ")) << box;
    EXPECT_NE(std::string::npos, text.find("\nReceived: by here (VORIV/mdrop 1.097a) with UUCP; "));
    // A body line starting with "From " would read as the start of another message in the mailbox,
    // hence the ">" before it.
    EXPECT_NE(std::string::npos, text.find("\nSubject: s\n\n>From me\n"));
  }
  EXPECT_NE(std::string::npos, site.read(site.spool("d_here00.001")).find("C rmail far@remote.example\n"));
  EXPECT_TRUE(site.exists("spool/c_relay0.001"));
  EXPECT_TRUE(site.exists("spool/LOGFILE"));
}

TEST(MdropProgram, ZelkListsWhatItDelivered) {
  SiteSandbox site;
  site.write("mail/tester", "");
  // The last body line is bait: stored unescaped, it would make the listing below count a third
  // message.
  RunResult r = mdrop(site, {"tester"}, "From: bob@far\nSubject: Greetings\n\nhello\nFrom the past\n");
  ASSERT_EQ(0, r.status) << r.err;
  r = mdrop(site, {"tester"}, "From: carol@far\nSubject: Second\n\nagain\n");
  ASSERT_EQ(0, r.status) << r.err;
  RunOptions o;
  o.argv = {ZELK_BIN, "-H", "-f", site.mail("tester")};
  o.env = site.env();
  o.env["LOGNAME"] = "tester";
  o.cwd = site.root();
  RunResult z = testing_support::run_program(o);
  EXPECT_EQ(0, z.status) << z.err;
  EXPECT_NE(std::string::npos, z.out.find("2 messages")) << z.out;
  EXPECT_NE(std::string::npos, z.out.find("\"Greetings\"")) << z.out;
  EXPECT_NE(std::string::npos, z.out.find("\"Second\"")) << z.out;
}

TEST(MdropProgram, FailuresShowInTheExitStatus) {
  SiteSandbox site;
  // A recipient that is a path fails the run. Standard error gets only the count checked here, and
  // the reason is looked for in the log.
  RunResult r = mdrop(site, {"../etc/passwd"}, "Subject: s\n\nx\n");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("mdrop: 1 recipient(s) not delivered"));
  EXPECT_NE(std::string::npos, site.read(site.spool("LOGFILE")).find("names a path, not a mailbox"));

  r = mdrop(site, {}, "x");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Usage: mdrop [-a] [-x debug] recipient...\n", r.err);

  // With a sequence file that holds no number the run must fail, and it must do so before a
  // mailbox for alice appears.
  site.write("conf/SEQF", "junk\n");
  r = mdrop(site, {"alice"}, "x");
  EXPECT_EQ(1, r.status);
  EXPECT_FALSE(site.exists("mail/alice"));
}

TEST(MdropProgram, NothingPlantedInASharedTempdirIsWrittenThrough) {
  LocalUser mallory;
  std::string why;
  if (!testing_support::unprivileged_user(&mallory, &why)) GTEST_SKIP() << why;
  SiteSandbox site;
  // mkdtemp makes the root with mode 0700, which would keep mallory out of everything below it.
  chmod(site.root().c_str(), 0755);
  // World-writable with the sticky bit, as /tmp usually is: mallory can add names but cannot
  // remove or rename those of others.
  chmod(site.path("tmp").c_str(), 01777);
  site.write("victim", "root's file\n");
  site.write("mail/tester", "");
  // What the run's sequence number would have named: a link to root's file, and a file
  // of mallory's own that she could read the letter from.
  ASSERT_TRUE(testing_support::run_as(mallory, [&] {
    symlink(site.path("victim").c_str(), site.path("tmp/00000001.TMP").c_str());
    site.write("tmp/00000002.TMP", "");
    chmod(site.path("tmp/00000002.TMP").c_str(), 0666);
  }));
  // Two names are planted, so there are two runs: if each took the next number, the first would
  // meet the link and the second the open file.
  for (int run = 0; run < 2; ++run) {
    RunResult r = mdrop(site, {"tester"}, "Subject: s\n\nsecret\n");
    EXPECT_EQ(0, r.status) << r.err;
  }
  // Three results count: the link was not followed, the letter did not land in mallory's file, and
  // it still reached the mailbox.
  EXPECT_EQ("root's file\n", site.read("victim"));
  EXPECT_EQ("", site.read("tmp/00000002.TMP"));
  EXPECT_NE(std::string::npos, site.read(site.mail("tester")).find("secret"));
}

TEST(MdropProgram, ForwardingToAFileNeedsAFileOfTheMailboxOwner) {
  // mallory, a local user, writes the forwarding line of her own mailbox; mdrop runs as root.
  LocalUser mallory;
  std::string why;
  if (!testing_support::unprivileged_user(&mallory, &why)) GTEST_SKIP() << why;
  SiteSandbox site;
  chmod(site.root().c_str(), 0755);
  chmod(site.mail().c_str(), 01777);  // a shared mail directory
  site.write("crontab", "root's file\n");
  // Made in the child, so the archive and the link belong to mallory; ownership is what the cases
  // turn on.
  ASSERT_TRUE(testing_support::run_as(mallory, [&] {
    site.write("mail/mallory.archive", "");
    symlink(site.path("crontab").c_str(), site.mail("mallory.link").c_str());
  }));
  // Of the five targets only the last, a plain file that she created, may be written to; the other
  // four must give status 1.
  struct Case {
    std::string target;
    int status;
  } cases[] = {
      {site.path("crontab"), 1},
      {site.mail("mallory.link"), 1},  // her link to root's file
      {"|" + site.path("prog"), 1},     // programs are never run for a forwarding line
      {site.mail("mallory.absent"), 1},
      {site.mail("mallory.archive"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Sandbox::write truncates, so each case starts with a mailbox holding just its own forwarding
    // line.
    ASSERT_TRUE(testing_support::run_as(mallory, [&] { site.write("mail/mallory", "Forward to " + c.target + "\n"); }));
    RunResult r = mdrop(site, {"mallory"}, "Subject: s\n\n* * * * * root evil\n");
    EXPECT_EQ(c.status, r.status) << r.err;
  }
  EXPECT_EQ("root's file\n", site.read("crontab"));
  // Refusing the absent target also means not creating it.
  EXPECT_FALSE(site.exists("mail/mallory.absent"));
  EXPECT_NE(std::string::npos, site.read(site.mail("mallory.archive")).find("root evil"));
  EXPECT_NE(std::string::npos, site.read(site.spool("LOGFILE")).find("is not a file of the mailbox's owner"));
}

}  // namespace

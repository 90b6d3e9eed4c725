/*
 * Drives mail delivery through mdrop on a sandboxed site and checks the files it leaves, mostly by
 * their whole contents. A test typically plants mailboxes, lock files or spool files, hands a
 * letter to the fixture's deliver(), then looks at the returned count, the list of failed
 * recipients, the mailboxes, the spool and the log. Sequence numbers and the clock are fixed
 * beforehand, because they show up in the expected file names and dates. Waiting moves the fake
 * clock instead of taking real time, so tests can also assert how long a delivery waited.
 */
#include "transfer/delivery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/dirscan.h"
#include "platform/fs.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"
#include "tests/support/log_capture.h"
#include "tests/support/site_sandbox.h"

using testing_support::LogCapture;
using testing_support::SiteSandbox;

namespace trask {
namespace {

// 1000000000 seconds after 1970: a Sunday in September 2001, 01:46:40 GMT.
const char kDate[] = "Sun, 09 Sep 2001 01:46:40 +0000";
// The same instant in ctime form, where the day is padded to two columns: hence two blanks before
// the 9.
const char kSeparatorDate[] = "Sun Sep  9 01:46:40 2001";

class DeliveryTest : public ::testing::Test {
 protected:
  // The run's own number, 42, names the temporary copy and the first remote batch; the sequence
  // file then supplies 43 for the next one. The expected names depend on both. The mailbox mode is
  // a global that one test changes, so it is put back here.
  void SetUp() override {
    platform::set_clock(&clock);
    site.use_here();
    ASSERT_EQ(1, sitecfg::load_site_config());
    sitecfg::run_sequence = 42;
    site.set_seq(43);
    mailbox_mode = "a";
  }
  // The installed clock is a member of this fixture, so the global pointer must be dropped before
  // the fixture is destroyed.
  void TearDown() override {
    platform::set_clock(nullptr);
    platform::unset_env("VESKSYSRC");
  }
  int deliver(const std::vector<std::string>& args, const std::string& letter,
              std::vector<std::string>* failed = nullptr) {
    // The stream reads straight from the letter's own memory, so the letter has to outlive it.
    // Opening for reading only is what makes casting away const acceptable.
    FILE* in = fmemopen(const_cast<char*>(letter.data()), letter.size(), "r");
    if (letter.empty()) in = fopen("/dev/null", "r");
    int n = mdrop(args, in, failed);
    fclose(in);
    return n;
  }
  // Holds only while the clock still shows its starting second and the zone offset is zero. A test
  // in which a delivery waits has to build these two lines with the later date itself.
  std::string envelope(const std::string& body) const {
    return std::string("From uucp ") + kSeparatorDate + "\nReceived: by here (VORIV/mdrop 1.097a) with UUCP; " + kDate +
           "\n" + body;
  }
  // A letter in a mailbox ends with the empty line that lets other readers find the next.
  std::string in_mailbox(const std::string& body) const { return envelope(body) + "\n"; }
  // Directory order is not fixed, so the names are sorted before tests compare them with a literal
  // list.
  std::vector<std::string> spool_files() const {
    std::vector<std::string> names;
    platform::list_regular_files(site.spool(), &names, nullptr);
    std::sort(names.begin(), names.end());
    return names;
  }
  platform::FakeClock clock{1000000000};
  SiteSandbox site;
  LogCapture log{20};
};

TEST_F(DeliveryTest, AppendsInFolderFormWithQuoting) {
  site.write("mail/alice", "");
  // Three cases in one letter: a body line starting with "From " gains a ">", a line already
  // quoted gets no second one, and the missing final newline is supplied. The "From: bob" header
  // stays as it is, since a colon follows the word and not a blank.
  const std::string letter = "From: bob\nSubject: hi\n\nFrom here on\n>From stays\nlast line";
  EXPECT_EQ(0, deliver({"rmail", "alice"}, letter));
  EXPECT_EQ(in_mailbox("From: bob\nSubject: hi\n\n>From here on\n>From stays\nlast line\n"),
            site.read(site.mail("alice")));
  // A second letter follows without a blank line of its own.
  EXPECT_EQ(0, deliver({"rmail", "alice"}, "Subject: 2\n\nx\n"));
  EXPECT_EQ(in_mailbox("From: bob\nSubject: hi\n\n>From here on\n>From stays\nlast line\n") +
                in_mailbox("Subject: 2\n\nx\n"),
            site.read(site.mail("alice")));
  // The temporary copy takes its name from run sequence 42 written with eight digits, and must be
  // gone once mdrop returns.
  EXPECT_FALSE(site.exists("tmp/00000042.TMP"));
}

TEST_F(DeliveryTest, NewMailboxIsCreatedAtOnce) {
  // The site's own mailbox (the mailbox parameter) is there to be created, without waiting.
  EXPECT_EQ(0, deliver({"rmail", "tester"}, "Subject: s\n\nb\n"));
  EXPECT_EQ(in_mailbox("Subject: s\n\nb\n"), site.read(site.mail("tester")));
  EXPECT_EQ(0, clock.slept_ms());
}

TEST_F(DeliveryTest, NamesThatAreNoLocalUserAreRefusedAtOnce) {
  site.write("mail/alice", "");
  std::vector<std::string> failed;
  // The count and the list differ on purpose: two recipients fail, yet neither is listed. Alice
  // stands between them to show that a refusal does not end the run.
  EXPECT_EQ(2, deliver({"rmail", "nosuchuser", "alice", "nobodyelse"}, "S: 1\n\nx\n", &failed));
  EXPECT_TRUE(failed.empty());  // nothing a retry could change
  EXPECT_EQ(in_mailbox("S: 1\n\nx\n"), site.read(site.mail("alice")));
  EXPECT_FALSE(site.exists("mail/nosuchuser"));
  EXPECT_TRUE(log.has("(0) sendone: no local user \"nosuchuser\", not delivered\n"));
  EXPECT_EQ(0, clock.slept_ms());
  EXPECT_TRUE(spool_files().empty());  // nobody to tell without a sending site
  // A user of the system is local whether or not a mailbox exists yet.
  EXPECT_EQ(0, deliver({"rmail", "root"}, "S: 2\n\ny\n"));
  EXPECT_TRUE(site.exists("mail/root"));
}

TEST_F(DeliveryTest, UnknownRecipientsAreReportedToTheSendingSite) {
  const MailOrigin origin{"hostb", "carol"};
  // Passes an origin, which the fixture's deliver() cannot do; without one no notice is sent.
  auto deliver_from = [&](const std::string& letter) {
    FILE* in = fmemopen(const_cast<char*>(letter.data()), letter.size(), "r");
    int n = mdrop({"rmail", "nosuchuser", "nobodyelse"}, in, nullptr, &origin);
    fclose(in);
    return n;
  };
  EXPECT_EQ(2, deliver_from("From: carol@hostb\nSubject: hello\n\nsecret body\n"));
  // Both unknown names share a single notice, so there is one batch of three files: the work file,
  // the execute text and the notice itself.
  EXPECT_EQ((std::vector<std::string>{"c_relay0.042", "d_here00.042", "d_relay0.042"}), spool_files());
  EXPECT_EQ("U tester here\nF D.here0042\nI D.here0042\nC rmail hostb!carol\n", site.read(site.spool("d_here00.042")));
  std::string notice = site.read(site.spool("d_relay0.042"));
  EXPECT_NE(std::string::npos, notice.find("\nTo: hostb!carol\nSubject: Returned mail: user unknown\n")) << notice;
  EXPECT_NE(std::string::npos, notice.find("\n    nosuchuser\n    nobodyelse\n")) << notice;
  EXPECT_NE(std::string::npos, notice.find("\nFrom: carol@hostb\nSubject: hello\n")) << notice;
  // The notice quotes the header of the returned letter but none of its body.
  EXPECT_EQ(std::string::npos, notice.find("secret body")) << notice;
  EXPECT_EQ(std::string::npos, notice.find("Received: from")) << notice;
  // A notice that is itself a notice is never answered.
  EXPECT_EQ(2, deliver_from("Auto-Submitted: auto-replied\nSubject: Returned mail\n\nx\n"));
  EXPECT_EQ(3u, spool_files().size());
}

// A line of only blanks or tabs within the header gets an empty line put before it, so the header
// ends there and the blank line becomes the first of the body. A line without a colon does not end
// the header, as the fourth case shows.
TEST_F(DeliveryTest, HeaderPass) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"A: 1\nB: 2\nC: 3\n \nbody\n", "A: 1\nB: 2\nC: 3\n\n \nbody\n"},
      {"A: 1\n\t \nbody\n", "A: 1\n\n\t \nbody\n"},
      {"A: 1\n\nbody\n \n", "A: 1\n\nbody\n \n"},  // after the header part nothing changes
      {"A: 1\nno colon\n \n", "A: 1\nno colon\n\n \n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, header_pass(c.in)) << c.in;
}

TEST_F(DeliveryTest, LocalAndRemoteRecipients) {
  site.write("mail/alice", "");
  site.write("mail/carol", "");
  std::vector<std::string> failed;
  EXPECT_EQ(0, deliver({"rmail", "alice", "dave@far.example", "carol", "x!y"}, "S: 1\n\nhello\n", &failed));
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(in_mailbox("S: 1\n\nhello\n"), site.read(site.mail("alice")));
  EXPECT_EQ(in_mailbox("S: 1\n\nhello\n"), site.read(site.mail("carol")));
  // Two remote recipients still make one batch. Local names split the last three digits off:
  // D.relay0042 becomes d_relay0.042, while the shorter D.here0042 is filled up with a zero to
  // d_here00.042.
  EXPECT_EQ((std::vector<std::string>{"c_relay0.042", "d_here00.042", "d_relay0.042"}), spool_files());
  EXPECT_EQ(envelope("S: 1\n\nhello\n"), site.read(site.spool("d_relay0.042")));
  // D.here0042 here means the letter under the name it gets at the relay, not the local file
  // d_here00.042, which holds this very text.
  EXPECT_EQ("U tester here\nF D.here0042\nI D.here0042\nC rmail dave@far.example x!y\n",
            site.read(site.spool("d_here00.042")));
  // Each line gives the local source, then the name at the relay. The letter goes first and the
  // execute text second, so the command does not arrive ahead of the data it needs.
  EXPECT_EQ(
      "S D.relay0042 D.here0042 tester - D.relay0042 0666 uucp\n"
      "S D.here0042 X.here0042 tester - D.here0042 0666 uucp\n",
      site.read(site.spool("c_relay0.042")));
}

TEST_F(DeliveryTest, AddressesNamingThisSiteAreLocal) {
  // The site sandbox is "here" in example.org.
  for (std::string a : {"here!alice", "alice@here", "alice@Here.Example.Org", "Here!alice"}) {
    // Emptied for each address, so a body left by the previous one cannot satisfy the check.
    site.write("mail/alice", "");
    EXPECT_EQ(deliver({"rmail", a}, "Subject: x\n\nbody\n"), 0) << a;
    EXPECT_NE(site.read("mail/alice").find("body"), std::string::npos) << a;
  }
  EXPECT_TRUE(spool_files().empty());
  // These contain the site's name without being addressed to it: the first hop is another site,
  // the domain differs, or the part after the @ names another host.
  for (std::string a : {"there!here!alice", "alice@here.elsewhere.org", "here!bob@there"}) {
    deliver({"rmail", a}, "Subject: x\n\nbody\n");
  }
  EXPECT_EQ(spool_files().size(), 9u);  // three remote batches of three files
}

TEST_F(DeliveryTest, EveryRemoteBatchOfARunHasNamesOfItsOwn) {
  EXPECT_EQ(0, deliver({"rmail", "a@b"}, "S: 1\n\none\n"));
  EXPECT_EQ(0, deliver({"rmail", "c@d"}, "S: 2\n\ntwo\n"));
  EXPECT_EQ(envelope("S: 1\n\none\n"), site.read(site.spool("d_relay0.042")));
  EXPECT_EQ(envelope("S: 2\n\ntwo\n"), site.read(site.spool("d_relay0.043")));
  EXPECT_NE(std::string::npos, site.read(site.spool("c_relay0.043")).find("D.relay0043"));
  // The first batch used the run's 42 and the second took 43 from the file, which leaves 44 as the
  // next.
  EXPECT_EQ("44\n", site.read("conf/SEQF"));

  // An address list longer than 512 characters goes out as two batches.
  std::vector<std::string> args = {"rmail"};
  // With a blank after each, ten addresses take 31 characters and twenty take 32, 950 in all: too
  // long for one command line but short enough for two.
  for (int i = 0; i < 30; ++i) args.push_back("user" + std::to_string(i) + "@some.long.domain.example");
  EXPECT_EQ(0, deliver(args, "S: 3\n\nthree\n"));
  std::string x1 = site.read(site.spool("d_here00.044")), x2 = site.read(site.spool("d_here00.045"));
  EXPECT_NE(std::string::npos, x1.find("user0@"));
  EXPECT_NE(std::string::npos, x2.find("user29@"));
  EXPECT_EQ(std::string::npos, x1.find("user29@"));
  // Measures the command line from "C rmail" to the end of the text, less its newline, so the
  // limit covers the command word as well as the addresses.
  for (const std::string& x : {x1, x2}) EXPECT_LE(x.size() - x.find("C rmail") - 1, 511u);
}

TEST_F(DeliveryTest, ExistingSpoolFilesAreNeverReplaced) {
  site.write("spool/d_relay0.042", "someone else's letter\n");
  EXPECT_EQ(0, deliver({"rmail", "a@b"}, "S: 1\n\none\n"));
  // The taken name is left alone and the batch moves on to the next sequence number, 43.
  EXPECT_EQ("someone else's letter\n", site.read(site.spool("d_relay0.042")));
  EXPECT_EQ(envelope("S: 1\n\none\n"), site.read(site.spool("d_relay0.043")));
}

TEST_F(DeliveryTest, RecipientsThatNameAPathAreRefused) {
  std::vector<std::string> failed;
  EXPECT_EQ(4, deliver({"rmail", "c:/x/y", "../alice", "a\\b", "bad\nname"}, "S: 1\n\nx\n", &failed));
  EXPECT_FALSE(platform::file_exists(site.path("x")));
  // This is where "../alice" would land if it were joined to the mail directory.
  EXPECT_FALSE(platform::file_exists(site.path("alice")));
  EXPECT_TRUE(spool_files().empty());
  std::vector<std::string> names;
  platform::list_regular_files(site.mail(), &names, nullptr);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(3u, failed.size());  // the malformed word is not worth a retry
}

TEST_F(DeliveryTest, RecipientsThatNameNoOneAreRefused) {
  std::vector<std::string> failed;
  EXPECT_EQ(5, deliver({"rmail", "x@", "!bob", "@hosta", "hosta!", "a@@b"}, "S: 1\n\nx\n", &failed));
  EXPECT_TRUE(failed.empty());  // nothing a retry could change
  EXPECT_TRUE(spool_files().empty());
  EXPECT_TRUE(log.has("(0) mdrop: bad recipient \"hosta!\" not delivered"));
  // Without recipients the result is still 1, although there is no name to list as failed.
  EXPECT_EQ(1, deliver({"rmail"}, "S: 1\n\nx\n", &failed));
  EXPECT_TRUE(log.has("(0) mdrop: no recipients, letter not delivered"));
  EXPECT_TRUE(failed.empty());
}

TEST_F(DeliveryTest, Forwarding) {
  site.write("mail/alice", "Forward to bob\n");
  site.write("mail/bob", "");
  site.write("mail/carol", "Forward to x!y\n");
  // A forwarding line may name a file by its path, which is refused when a sender gives it as a
  // recipient.
  site.write("mail/dave", "Forward to " + site.path("archive") + "\n");
  site.write("archive", "");
  EXPECT_EQ(0, deliver({"rmail", "alice", "carol", "dave"}, "S: f\n\nfwd\n"));
  EXPECT_EQ("Forward to bob\n", site.read(site.mail("alice")));
  EXPECT_EQ(in_mailbox("S: f\n\nfwd\n"), site.read(site.mail("bob")));
  EXPECT_NE(std::string::npos, site.read(site.spool("d_here00.042")).find("C rmail x!y\n"));
  EXPECT_EQ(in_mailbox("S: f\n\nfwd\n"), site.read("archive"));
}

TEST_F(DeliveryTest, UnusableForwardingLinesFail) {
  site.write("mail/erin", "Forward to \n");
  site.write("mail/fred", "Forward to a b\n");
  std::vector<std::string> failed;
  EXPECT_EQ(2, deliver({"rmail", "erin", "fred"}, "S: u\n\nx\n", &failed));
  // Unlike unknown users, these recipients are listed for a retry.
  EXPECT_EQ(2u, failed.size());
  EXPECT_FALSE(site.exists("mail/a b"));
  EXPECT_TRUE(log.has("(0) sendone: unusable forwarding line in " + site.mail("fred")));
}

TEST_F(DeliveryTest, ForwardingLoopsEnd) {
  site.write("mail/ping", "Forward to pong\n");
  site.write("mail/pong", "Forward to ping\n");
  std::vector<std::string> failed;
  EXPECT_EQ(1, deliver({"rmail", "ping"}, "S: l\n\nloop\n", &failed));
  // The list holds the recipient as given on the command line, not the address at which the chain
  // was cut.
  EXPECT_EQ((std::vector<std::string>{"ping"}), failed);
  EXPECT_TRUE(log.has("forwardings at"));
  EXPECT_EQ("Forward to ping\n", site.read(site.mail("pong")));
}

TEST_F(DeliveryTest, BusyOrMissingMailboxFailsOnlyThatRecipient) {
  site.write("mail/alice", "old\n");
  site.write("mail/bob", "");
  // Keeping this stream open is what makes the mailbox busy during the delivery.
  FILE* holder = sitecfg::open_site_file(site.mail("alice"), "a", "t");  // zelk updating it
  std::vector<std::string> failed;
  EXPECT_EQ(1, deliver({"rmail", "alice", "bob"}, "S: b\n\nbusy\n", &failed));
  fclose(holder);
  EXPECT_EQ((std::vector<std::string>{"alice"}), failed);
  EXPECT_EQ("old\n", site.read(site.mail("alice")));
  // The envelope is dated when it is written to a mailbox, not when the run starts, so bob's
  // letter carries the 20 seconds spent on alice.
  std::string later = mail_date_at(1000000020);  // after waiting for alice twice
  EXPECT_EQ("From uucp " + separator_date_at(1000000020) + "\nReceived: by here (VORIV/mdrop 1.097a) with UUCP; " + later + "\nS: b\n\nbusy\n\n",
            site.read(site.mail("bob")));
  EXPECT_TRUE(log.has("(0) sendone: cannot append to " + site.mail("alice")));

  mailbox_mode = "u";  // -a: only mailboxes that exist
  failed.clear();
  // Where the system has a user of this name, the default mode would create the mailbox, as it
  // does for root; here the mode prevents it.
  EXPECT_EQ(1, deliver({"rmail", "nobody"}, "S: b\n\nx\n", &failed));
  EXPECT_FALSE(site.exists("mail/nobody"));
}

TEST_F(DeliveryTest, DotLockOfAnotherProgramIsWaitedFor) {
  site.write("mail/alice", "old\n");
  site.write("mail/bob", "");
  site.write("mail/alice.lock", "1\n");  // a live process (init) holds alice's mailbox
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  // Reaping the child matters: until then its process number would still exist and the lock would
  // look held.
  waitpid(gone, nullptr, 0);
  site.write("mail/bob.lock", std::to_string(gone) + "\n");  // its holder has ended
  std::vector<std::string> failed;
  EXPECT_EQ(1, deliver({"rmail", "alice", "bob"}, "S: b\n\nbusy\n", &failed));
  EXPECT_EQ((std::vector<std::string>{"alice"}), failed);
  EXPECT_EQ("old\n", site.read(site.mail("alice")));
  // The whole wait belongs to alice; the lock of the ended process costs bob none.
  EXPECT_EQ(10000, clock.slept_ms());
  EXPECT_TRUE(log.has("(3) Mailer busy - please wait "));
  EXPECT_TRUE(log.has("(0) sendone: cannot append to " + site.mail("alice")));
  // A live holder's lock is left in place, while the stale one is replaced and then removed.
  EXPECT_EQ("1\n", site.read(site.mail("alice.lock")));
  EXPECT_NE(std::string::npos, site.read(site.mail("bob")).find("\nbusy\n"));
  EXPECT_FALSE(site.exists("mail/bob.lock"));
}

TEST_F(DeliveryTest, MailboxWhoseSizeCannotBeReadIsLeftAlone) {
  // A failed append is taken back by cutting the mailbox to the size it had: unknown, that
  // would empty it.
  site.write("mail/alice", "old\n");
  std::vector<std::string> failed;
  platform::set_fstat_fault(true);
  int n = deliver({"rmail", "alice"}, "S: 1\n\nx\n", &failed);
  // The fault is global, so it is switched off before the checks read any file.
  platform::set_fstat_fault(false);
  EXPECT_EQ(1, n);
  EXPECT_EQ((std::vector<std::string>{"alice"}), failed);
  EXPECT_EQ("old\n", site.read(site.mail("alice")));
}

TEST_F(DeliveryTest, TemporaryCopyTakesNoPlantedName) {
  // What another user of a shared tempdir can leave under the name the run would take.
  site.write("victim", "root's file\n");
  // Opening this name for writing in the ordinary way would follow the link and overwrite the
  // victim.
  symlink(site.path("victim").c_str(), site.path("tmp/00000042.TMP").c_str());
  site.write("tmp/00000043.TMP", "");
  // Writable by everyone, so reusing this file would leave the letter open to other users.
  chmod(site.path("tmp/00000043.TMP").c_str(), 0666);
  site.write("tmp/00000044.TMP", "");
  FILE* holder = sitecfg::open_site_file(site.path("tmp/00000044.TMP"), "r", "b");
  // Each round makes the run start at one of the three planted names; the letter must arrive all
  // the same.
  for (long seq : {42, 43, 44}) {
    SCOPED_TRACE(seq);
    sitecfg::run_sequence = seq;
    site.write("mail/alice", "");
    EXPECT_EQ(0, deliver({"rmail", "alice"}, "S: 1\n\nsecret\n"));
    EXPECT_EQ(in_mailbox("S: 1\n\nsecret\n"), site.read(site.mail("alice")));
  }
  fclose(holder);
  EXPECT_EQ("root's file\n", site.read("victim"));
  EXPECT_EQ("", site.read("tmp/00000043.TMP"));
  // Even the file held open causes no wait: the run takes another name at once.
  EXPECT_EQ(0, clock.slept_ms());
  std::vector<std::string> left;
  platform::list_regular_files(site.path("tmp"), &left, nullptr);
  EXPECT_EQ(3u, left.size());  // only what was planted
}

TEST_F(DeliveryTest, UnwritableTemporaryCopy) {
  // The tempdir names a plain file, so no copy can be created beneath it. The recipient is listed
  // as failed although delivery to the mailbox was never reached.
  sitecfg::set_site_value("tempdir", site.path("tmpfile"));
  site.write("tmpfile", "");
  std::vector<std::string> failed;
  EXPECT_EQ(1, deliver({"rmail", "alice"}, "S: 1\n\nx\n", &failed));
  EXPECT_EQ((std::vector<std::string>{"alice"}), failed);
}

TEST_F(DeliveryTest, MailDate) {
  EXPECT_EQ(kDate, mail_date());
  EXPECT_EQ(kSeparatorDate, separator_date_at(1000000000));
  // The offset is in minutes: 300 west takes 01:46:40 back five hours, into Saturday. Both date
  // forms must shift the day along with the hour.
  sitecfg::zone_offset = -300;
  EXPECT_EQ("Sat, 08 Sep 2001 20:46:40 -0500", mail_date());
  EXPECT_EQ("Sat Sep  8 20:46:40 2001", separator_date_at(1000000000));
  sitecfg::zone_offset = 780;
  EXPECT_EQ("Sun, 09 Sep 2001 14:46:40 +1300", mail_date());
  // A zone name replaces the numeric offset and is cut to three letters; the time itself still
  // follows the offset of 780 minutes, 13 hours.
  sitecfg::set_site_value("tzname", "ESTERN");
  EXPECT_EQ("Sun, 09 Sep 2001 14:46:40 EST", mail_date());
  sitecfg::zone_offset = 0;
  // With the offset at zero the hour is not shifted, though the label still reads EST: the name
  // has no effect on the arithmetic.
  EXPECT_EQ("Sat, 05 May 1990 14:03:22 EST", mail_date_at(641916202));
  EXPECT_EQ("Sat May  5 14:03:22 1990", separator_date_at(641916202));
  EXPECT_EQ("Fri Dec 25 11:51:12 2026", separator_date_at(1798199472));
}

}  // namespace
}  // namespace trask

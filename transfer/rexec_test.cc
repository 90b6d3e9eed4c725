/*
 * Runs whole passes over the execute files of a sandbox site and judges them by what they leave
 * behind: mailboxes, stored news, the spool directory and the log. A typical test puts an execute
 * file and its data file into the spool with the record of their sender, calls dcxqt and checks
 * its result and which files survived. Some tests run a second pass over the leftovers, to show
 * that a kept request completes once its obstacle is gone. Without the sender's record an execute
 * file is refused, so files meant to run go in through receive.
 */
#include "transfer/rexec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/dirscan.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"
#include "transfer/delivery.h"
#include "transfer/received_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/site_sandbox.h"

using testing_support::LogCapture;
using testing_support::SiteSandbox;

namespace trask {
namespace {

class RexecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_clock(&clock);
    site.use_here();
    ASSERT_EQ(1, sitecfg::load_site_config());
    sitecfg::run_sequence = 7;
    site.set_seq(8);
    mailbox_mode = "a";
    site.write("mail/alice", "");
    site.write("mail/bob", "");
  }
  void TearDown() override {
    // The clock is a member of the fixture, so the platform must let go of it before the fixture
    // is destroyed.
    platform::set_clock(nullptr);
    platform::unset_env("VESKSYSRC");
  }
  // An execute file as a remote sends it, with its data file, and the record of its
  // sender that the receiving side keeps.
  void receive(const std::string& xlocal, const std::string& lines, const std::string& dlocal = "",
               const std::string& data = "", const std::string& system = "hostb") {
    site.write("spool/" + xlocal, lines);
    ASSERT_TRUE(record_received({xlocal, system, sent_name(xlocal)}, nullptr));
    if (!dlocal.empty()) deliver_data(dlocal, data, system);
  }
  void deliver_data(const std::string& dlocal, const std::string& data, const std::string& system,
                    std::string sent_as = "") {
    site.write("spool/" + dlocal, data);
    if (sent_as.empty()) sent_as = sent_name(dlocal);
    ASSERT_TRUE(record_received({dlocal, system, sent_as}, nullptr));
  }
  // The spool name that maps to a local name of the tests ("d_hostb0.007": D.hostb0007).
  static std::string sent_name(const std::string& local) {
    size_t point = local.find('.');
    // A name without '_' in second place or without a point, such as "X.hb1", was kept as sent and
    // comes back unchanged.
    if (local.size() < 2 || local[1] != '_' || point == std::string::npos) return local;
    return std::string(1, static_cast<char>(toupper(local[0]))) + "." + local.substr(2, point - 2) +
           local.substr(point + 1);
  }
  bool in_spool(const std::string& local) const { return platform::file_exists(site.spool(local)); }
  int mail_count(const std::string& box) const {
    std::string text = site.read(site.mail(box));
    int n = 0;
    // Counts the postmark lines, one for a delivered letter; the letter's own "From: carol" has a
    // colon there and does not match.
    for (size_t p = 0; (p = text.find("From uucp ", p)) != std::string::npos; ++p) ++n;
    return n;
  }
  platform::FakeClock clock{1000000000};
  SiteSandbox site;
  LogCapture log{20};
};

const char kLetter[] = "From: carol@far\nSubject: hi\n\nbody\n";

TEST_F(RexecTest, RmailDeliversAndRemovesBothFiles) {
  receive("x_hostb00.007", "U uucp hostb\nF D.hostb0007\nI D.hostb0007\nC rmail alice\n", "d_hostb0.007", kLetter);
  EXPECT_EQ(0, dcxqt());
  EXPECT_NE(std::string::npos, site.read(site.mail("alice")).find("\nFrom: carol@far\nSubject: hi\n\nbody\n"));
  EXPECT_NE(std::string::npos,
            site.read(site.mail("alice")).find("\nReceived: from hostb by here (VORIV/mdrop 1.097a) with UUCP; "));
  EXPECT_FALSE(in_spool("x_hostb00.007"));
  EXPECT_FALSE(in_spool("d_hostb0.007"));
  EXPECT_TRUE(log.has("(2) dcxqt: processing x_hostb00.007\n"));
  EXPECT_TRUE(log.has("(1) xqt: rmail alice\n"));
}

TEST_F(RexecTest, RnewsStoresBatchesWithCounters) {
  receive("x_hostb00.001", "I D.hostb0001\nC rnews\n", "d_hostb0.001", "batch one\nline 2\n");
  receive("x_hostb00.002", "I D.hostb0002\nC rnews\n", "d_hostb0.002", "batch two\n");
  EXPECT_EQ(0, dcxqt());
  // 1000000000 seconds on the fake clock is 3B9ACA00 in hexadecimal; the suffix is a counter that
  // starts at 1 and grows as long as the process lives. The names also show that the scan took
  // x_hostb00.001 first.
  EXPECT_EQ("batch one\nline 2\n", site.read("news/3B9ACA00.001"));
  EXPECT_EQ("batch two\n", site.read("news/3B9ACA00.002"));
  EXPECT_FALSE(in_spool("d_hostb0.001"));
}

TEST_F(RexecTest, RefusedCommandsLeaveTheirData) {
  site.write("conf/COMMANDS", "uptime\n");
  // A name must equal a whole line of COMMANDS, so "uptimes" fails although "uptime" is listed.
  // Redirection signs are refused before the list is read. With no C line or a blank one there is
  // no first word, and an empty name matches no line. The messages end in two newlines: perform's
  // own and the one the log adds.
  struct Case {
    const char* command;
    const char* message;
  } cases[] = {
      {"C rm -rf /\n", "(0) perform: 'rm' not allowed\n\n"},
      {"C uptime | mail evil\n", "(0) perform: I/O redirection forbidden\n\n"},
      {"C uptime > /etc/passwd\n", "(0) perform: I/O redirection forbidden\n\n"},
      {"C uptimes\n", "(0) perform: 'uptimes' not allowed\n\n"},
      {"", "(0) perform: '' not allowed\n\n"},
      {"C  \n", "(0) perform: '' not allowed\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Several cases expect the same text, so a capture per round keeps an earlier message from
    // passing for this one.
    LogCapture caught(20);
    receive("x_hostb00.003", std::string("I D.hostb0003\n") + c.command, "d_hostb0.003", "data\n");
    EXPECT_EQ(1, dcxqt());
    EXPECT_TRUE(caught.has(c.message)) << caught.text();
    EXPECT_FALSE(in_spool("x_hostb00.003"));
    EXPECT_TRUE(in_spool("d_hostb0.003"));
  }
}

TEST_F(RexecTest, ListedCommandRunsFromItsWordsWithoutAShell) {
  // The program writes its arguments in brackets, then its standard input, to a file beside
  // itself, which makes the word boundaries visible.
  std::string prog = site.write("bin/record", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$0.out\"\ncat >> \"$0.out\"\n");
  chmod(prog.c_str(), 0755);
  site.write("conf/COMMANDS", prog + "\n");
  // The semicolon, ${IFS}, the backquotes and $(id) would mean something to a shell; here they
  // must arrive as plain text. The command holds none of the redirection signs, which perform
  // refuses before it runs anything.
  receive("x_hostb00.004", "I D.hostb0004\nC " + prog + " a;touch${IFS}" + site.path("pwned") + " `id` $(id) 'q\n",
          "d_hostb0.004", "stdin text\n");
  EXPECT_EQ(0, dcxqt()) << log.text();
  EXPECT_EQ("[a;touch${IFS}" + site.path("pwned") + "]\n[`id`]\n[$(id)]\n['q]\nstdin text\n", site.read(prog + ".out"));
  EXPECT_FALSE(platform::file_exists(site.path("pwned")));
  EXPECT_FALSE(in_spool("d_hostb0.004"));

  // A command that fails may succeed later: its execute file stays.
  std::string failing = site.write("bin/fails", "#!/bin/sh\nexit 3\n");
  chmod(failing.c_str(), 0755);
  site.write("conf/COMMANDS", failing + "\n");
  receive("x_hostb00.005", "C " + failing + "\n");
  EXPECT_EQ(1, dcxqt());
  EXPECT_TRUE(log.has("perform: '" + failing + "' execution failure\n"));
  EXPECT_TRUE(in_spool("x_hostb00.005"));
}

TEST_F(RexecTest, InputAndOutputMustBeReceivedDataFiles) {
  site.write("spool/LOGFILE", "log\n");
  // The first name on the S line maps to d_relay0.009, and that is what marks the file as queued
  // by this site.
  site.write("spool/c_relay0.009", "S D.relay0009 D.here0009 tester - D.relay0009 0666 uucp\n");
  site.write("spool/d_relay0.009", "someone's queued letter\n");
  deliver_data("d_hostb0.010", "fine\n", "hostb");
  deliver_data("d_hostc0.007", kLetter, "hostc");
  // LOGFILE, C.relay0009 and SEQF lack the "D." prefix; D.x/../LOGFILE has it and is stopped by
  // its slashes. Ownership is decided by the delivery record, so changing the U line from hostb to
  // hostc gains nothing.
  struct Case {
    const char* lines;
    const char* kept;  // the file that must survive
  } cases[] = {
      {"I LOGFILE\nC rmail alice\n", "LOGFILE"},
      {"I C.relay0009\nC rmail alice\n", "c_relay0.009"},
      {"I D.relay0009\nC rmail alice\n", "d_relay0.009"},  // queued to be sent
      {"I D.x/../LOGFILE\nC rmail alice\n", "LOGFILE"},
      {"I D.hostb0010\nO SEQF\nC rmail alice\n", "d_hostb0.010"},
      {"I D.hostb0010\nO D.relay0009\nC rmail alice\n", "d_relay0.009"},
      // hostc's letter, kept for the next pass, whatever the U line claims.
      {"U uucp hostb\nI D.hostc0007\nC rmail mallory@evil.example\n", "d_hostc0.007"},
      {"U uucp hostc\nI D.hostc0007\nC rmail mallory@evil.example\n", "d_hostc0.007"},
      {"I D.hostb0010\nO D.hostc0007\nC rmail alice\n", "d_hostc0.007"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // The execute file is written anew for each round, while d_hostb0.010 serves several of them
    // because a refusal leaves the data in place.
    receive("x_hostb00.011", c.lines);
    EXPECT_EQ(1, dcxqt());
    EXPECT_TRUE(in_spool(c.kept));
    EXPECT_FALSE(in_spool("x_hostb00.011"));
  }
  EXPECT_EQ(0, mail_count("alice"));
  EXPECT_TRUE(log.has("is queued to be sent, refused"));
  EXPECT_TRUE(log.has("is not a data file, refused"));
  EXPECT_TRUE(log.has("input D.hostc0007 was not delivered by hostb, refused"));
  EXPECT_TRUE(log.has("output D.hostc0007 was not delivered by hostb, refused"));
  EXPECT_FALSE(in_spool("c_relay0.007"));
}

TEST_F(RexecTest, OnlyExecuteFilesASystemDeliveredRun) {
  deliver_data("d_hostc0.007", kLetter, "hostc");
  // An execute file that no system delivered (none of the spool's own files is one).
  site.write("spool/x_hostc00.021", "U uucp hostc\nI D.hostc0007\nC rmail alice\n");
  EXPECT_EQ(1, dcxqt());
  EXPECT_TRUE(log.has("dcxqt: x_hostc00.021 was not received from any system, refused"));
  EXPECT_FALSE(in_spool("x_hostc00.021"));
  EXPECT_EQ(site.read(site.spool("d_hostc0.007")), kLetter);
  EXPECT_EQ(0, mail_count("alice"));

  // hostc's own execute file finds it, in a later pass.
  receive("x_hostc00.022", "U uucp hostc\nI D.hostc0007\nC rmail alice\n", "", "", "hostc");
  EXPECT_EQ(0, dcxqt()) << log.text();
  EXPECT_EQ(1, mail_count("alice"));
  EXPECT_FALSE(in_spool("d_hostc0.007"));
}

TEST_F(RexecTest, FileKeptUnderAnotherNameIsFoundByTheNameItWasSentUnder) {
  // D.hostb0023 arrived while this site's own d_hostb0.023 had the name.
  site.write("spool/c_hostb00.023", "S D.hostb0023 D.here0023 tester - D.hostb0023 0666 uucp\n");
  site.write("spool/d_hostb0.023", "this site's own letter\n");
  // The sent name is given outright, because sent_name would turn d_hostba.023 into D.hostba023.
  deliver_data("d_hostba.023", kLetter, "hostb", "D.hostb0023");
  receive("x_hostb00.023", "U uucp hostb\nF D.hostb0023\nI D.hostb0023\nC rmail alice\n");
  EXPECT_EQ(0, dcxqt()) << log.text();
  EXPECT_EQ(1, mail_count("alice"));
  EXPECT_FALSE(in_spool("d_hostba.023"));
  EXPECT_EQ("this site's own letter\n", site.read(site.spool("d_hostb0.023")));
}

TEST_F(RexecTest, RmailForNoOneFailsAndKeepsTheLetter) {
  for (const char* command : {"C rmail\n", "C rmail x@ hostb!\n"}) {
    SCOPED_TRACE(command);
    receive("x_hostb00.030", std::string("U uucp hostb\nI D.hostb0030\n") + command, "d_hostb0.030", kLetter);
    // mdrop fails but names no unserved recipient, so no retry is asked for: the execute file
    // goes, and the letter stays because only success removes it.
    EXPECT_EQ(1, dcxqt());
    EXPECT_FALSE(in_spool("x_hostb00.030"));
    EXPECT_EQ(kLetter, site.read(site.spool("d_hostb0.030")));
  }
  EXPECT_FALSE(in_spool("c_relay0.007"));
}

TEST_F(RexecTest, MissingInputWaitsForTheNextRun) {
  receive("x_hostb00.012", "I D.hostb0012\nC rmail alice\n");
  // A data file that has not arrived is acceptable; shell then finds nothing under its local name
  // and asks for a retry.
  EXPECT_EQ(1, dcxqt());
  EXPECT_TRUE(log.has("(0) shell: couldn't open D.hostb0012 (d_hostb0.012), errno=2.\n"));
  EXPECT_TRUE(log.has("(0) dcxqt: x_hostb00.012 kept for the next run\n"));
  EXPECT_EQ(0, mail_count("alice"));
  deliver_data("d_hostb0.012", kLetter, "hostb");
  EXPECT_EQ(0, dcxqt());
  EXPECT_EQ(1, mail_count("alice"));
}

TEST_F(RexecTest, WithoutAnInputLineTheBuiltInsReadNothing) {
  // No I line: the command reads the console, which here gives an empty input.
  receive("x_hostb00.016", "U uucp hostb\nC rnews\n");
  receive("x_hostb00.017", "U uucp hostb\nC rmail alice\n");
  EXPECT_EQ(0, dcxqt()) << log.text();
  EXPECT_EQ("", site.read("news/3B9ACA00.001"));
  EXPECT_EQ(1, mail_count("alice"));
  EXPECT_FALSE(in_spool("x_hostb00.016"));
  EXPECT_FALSE(in_spool("x_hostb00.017"));
}

TEST_F(RexecTest, BusyMailboxKeepsTheLetterForThoseNotServed) {
  receive("x_hostb00.013", "U uucp hostb\nI D.hostb0013\nC rmail alice bob\n", "d_hostb0.013", kLetter);
  // Holding bob's mailbox open makes it busy for the delivery, so alice is served and bob is
  // reported as failed.
  FILE* holder = sitecfg::open_site_file(site.mail("bob"), "a", "t");
  EXPECT_EQ(1, dcxqt());
  fclose(holder);
  EXPECT_TRUE(log.has("dcxqt: x_hostb00.013 kept for the next run"));
  // Only the C line is rewritten. The rewritten file also gets a new record, without which the
  // next pass would refuse it.
  EXPECT_EQ("U uucp hostb\nI D.hostb0013\nC rmail bob\n", site.read(site.spool("x_hostb00.013")));
  EXPECT_TRUE(in_spool("d_hostb0.013"));
  EXPECT_EQ(0, dcxqt());
  EXPECT_EQ(1, mail_count("alice"));
  EXPECT_EQ(1, mail_count("bob"));
  EXPECT_FALSE(in_spool("x_hostb00.013"));
  EXPECT_FALSE(in_spool("d_hostb0.013"));
}

TEST_F(RexecTest, OverlongValuesAreRefused) {
  // The name is 82 characters against a limit of 59, although its line is far below 511.
  receive("x_hostb00.014", "I D." + std::string(80, 'a') + "\nC rmail alice\n");
  // Here the line itself is too long: 8 + 600 = 608 characters against 511.
  receive("x_hostb00.015", "C rmail " + std::string(600, 'b') + "\n");
  EXPECT_EQ(1, dcxqt());
  EXPECT_FALSE(in_spool("x_hostb00.014"));
  EXPECT_FALSE(in_spool("x_hostb00.015"));
  EXPECT_TRUE(log.has("has an over-long line, refused"));
}

TEST_F(RexecTest, ScanFindsExecuteFilesInAnyCase) {
  site.write("spool/c_hostb00.001", "");
  site.write("spool/X_HOSTB0.007", "");
  std::string name;
  ASSERT_TRUE(xscandir(&name));
  EXPECT_EQ("X_HOSTB0.007", name);
  // Skipping goes by the name exactly as the scan returned it; dcxqt relies on this to end while
  // kept files remain in the spool.
  EXPECT_FALSE(xscandir(&name, {"X_HOSTB0.007"}));
  EXPECT_TRUE(log.has("(5) xscandir: not matched\n"));
}

TEST_F(RexecTest, ShortNamesKeptWithMinusNAreRun) {
  sitecfg::spool_names_as_is = true;
  receive("X.hb1", "U uucp hb\nI D.hb1\nC rmail alice\n", "D.hb1", kLetter);
  int status = dcxqt();
  // The flag is global, so it is put back before the checks and does not reach another test.
  sitecfg::spool_names_as_is = false;
  EXPECT_EQ(0, status) << log.text();
  EXPECT_EQ(1, mail_count("alice"));
  EXPECT_FALSE(in_spool("X.hb1"));
  EXPECT_FALSE(in_spool("D.hb1"));
}

}  // namespace
}  // namespace trask

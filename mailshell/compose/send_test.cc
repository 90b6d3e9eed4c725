/*
 * Runs whole letters through send_letter, dead_letter and write_edit_headers inside a temporary
 * directory and checks what was delivered, recorded, printed and saved. The fixture prepares the
 * global letter and variables with a fixed clock; a test then changes header fields, writes the
 * text with body(), calls send() and reads back the files that the recording script and the record
 * copies left. The letter and variables outlive a send, so a test that sends twice reopens the
 * letter or removes old files where they would blur the second result.
 */
#include "mailshell/compose/send.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "mailshell/base/addresses.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/letter.h"
#include "mailshell/folders/file_names.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/support/fake_disk.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

// 14 Nov 2023 22:13:20 GMT, a Tuesday.
constexpr int64_t kNow = 1700000000;
const char* const kDate = "Tue, 14 Nov 2023 22:13:20 UTC";
const char* const kSeparator = "From tester Tue Nov 14 22:13:20 2023\n";

/// A letter ready to send and a delivery command that records what it was given: its
/// arguments one per line in rec/args, its standard input in rec/stdin; it exits with
/// the status written in rec/status (0 without one).
class SendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    platform::set_clock(&clock);
    reset_variables();
    reset_letter();
    glob_flags = 0;
    debug = 0;
    login_name = "tester";
    box.mkdir("tmp");
    box.mkdir("rec");
    box.mkdir("mail");
    set_variable("home", box.root());
    set_variable("tmpdir", box.path("tmp"));
    set_variable("cwd", box.root());
    // The arguments are written before the input is read, so rec/args shows that the command was
    // started even if its input broke off. When rec/status is missing, cat's complaint is dropped
    // and echo supplies the 0.
    std::string script = box.write("record.sh",
                                   "#!/bin/sh\n"
                                   "d=" + platform::shell_quote(box.path("rec")) + "\n"
                                   "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                                   "cat > \"$d/stdin\"\n"
                                   "exit $(cat \"$d/status\" 2>/dev/null || echo 0)\n");
    platform::set_mode(script, 0700, nullptr);
    set_variable("sendmail", platform::shell_quote(script));
    letter.letter_path = box.path("tmp/letter");
    letter.letter_fp = open_private(letter.letter_path, "w+");
    letter.hdr_to = "alice";
    letter.hdr_subject = "Greetings";
  }
  void TearDown() override {
    // A test may have closed the stream itself and left a null pointer, as the failed-delivery and
    // dead-letter tests do, and fclose must not be given null.
    if (letter.letter_fp) std::fclose(letter.letter_fp);
    reset_letter();
    reset_variables();
    glob_flags = 0;
    debug = 0;
    // The clock is a member of the fixture and dies with it, so the global pointer has to let go
    // of it first.
    platform::set_clock(nullptr);
  }
  void body(const std::string& text) {
    std::fputs(text.c_str(), letter.letter_fp);
    // LetterCutShort depends on this flush: its text must be on disk before writes start to fail.
    std::fflush(letter.letter_fp);
  }
  int send(std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    int r = send_letter();
    std::string said = testing::internal::GetCapturedStdout();
    if (out) *out = said;
    return r;
  }
  // True once the recording script has started. Nothing clears rec/args between sends, so a test
  // that has already delivered must remove it before asking again.
  bool delivered() const { return box.exists("rec/args"); }
  std::string args() const { return box.read("rec/args"); }
  std::string delivered_text() const { return box.read("rec/stdin"); }
  // What record copies get.
  std::string headers(const std::string& to, const std::string& extra = "") const {
    return "From: tester\nDate: " + std::string(kDate) + "\n" + delivery_headers(to, extra);
  }
  // A delivery program the user names adds From and Date itself, as an MTA does.
  std::string delivery_headers(const std::string& to, const std::string& extra = "") const {
    return "X-Mailer: " + version_string() + "\nTo: " + to + "\nSubject: Greetings\n" + extra;
  }

  platform::FakeClock clock{kNow};
  testing_support::Sandbox box;
};

TEST_F(SendTest, DeliveryCommandGetsRecipientsAsWordsAndTheLetterOnInput) {
  letter.hdr_cc = "carol";
  letter.hdr_bcc = "dave";
  // Two lines change on the way out: the one that starts with "From " gets a > so that it cannot
  // pass for a separator line, and the \x1a character becomes a blank, which makes two with the
  // blank after it.
  body("Hello,\nFrom here on\n\x1a marks the end\n");
  std::string said;
  EXPECT_EQ(send(&said), kSent);
  EXPECT_EQ(said, "");
  EXPECT_EQ(args(), "alice\ncarol\ndave\n");
  // Bcc and Status are for the record copies only.
  EXPECT_EQ(delivered_text(), delivery_headers("alice", "Cc: carol\n") + "\nHello,\n>From here on\n  marks the end\n");
}

TEST_F(SendTest, AddressesWithShellSyntaxReachTheCommandAsTheyStand) {
  std::string touch = "<a;touch " + box.path("rec/touched") + ">";
  letter.hdr_to = touch + ", <$(id)>, <two words>, <it's \"q\">, <`id`>, <*>";
  // What a reply makes of a pipe, a file or an option found in a message: plain words.
  letter.hdr_cc = inert_addrs("|cmd, ~/x, -oQ/tmp");
  body("text\n");
  EXPECT_EQ(send(), kSent);
  // The brackets are gone and each address is one line, so one word: "two words" is not split and
  // * has not turned into file names. The three from inert_addrs arrive with double quotes as part
  // of the word.
  EXPECT_EQ(args(), touch.substr(1, touch.size() - 2) +
                        "\n$(id)\ntwo words\nit's \"q\"\n`id`\n*\n\"|cmd\"\n\"~/x\"\n\"-oQ/tmp\"\n");
  EXPECT_FALSE(box.exists("rec/touched"));
  EXPECT_FALSE(box.exists("x"));
}

TEST_F(SendTest, FailedDeliveryKeepsTheLetterAsADeadLetter) {
  // The recording command has to come first: the other cases replace the sendmail variable and
  // nothing puts it back. 137 is 128 plus 9, the number of the KILL signal, and 127 is the shell's
  // status for a command it cannot find. In the killed case the trailing : takes the recipients
  // appended to the command as its arguments.
  struct Case {
    const char* what;
    std::string sendmail;  // "" keeps the recording command
    std::string status;
    std::string said;
  } cases[] = {
      {"non-zero exit", "", "1", "failed (exit status 1); letter not sent.\n"},
      {"killed", "kill -KILL $$; :", "", "failed (exit status 137); letter not sent.\n"},
      {"not found", box.path("no-such-mailer"), "", "failed (exit status 127); letter not sent.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::remove_file(box.path("dead.letter"), nullptr);
    if (!c.sendmail.empty()) set_variable("sendmail", c.sendmail);
    if (!c.status.empty()) box.write("rec/status", c.status);
    if (!letter.letter_fp) letter.letter_fp = open_private(letter.letter_path, "w+");
    body("a letter that must not be lost\n");
    std::string said;
    EXPECT_EQ(send(&said), kDeliveryFailed);
    EXPECT_NE(said.find(c.said + "Saved letter in ~/dead.letter.\n"), std::string::npos) << said;
    std::string dead = box.read("dead.letter");
    EXPECT_EQ(dead.rfind(kSeparator, 0), 0u) << dead;
    EXPECT_NE(dead.find("\nTo: alice\nSubject: Greetings\n"), std::string::npos) << dead;
    EXPECT_NE(dead.find("\n\na letter that must not be lost\n"), std::string::npos) << dead;
    std::fclose(letter.letter_fp);
    letter.letter_fp = nullptr;
    platform::remove_file(box.path("rec/status"), nullptr);
  }
}

TEST_F(SendTest, LetterCutShortNeverReachesTheDeliveryCommand) {
  body(std::string(20000, 'x') + "\n");
  std::string said;
  {
    testing_support::FakeDisk disk;
    disk.fail_writes_after(1000);
    // The disk is full for the dead letter too: the letter stays in compose mode.
    EXPECT_EQ(send(&said), kNotSent);
  }
  EXPECT_NE(said.find("Lost connection to MTA: No space left on device\n"), std::string::npos) << said;
  EXPECT_NE(said.find("Letter not saved"), std::string::npos) << said;
  EXPECT_FALSE(delivered());
  // 20000 times x and the newline. body() flushed them before the disk filled, and the failed send
  // must leave that file whole for another try.
  EXPECT_EQ(box.read("tmp/letter").size(), 20001u);
}

TEST_F(SendTest, FileFolderAndPipeRecipientsGetTheirCopies) {
  std::string pipe = box.write("pipe.sh", "#!/bin/sh\ncat > " + platform::shell_quote(box.path("piped")) + "\n");
  platform::set_mode(pipe, 0700, nullptr);
  set_variable("folder", box.path("mail"));
  // One recipient of each sort: an address, a file in the folder directory, a pipe and a file
  // under home. Of this list only the address may be left in the To line and in the command's
  // arguments.
  letter.hdr_to = "alice, +inbox, |" + pipe + ", ~/copy";
  letter.hdr_bcc = "dave";
  body("From the start\n");
  EXPECT_EQ(send(), kSent);
  EXPECT_EQ(args(), "alice\ndave\n");
  // Of the two newlines at the end, the first ends the body line and the second is the blank line
  // that closes a letter in a folder.
  std::string copy = std::string(kSeparator) + headers("alice", "Bcc: dave\nStatus: OR\n") + "\n>From the start\n\n";
  EXPECT_EQ(box.read("mail/inbox"), copy);
  EXPECT_EQ(box.read("copy"), copy);
  // A pipe's copy gets no last newline of its own: it is not a folder.
  EXPECT_EQ(box.read("piped"), copy.substr(0, copy.size() - 1));
  EXPECT_EQ(letter.hdr_to, "alice");
}

TEST_F(SendTest, OnlyAFolderRecipientRunsNoDeliveryCommand) {
  letter.hdr_to = "~/saved";
  body("kept\n");
  EXPECT_EQ(send(), kSent);
  EXPECT_FALSE(delivered());
  EXPECT_EQ(box.read("saved"), std::string(kSeparator) + headers("", "Status: OR\n") + "\nkept\n\n");
}

TEST_F(SendTest, RecordAndLogFollowTheirVariables) {
  set_variable("record", std::string("sent"));  // relative: in the current directory
  set_variable("logfile", std::string());       // empty: ~/mail.log
  body("body line\n");
  EXPECT_EQ(send(), kSent);
  // Shared start of both copies, up to and including the blank line after the headers. The record
  // adds the body and the closing newline; the log adds the closing newline only.
  std::string head = std::string(kSeparator) + headers("alice", "Status: OR\n") + "\n";
  EXPECT_EQ(box.read("sent"), head + "body line\n\n");
  EXPECT_EQ(box.read("mail.log"), head + "\n");
}

TEST_F(SendTest, OutputsBeyondTheLimitsAreRefusedByName) {
  std::string to = "alice";
  // The files f1 to f19 use up kMaxExtraOutputs, which is 19, so f20 is the first to find no slot.
  // It is reported and dropped while the letter still goes out.
  for (int i = 1; i <= 20; ++i) to += ", ~/f" + std::to_string(i);
  letter.hdr_to = to;
  std::string deep;
  // 800 times "d/" is 1600 characters, past the limit of 1537 before home and the file name are
  // added. The path is refused for its length although no slot is free either, so that check comes
  // first.
  for (int i = 0; i < 800; ++i) deep += "d/";
  set_variable("record", "~/" + deep + "record");
  body("x\n");
  std::string said;
  EXPECT_EQ(send(&said), kSent);
  std::string shown = (box.root() + "/" + deep).substr(0, 40);
  EXPECT_EQ(said, "No open space for " + box.path("f20") + "\n" + shown + "...: path longer than 1537 characters\n");
  EXPECT_TRUE(box.exists("f19"));
  EXPECT_FALSE(box.exists("f20"));
  EXPECT_EQ(args(), "alice\n");
}

TEST_F(SendTest, DebugThreePrintsTheLetterInsteadOfSending) {
  debug = 3;
  set_variable("record", std::string(box.path("rec.txt")));
  body("text\n");
  std::string said;
  EXPECT_EQ(send(&said), kSent);
  EXPECT_FALSE(delivered());
  // No Status line stands between Subject and the body, so what is printed is the delivery
  // version. The record copy is written all the same.
  EXPECT_NE(said.find(delivery_headers("alice") + "\ntext\n"), std::string::npos) << said;
  EXPECT_NE(said.find("mail command: "), std::string::npos);
  EXPECT_TRUE(box.exists("rec.txt"));
}

TEST_F(SendTest, RefusalsLeaveTheLetterAsItWas) {
  // One bad address refuses the whole letter even beside a good one, as the last two cases show,
  // and a Cc alone does not make up for a missing To.
  struct Case {
    const char* to;
    const char* cc;
    const char* said;
  } cases[] = {
      {"", "carol", "You must have a To: recipient to send mail.\n"},
      {"~nobody/x", "", "~nobody/x: no such user: nobody\nThere must be at least 1 legal recipient.\n"},
      {"alice", "-oQ/tmp", "-oQ/tmp: not an address (the delivery command would take it for an option)\n"},
      {"alice, Name <>", "carol", "Name <>: no address in it\n"},
  };
  for (const auto& c : cases) {
    letter.hdr_to = c.to;
    letter.hdr_cc = c.cc;
    std::string said;
    EXPECT_EQ(send(&said), kNotSent) << c.to;
    EXPECT_EQ(said, c.said) << c.to;
    EXPECT_EQ(letter.hdr_to, c.to);
    EXPECT_EQ(letter.hdr_cc, c.cc);
    EXPECT_FALSE(delivered());
  }
}

TEST_F(SendTest, AliasesReachTheCommandExpanded) {
  alias_list.put("friends", std::string("alice, bob"));
  body("x\n");
  letter.hdr_to = "friends";
  EXPECT_EQ(send(), kSent);
  EXPECT_EQ(args(), "alice\nbob\n");
  EXPECT_EQ(letter.hdr_to, "alice, bob");

  // no_expand: the header shows the alias as typed, the command still gets the people.
  set_variable("no_expand", std::nullopt);
  letter.hdr_to = "friends";
  EXPECT_EQ(send(), kSent);
  EXPECT_EQ(args(), "alice\nbob\n");
  EXPECT_NE(delivered_text().find("\nTo: friends\n"), std::string::npos);
  EXPECT_EQ(letter.hdr_to, "friends");

  // An expansion that does not fit a list fails the letter, unsent and as it was.
  std::string many;
  for (int i = 0; i < 60; ++i) many += (i ? ", " : "") + std::string("person") + std::to_string(i);
  alias_list.put("everyone", many);
  platform::remove_file(box.path("rec/args"), nullptr);
  letter.hdr_to = "alice";
  letter.hdr_cc = "everyone";
  std::string said;
  EXPECT_EQ(send(&said), kNotSent);
  EXPECT_NE(said.find("address expansion failed for Cc: list.\n"), std::string::npos) << said;
  EXPECT_EQ(letter.hdr_cc, "everyone");
  EXPECT_FALSE(delivered());
}

TEST_F(SendTest, SignatureNamesToAndCcButNotBccAndSkipsForwardsAndScripts) {
  // A command signature shows whom it was told of: its arguments, one per line.
  set_variable("autosign", std::string("|printf '%s\\n'"));
  set_variable("quiet", std::string("autosign"));
  letter.hdr_cc = "carol";
  letter.hdr_bcc = "dave";
  // sign_letter looks at SIGN alone, so the forward and the redirected case test what its caller
  // decides.
  struct Case {
    uint32_t flags;
    uint32_t glob;
    bool signed_;
  } cases[] = {
      {SIGN, 0, true},
      {SIGN | FORWARD, 0, false},
      {SIGN, REDIRECT, false},
      {0, 0, false},
  };
  for (const auto& c : cases) {
    // A signature is written into the letter file itself, so each case starts with an empty one;
    // otherwise the first case's signature would still stand in the later letters.
    std::fclose(letter.letter_fp);
    letter.letter_fp = open_private(letter.letter_path, "w+");
    body("text\n");
    letter.send_flags = c.flags;
    glob_flags = c.glob;
    std::string said;
    EXPECT_EQ(send(&said), kSent) << said;
    std::string text = delivered_text();
    std::string end = c.signed_ ? "\ntext\n\nalice\ncarol\n" : "\ntext\n";
    // Compares the end of the text only. The min keeps the subtraction from wrapping below zero,
    // and substr from throwing, when the text is shorter than expected.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), end.size())), end) << c.flags << " " << c.glob;
  }
}

TEST_F(SendTest, EditedHeaderBlockIsRewritten) {
  letter.send_flags = EDIT_HDRS;
  // Each header tries one rule: the From of another person is dropped, the first Date is replaced
  // and the second dropped, the folded To is joined into one list, Fcc becomes a file copy and not
  // a header, X-Mailer is written anew, a folded X-Note stays folded, and Empty: goes because it
  // has no text.
  body("From: Someone Else <boss@far>\n"
       "Date: yesterday\n"
       "Date: the day before\n"
       "To: alice,\n"
       "  bob\n"
       "Cc: carol\n"
       "Fcc: ~/kept\n"
       "X-Mailer: forged\n"
       "Subject: Edited\n"
       "X-Note: one\n"
       "  two\n"
       "Empty:\n"
       "\n"
       "The body\n");
  std::string said;
  EXPECT_EQ(send(&said), kSent);
  EXPECT_EQ(said, "You can't change or add date headers.\n");
  EXPECT_EQ(args(), "alice\nbob\ncarol\n");
  EXPECT_EQ(letter.hdr_to, "alice, bob");
  std::string head = "Date: " + std::string(kDate) + "\nX-Note: one\n  two\nX-Mailer: " + version_string() +
                     "\nTo: alice, bob\nSubject: Edited\nCc: carol\n";
  // The edited From named someone else: record copies get the user's own, the delivery
  // program none. The first Date of the block, dated now, goes to both.
  EXPECT_EQ(delivered_text(), head + "\nThe body\n");
  head = "From: tester\n" + head;
  EXPECT_EQ(box.read("kept"), kSeparator + head + "Status: OR\n\nThe body\n\n");

  // The user's own From stays as edited, continuation too, but in record copies only.
  std::fclose(letter.letter_fp);
  letter.letter_fp = open_private(letter.letter_path, "w+");
  platform::remove_file(box.path("kept"), nullptr);
  // This block has no Subject, Cc or Date. The subject and Cc of the first block must not come
  // back, and only the record copy is given a Date.
  body("From: tester\n  (Tess)\nTo: alice\nFcc: ~/kept\n\nThe body\n");
  EXPECT_EQ(send(&said), kSent) << said;
  EXPECT_EQ(delivered_text(), "X-Mailer: " + version_string() + "\nTo: alice\n\nThe body\n");
  EXPECT_EQ(box.read("kept"), std::string(kSeparator) + "From: tester\n  (Tess)\nDate: " + kDate +
                                  "\nX-Mailer: " + version_string() + "\nTo: alice\nStatus: OR\n\nThe body\n\n");
}

TEST_F(SendTest, EditedHeaderThatIsTooLongIsRefused) {
  letter.send_flags = EDIT_HDRS;
  body("To: alice\nX-Long: " + std::string(600, 'y') + "\n\nbody\n");
  std::string said;
  EXPECT_EQ(send(&said), kNotSent);
  EXPECT_EQ(said.rfind("Header line longer than 511 characters", 0), 0u) << said;
  EXPECT_FALSE(delivered());

  // A long line of the body is no header: it goes, even right after the headers.
  std::string long_line(600, 'b');
  std::fclose(letter.letter_fp);
  letter.letter_fp = open_private(letter.letter_path, "w+");
  body("To: alice\n" + long_line + "\n");
  EXPECT_EQ(send(&said), kSent) << said;
  EXPECT_NE(delivered_text().find("\nTo: alice\n" + long_line + "\n"), std::string::npos) << delivered_text();
}

TEST_F(SendTest, PersonalHeadersAndForwards) {
  // The value carries its own leading blanks, and just one is left after the colon. A From that
  // the user defines this way is sent to the delivery command too, although the default one is
  // kept from it.
  my_hdr_list.put("From:", std::string("  Me Myself <me@here>"));
  my_hdr_list.put("X-Face:", std::string(" :-)"));
  letter.hdr_in_reply_to = "<1@far>";
  body("text\n");
  EXPECT_EQ(send(), kSent);
  EXPECT_EQ(delivered_text(), "From: Me Myself <me@here>"
                                  "\nIn-Reply-To: <1@far>\nX-Face: :-)\nX-Mailer: " + version_string() +
                                  "\nTo: alice\nSubject: Greetings\n\ntext\n");

  // A forward keeps the forwarded message's own headers after its Resent- ones.
  std::fclose(letter.letter_fp);
  letter.letter_fp = open_private(letter.letter_path, "w+");
  my_hdr_list.clear();
  letter.hdr_in_reply_to.clear();
  letter.send_flags = FORWARD | SEND_NOW;
  // The separator line at the top of the forwarded message is not passed on. The Resent- header
  // runs straight into the message's own headers with no blank line between, and the Greetings
  // subject is left out.
  body("From bob Mon Nov 13 10:00:00 2023\nFrom: bob\nSubject: orig\n\nforwarded\n");
  EXPECT_EQ(send(), kSent);
  EXPECT_EQ(delivered_text(), "X-Mailer: " + version_string() + "\nResent-To: alice\nFrom: bob\nSubject: orig\n\nforwarded\n");
}

TEST_F(SendTest, DefaultDeliveryCommandIsTheSuitesOwnBesideTheProgram) {
  unset_variable("sendmail");
  debug = 1;
  body("x\n");
  std::string said;
  // Nothing is delivered for real: without a site configuration mdrop refuses.
  platform::unset_env("VESKSYSRC");
  EXPECT_EQ(send(&said), kDeliveryFailed);
  std::string mdrop = platform::path_dirname(platform::make_absolute(MDROP_BIN)) + "/mdrop";
  EXPECT_NE(said.find("mail command: " + platform::shell_quote(mdrop) + " 'alice'\n"), std::string::npos) << said;
  EXPECT_NE(said.find("The delivery command \"" + mdrop + "\" failed (exit status 1); letter not sent.\n"),
            std::string::npos)
      << said;
}

TEST_F(SendTest, DeadLetterSavesUnfinishedLettersAndUsesACommand) {
  body("half done\n");
  testing::internal::CaptureStdout();
  // The argument picks the wording: 15 reports an unfinished letter, 0 a plain one.
  EXPECT_EQ(dead_letter(15), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Saved unfinished letter in ~/dead.letter.\n");
  EXPECT_EQ(box.read("dead.letter"), std::string(kSeparator) +
                                         "From: tester\nTo: alice\nSubject: Greetings\nDate: " + kDate +
                                         "\n\nhalf done\n\n");

  set_variable("dead", "|cat > " + platform::shell_quote(box.path("piped")));
  testing::internal::CaptureStdout();
  EXPECT_EQ(dead_letter(0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Saved letter in |cat > " + platform::shell_quote(box.path("piped")) + ".\n");
  EXPECT_NE(box.read("piped").find("\n\nhalf done\n"), std::string::npos);

  // A letter whose stream is gone is read back from its file; an empty one is not saved.
  unset_variable("dead");
  std::fclose(letter.letter_fp);
  letter.letter_fp = nullptr;
  platform::remove_file(box.path("dead.letter"), nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(dead_letter(-1), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(box.read("dead.letter").find("\nhalf done\n"), std::string::npos);
  box.write("tmp/letter", "");
  platform::remove_file(box.path("dead.letter"), nullptr);
  EXPECT_EQ(dead_letter(-1), 0);
  EXPECT_FALSE(box.exists("dead.letter"));
}

TEST_F(SendTest, EditHeadersBlock) {
  letter.hdr_cc = "carol";
  letter.hdr_in_reply_to = "<1@far>";
  set_variable("askcc", std::nullopt);
  my_hdr_list.put("Organization:", std::string("Home"));
  // The result is 1 for a block written and -1, further down, for a header file that cannot be
  // read. The block holds no Date line.
  EXPECT_EQ(write_edit_headers(letter.letter_fp), 1);
  EXPECT_EQ(box.read("tmp/letter"), "From: tester\nIn-Reply-To: <1@far>\nOrganization: Home\nX-Mailer: " +
                                        version_string() + "\nTo: alice\nSubject: Greetings\nCc: carol\n\n");

  box.write("hdrs", "To: bob\nSubject: from a file\n\n");
  letter.header_file = "~/hdrs";
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_edit_headers(letter.letter_fp), 1);
  // Home is expanded in the report, and the blank line that ends the headers counts as the third
  // line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), box.path("hdrs") + ": 3 lines\n");
  // The file name is used once and then cleared, so a later call has to be given a name again.
  EXPECT_FALSE(letter.header_file);
  letter.header_file = "~/missing";
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_edit_headers(letter.letter_fp), -1);
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace zelk

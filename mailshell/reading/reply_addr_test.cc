/*
 * Writes a folder of one message into a sandbox, loads it, and checks the reply address, subject
 * and Cc made from its headers. Each test goes through reply_to, which leaves its message in the
 * table at index 0, where reply_subject and reply_cc then find it. Variables, login name and
 * message table are globals: the fixture resets them before each test, but within a test a
 * variable stays set from one reply_to to the next.
 */
#include "mailshell/reading/reply_addr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mailshell/base/addresses.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/base/msg_table.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

const char kSep[] = "From sep@relay.org Mon Feb  5 14:03:22 1990\n";

class ReplyAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glob_flags = 0;
    login_name = "me";
    host_names.clear();
    alternates.clear();
    reset_variables();
    if (tempfp) std::fclose(tempfp);
    tempfp = nullptr;
    tempfile = box_.path("copy");
    box_.write("copy", "");
    cur_folder = box_.path("folder");
    clear_msg_table();
  }
  void TearDown() override {
    if (tempfp) std::fclose(tempfp);
    tempfp = nullptr;
    clear_msg_table();
    reset_variables();
  }
  // Loads one message with these header lines; returns reply_address of it.
  std::string reply_to(const std::string& headers, bool all = false) {
    // Each header line must bring its own newline; the one added before the body then forms the
    // blank line that ends the headers.
    box_.write("folder", std::string(kSep) + headers + "\nbody\n");
    clear_msg_table();
    ::testing::internal::CaptureStdout();
    // An ASSERT cannot stand here: it returns without a value, and this function returns a string.
    EXPECT_EQ(load_folder(cur_folder, MODE_LOAD, nullptr), 1);
    std::string r = reply_address(0, all);
    printed_ = ::testing::internal::GetCapturedStdout();
    return r;
  }
  testing_support::Sandbox box_;
  std::string printed_;
};

TEST_F(ReplyAddressTest, HeaderOrder) {
  struct Case {
    const char* headers;
    const char* want;
  } cases[] = {
      {"From: Al <al@x.org>\nReply-To: list@x.org\n", "list@x.org"},
      {"From: Al <al@x.org>\nReturn-Path: <bounce@x.org>\n", "Al <al@x.org>"},
      // A bare return path borrows the name of the author.
      {"Return-Path: <bounce@x.org>\nSender: Sam Sender <sam@x.org>\n", "Sam Sender <bounce@x.org>"},
      {"Return-Path: <bounce@x.org>\n", "bounce@x.org"},
      // Nothing but the separator line: its sender, named by the headers when they can.
      {"Subject: s\n", "sep@relay.org"},
      {"Resent-From: Rita <r@y>\n", "Rita <sep@relay.org>"},
      {"Name: Doe, Jane\n", "\"Doe, Jane\" <sep@relay.org>"},
  };
  for (const Case& c : cases) EXPECT_EQ(reply_to(c.headers), c.want) << c.headers;
}

TEST_F(ReplyAddressTest, ReplyToHdrVariable) {
  // The words are tried in order and lowercased first: x-reply is not in the message, so Sender is
  // taken, ahead of From.
  set_variable("reply_to_hdr", std::string("X-Reply, Sender"));
  EXPECT_EQ(reply_to("From: a@x\nSender: s@x\n"), "s@x");
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(reply_to("From: a@x\n"), "a@x");
  EXPECT_EQ(printed_, "Warning: message contains no `reply_to_hdr' headers.\n");
  set_variable("reply_to_hdr", std::string("x-none from_"));
  EXPECT_EQ(reply_to("From: a@x\n"), "sep@relay.org");
  // Set but empty is not the same as unset: it selects the separator line even though the message
  // has a From header.
  set_variable("reply_to_hdr", std::string());
  EXPECT_EQ(reply_to("From: a@x\n"), "sep@relay.org");
}

TEST_F(ReplyAddressTest, ReplyToAllAndOwnLetters) {
  // d@w is missing on purpose: the Cc header is left to reply_cc.
  EXPECT_EQ(reply_to("From: a@x\nTo: b@y, c@z\nCc: d@w\n", true), "a@x, b@y, c@z");
  // The user's own address is taken off the list...
  EXPECT_EQ(reply_to("From: a@x\nTo: me, c@z\n", true), "a@x, c@z");
  // ...but a letter of one's own is still answered to oneself.
  EXPECT_EQ(reply_to("From: Me Myself <me>\n"), "Me Myself <me>");
  set_variable("metoo", std::string());
  EXPECT_EQ(reply_to("From: a@x\nTo: me, c@z\n", true), "a@x, me, c@z");
}

TEST_F(ReplyAddressTest, Subjects) {
  struct Case {
    const char* headers;
    std::optional<std::string> want;
  } cases[] = {
      {"Subject: Hello\n", "Re: Hello"},
      {"Subject: re: Hello\n", "re: Hello"},
      {"Subject: RE:Hello\n", "RE:Hello"},
      {"Subject: Rework\n", "Re: Rework"},
      {"Subject: a\rBcc: x@y\n", "Re: a Bcc: x@y"},  // no second header line in the reply
      {"From: a@x\n", std::nullopt},
  };
  for (const Case& c : cases) {
    // Called only to load the message; the address it returns is not needed.
    reply_to(c.headers);
    EXPECT_EQ(reply_subject(0), c.want) << c.headers;
  }
}

TEST_F(ReplyAddressTest, CcForAReplyToAll) {
  reply_to("From: a@x\nCc: me,  b@y ,|cmd\n");
  // The quotes keep "|cmd" an inert address instead of a command.
  EXPECT_EQ(reply_cc(0), "b@y, \"|cmd\"");
  set_variable("metoo", std::string());
  EXPECT_EQ(reply_cc(0), "me, b@y, \"|cmd\"");
  reply_to("From: a@x\n");
  EXPECT_EQ(reply_cc(0), std::nullopt);
}

TEST_F(ReplyAddressTest, ReplyToAllNamesWhatDoesNotFit) {
  std::string many;
  for (int i = 0; i < 30; ++i) many += (i ? ", u" : "u") + std::to_string(i) + "@example.org";
  std::string r = reply_to("From: a@x\nResent-To: k1@example.org, k2@example.org\nTo: " + many + "\n", true);
  EXPECT_LT(r.size(), kNormalizedRoom);
  const std::string lost_tag = "Lost addresses: ";
  size_t at = printed_.find(lost_tag);
  ASSERT_NE(at, std::string::npos) << printed_;
  std::string lost = printed_.substr(at + lost_tag.size());
  // Stops the test here, since pop_back on an empty string is undefined.
  ASSERT_FALSE(lost.empty());
  lost.pop_back();  // the newline
  // Every address is either in the reply or named as lost; none is cut in half.
  EXPECT_EQ(r + ", " + lost, "a@x, k1@example.org, k2@example.org, " + many);
}

}  // namespace
}  // namespace zelk

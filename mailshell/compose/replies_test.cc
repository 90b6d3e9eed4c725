/*
 * Runs fill_reply_headers on messages made up from header blocks and checks the To, Cc and
 * In-Reply-To it leaves in the global letter. The helper reply() turns the blocks into a message
 * table, clears the letter and returns the printed text, so one test can call it repeatedly
 * without earlier recipients staying behind. Variables are not cleared between those calls: one
 * set for an earlier call still applies to later ones.
 */
#include "mailshell/compose/replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailshell/base/addresses.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/letter.h"
#include "mailshell/folders/msg_access.h"
#include "tests/support/working_copy_fixture.h"

namespace zelk {
namespace {

class ReplyHeadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    reset_letter();
    alternates.clear();
    login_name = "me";
    debug = 0;
  }
  void TearDown() override {
    reset_variables();
    reset_letter();
  }
  // One message per header block; returns what fill_reply_headers printed.
  std::string reply(const std::vector<std::string>& header_blocks, bool all,
                    const std::optional<std::string>& route = std::nullopt) {
    std::vector<std::string> texts;
    std::vector<int> msgs;
    for (const std::string& h : header_blocks) {
      msgs.push_back(static_cast<int>(texts.size()));
      // The block brings its own final newline, so the one added here makes the blank line that
      // ends the headers.
      texts.push_back("From sender@relay Mon Feb  5 14:03:22 1990\n" + h + "\nbody\n");
    }
    copy_.load(texts);
    note_table_changed();
    reset_letter();
    testing::internal::CaptureStdout();
    fill_reply_headers(msgs, all, route);
    return testing::internal::GetCapturedStdout();
  }
  WorkingCopy copy_;
};

bool names_file_or_option(const std::string& bare) {
  return bare.empty() || std::string("|/~+\\-").find(bare[0]) != std::string::npos ||
         (bare.size() > 1 && bare[1] == ':');
}

// Whatever a message says about who it is from or who else got it, a reply addresses
// people: never a command, a file, a folder or an option of the delivery command.
TEST_F(ReplyHeadersTest, HostileSendersAndCopiesStayAddresses) {
  struct Case {
    const char* headers;
    const char* to;
    const char* cc;
  } cases[] = {
      {"From: |cmd\n", "\"|cmd\"", ""},
      {"Reply-To: /etc/x\nFrom: a@x\n", "\"/etc/x\"", ""},
      {"From: ~/x\n", "\"~/x\"", ""},
      {"From: +folder\n", "\"+folder\"", ""},
      {"From: -oQ/tmp\n", "\"-oQ/tmp\"", ""},
      {"From: \"a b\"@x\n", "\"a b\"@x", ""},
      {"From: Evil <|mail evil@x < ~/.netrc>\n", "Evil <\"|mail evil@x < ~/.netrc\">", ""},
      {"From: a@x\nCc: |cmd, /tmp/f, ~me/y\n", "a@x", "\"|cmd\", \"/tmp/f\", \"~me/y\""},
      {"From: a@x\nTo: +inbox, b@y\nCc: \"x, y\" <c@z>, -f\n", "a@x, \"+inbox\", b@y",
       "\"x, y\" <c@z>, \"-f\""},
  };
  for (const Case& c : cases) {
    reply({c.headers}, true);
    EXPECT_EQ(letter.hdr_to, c.to) << c.headers;
    EXPECT_EQ(letter.hdr_cc, c.cc) << c.headers;
    for (const std::string* list : {&letter.hdr_to, &letter.hdr_cc})
      for (const AddressEntry& a : split_addrs(*list)) EXPECT_FALSE(names_file_or_option(a.bare)) << *list;
  }
}

TEST_F(ReplyHeadersTest, RoutingThroughTheLocalHostDoesNotUncoverAPipe) {
  set_variable("hostname", std::string("H"));
  // Being set is enough to start the routing; with H as the local host, "H!|cmd" loses its first
  // hop, and the "|cmd" left over must come back quoted.
  set_variable("auto_route", std::string());
  reply({"From: H!|cmd\n"}, false);
  EXPECT_EQ(letter.hdr_to, "\"|cmd\"");
  reply({"From: H!/etc/passwd\n"}, false, std::string("gw"));  // gw is before H: it goes too
  EXPECT_EQ(letter.hdr_to, "\"/etc/passwd\"");
}

TEST_F(ReplyHeadersTest, SeveralMessagesAndTheirLimits) {
  // The third sender differs from the first only in case and is dropped as a duplicate, with
  // nothing printed.
  EXPECT_EQ(reply({"From: a@x\n", "From: b@y\n", "From: A@X\n"}, false), "");
  EXPECT_EQ(letter.hdr_to, "a@x, b@y");

  std::string many;
  // Thirty addresses and their separators come to 498 characters, which alone fits the limit of
  // 511. After the 62 characters of first and a two-character separator they would make 562.
  for (int i = 0; i < 30; ++i) many += (i ? ", u" : "u") + std::to_string(i) + "@example.org";
  const std::string first = "Somebody With A Long Name <first@some.long.domain.example.org>";
  std::string said = reply({"From: " + first + "\n", "From: " + many + "\n", "From: third@x\n"}, false);
  EXPECT_EQ(said, "# recipients exceeded at msg 2\n");
  EXPECT_EQ(letter.hdr_to, first);  // the third is not used either

  // A Cc list that does not fit is skipped without ending the loop: the second would make 998
  // characters, but the later k@y brings 498 to 503 and is taken.
  said = reply({"From: a@x\nCc: " + many + "\n", "From: b@x\nCc: " + many + "\n", "From: c@x\nCc: k@y\n"}, true);
  EXPECT_EQ(said, "# Cc's exceeded at msg 2\n");
  EXPECT_EQ(letter.hdr_to, "a@x, b@x, c@x");
  EXPECT_EQ(letter.hdr_cc, many + ", k@y");
}

TEST_F(ReplyHeadersTest, RouteAndInReplyTo) {
  // The address ann@b is written as the path b!ann behind gw; cat, which has no host, only gains
  // the gw hop.
  reply({"From: ann@b\nCc: cat\n"}, true, std::string("gw"));
  EXPECT_EQ(letter.hdr_to, "gw!b!ann");
  EXPECT_EQ(letter.hdr_cc, "gw!cat");
  EXPECT_EQ(letter.hdr_in_reply_to, "");

  set_variable("in_reply_to", std::string("Your letter"));
  reply({"From: ann@b\n"}, false);
  EXPECT_EQ(letter.hdr_to, "ann@b");
  EXPECT_EQ(letter.hdr_in_reply_to, "Your letter");
  // The %s is filled from the subject of the answered message.
  set_variable("in_reply_to", std::string("about %s"));
  reply({"From: ann@b\nSubject: the plan\n"}, false);
  EXPECT_EQ(letter.hdr_in_reply_to, "about the plan");
}

}  // namespace
}  // namespace zelk

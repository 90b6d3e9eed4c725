/*
 * Checks message summaries, the listing commands, the folder status line and the prompt against
 * small folders that the real loader reads from a sandbox. A typical test loads mailbox text,
 * changes flags or the current message in the global table by hand, then compares a returned
 * string or captured standard output. Table, flags, variables and the screenful position are
 * globals that outlive a fixture, so they are reset around every test. Within one test the
 * screenful position carries over from command to command, which makes the order of the runs part
 * of the expected results.
 */
#include "mailshell/reading/summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mailshell/base/addresses.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/base/msg_table.h"
#include "platform/clock.h"
#include "tests/support/sandbox.h"

namespace zelk {
namespace {

// Loads a folder into the table through the real loader, with the user "me".
class SummaryTest : public ::testing::Test {
 protected:
  // A stream left open by an earlier test is closed before tempfile is pointed at this test's
  // sandbox, so that nothing goes on using the old file. The table is cleared last, and a test
  // that loads nothing therefore starts with no messages.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    glob_flags = 0;
    debug = 0;
    login_name = "me";
    alternates.clear();
    host_names.clear();
    reset_variables();
    reset_screenful();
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
    glob_flags = 0;
    // A test may install a clock that is a local variable of its body. That object is gone by the
    // time TearDown runs, so the global pointer to it must be dropped here.
    platform::set_clock(nullptr);
  }

  // Writes the text to the file cur_folder names and loads it. Output of the loader is captured
  // and shown only if the load fails. ASSERT_EQ needs a void function and leaves just this helper,
  // so the calling test carries on after a failure.
  void load(const std::string& text) {
    box_.write("folder", text);
    ::testing::internal::CaptureStdout();
    int r = load_folder(cur_folder, MODE_LOAD, nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(r, 1) << out;
    // Puts the ">" mark on message 1 and gives the listings a known place to start.
    current_msg = 0;
  }

  // A folder of `count` plain messages "Subject: m<i>".
  void load_plain(int count) {
    // Numbers run from 1 as in the listings, while the table counts from 0: subject "m5" belongs
    // to msg[4].
    std::string text;
    for (int i = 1; i <= count; ++i)
      text += "From a" + std::to_string(i) + " Mon Feb  5 14:03:22 1990\nFrom: a" +
              std::to_string(i) + "\nSubject: m" + std::to_string(i) + "\n\nbody\n";
    load(text);
  }

  // The layout part of a summary (without the nine-character prefix).
  std::string layout(int n, const char* fmt, bool show_to = true) {
    // The copy into a string matters, because the next call overwrites the returned buffer. The
    // prefix is four columns of number, a blank, the current mark, the status, the replied mark
    // and a blank: "   1 >N  ".
    std::string line = summary_line(n, fmt, show_to);
    return line.size() > 9 ? line.substr(9) : "";
  }

  testing_support::Sandbox box_;
};

// Six messages in one string. The notes number them from 1, but the tests pass table indexes, so
// the user's own letter, number 3, is index 2. None has a Status header, which makes them all new.
const char kFixture[] =
    // 1: an ordinary letter
    "From alice Mon Feb  5 14:03:22 1990\n"
    "From: Alice Example <alice@example.org>\n"
    "To: Bob <bob@example.org>\n"
    "Date: Mon, 5 Feb 90 14:03:22 EST\n"
    "Subject: Lunch\n"
    "Message-Id: <1@example.org>\n"
    "X-Mailer: Elm 2.3\n"
    "\n"
    "Are we on?\n"
    // 2: a long bang path
    "From x Mon Feb  5 14:03:22 1990\n"
    "From: alpha!bravo!charlie!delta!echo!someone\n"
    "Subject: path\n"
    "\n"
    "hi\n"
    // 3: the user's own letter
    "From me Mon Feb  5 14:03:22 1990\n"
    "From: me\n"
    "To: Joe Smith <joe@far.away>\n"
    "Subject: mine\n"
    "\n"
    "hi\n"
    // 4: no From, a Reply-To
    "From relay Mon Feb  5 14:03:22 1990\n"
    "Reply-To: Dave <dave@y.org>\n"
    "\n"
    "hi\n"
    // 5: no sender header at all
    "From carol@x.org Mon Feb  5 14:03:22 1990\n"
    "Subject: bare\n"
    "\n"
    "hi\n"
    // 6: the user's own letter to a long path without a name
    "From me Mon Feb  5 14:03:22 1990\n"
    "From: me\n"
    "To: site1!site2!site3!site4!longname\n"
    "\n"
    "hi\n";

// All cases expand against message 1. Its nine lines for %l are the separator, six more header
// lines, the blank line and one body line. An unknown code such as %q expands to nothing, header
// names match in either case, and blanks at the end of the line are dropped.
TEST_F(SummaryTest, EveryLayoutCode) {
  load(kFixture);
  struct Case {
    const char* fmt;
    std::string want;
  } cases[] = {
      {"%a", "alice@example.org"},
      {"%n", "Alice Example"},
      {"%f", "Alice Example <alice@example.org>"},
      {"%s", "Lunch"},
      {"%t", "Bob <bob@example.org>"},
      {"%i", "<1@example.org>"},
      {"%l", "9"},
      {"%c", std::to_string(msg[0].m_size)},
      {"%d", "Feb  5,  2:03pm"},
      {"%y", "90"},
      {"%Y", "1990"},
      {"%M", "Feb"},
      {"%N", "5"},
      {"%D", "Mon"},
      {"%W", "Mon"},
      {"%T", " 2:03pm"},
      {"%Z", "EST"},
      {"100%%", "100%"},
      {"[%q]", "[]"},
      {"%?x-mailer?|", "Elm 2.3|"},
      {"[%?x-none?]", "[]"},
      {"%?X-Mailer", "Elm 2.3"},
      {"%-5l|", "    9|"},
      {"%5l|", "9    |"},
      {"%.3s|", "Lun|"},
      {"%8.3s|", "Lun     |"},
      {"%-8.3s|", "     Lun|"},
      {"%3f|", "Ali|"},
      {"ab\\tc", "ab     c"},
      {"\\t|", "       |"},
      {"%l\\n\\tx", "9\n       x"},
      {"\\x\\\\", "x\\"},
      {"%s   ", "Lunch"},
  };
  for (const Case& c : cases) EXPECT_EQ(layout(0, c.fmt), c.want) << c.fmt;
}

// The default layout cuts the author to 25 characters, which is why the address stops at
// "<alice@exam".
TEST_F(SummaryTest, DefaultLayoutAndAuthors) {
  load(kFixture);
  std::string size0 = std::to_string(msg[0].m_size);
  EXPECT_EQ(std::string(summary_of(0)),
            "   1 >N  Alice Example <alice@exam Feb  5, (9/" + size0 + ") \"Lunch\"");
  // Leading hosts of a long path go until the rest fits the column.
  EXPECT_EQ(layout(1, "%25f|"), "delta!echo!someone       |");
  // "charlie!delta!echo!someone" has 26 characters, one too many for 25, so charlie goes as well;
  // the remaining 18 get seven blanks. The whole path has 38 and fits a width of 40 uncut.
  EXPECT_EQ(layout(1, "%-25f|"), "       delta!echo!someone|");
  EXPECT_EQ(layout(1, "%40f|"), "alpha!bravo!charlie!delta!echo!someone  |");
  EXPECT_EQ(layout(1, "%f"), "alpha!bravo!charlie!delta!echo!someone");
  // The user's own letter shows its recipient.
  EXPECT_EQ(layout(2, "%f|%n|%a"), "TO: Joe Smith|TO: Joe Smith|TO: joe@far.away");
  EXPECT_EQ(layout(2, "%f", false), "me");
  EXPECT_EQ(layout(5, "%f"), "TO: site1!site2!site3!site4!longname");
  // "TO: " counts toward the width: with site3 kept the text would be 24 characters, without it
  // 18, padded to 20.
  EXPECT_EQ(layout(5, "%20f|"), "TO: site4!longname  |");
  // Without From the reply address is the author; without any, the separator's sender.
  EXPECT_EQ(layout(3, "%f|%n|%a"), "Dave <dave@y.org>|Dave|dave@y.org");
  // The separator holds a bare address and no name, so the three codes agree.
  EXPECT_EQ(layout(4, "%f|%n|%a"), "carol@x.org|carol@x.org|carol@x.org");
}

TEST_F(SummaryTest, ListedAtATerminalControlCharactersShowVisibly) {
  load("From x Mon Feb  5 14:03:22 1990\n"
       "From: Eve\x1b[8m <eve@example.org>\n"
       "Subject: a\x1b]52;c;Y3VybA==\x07 b\rc\x7f\n"
       "\n"
       "hi\n");
  // summary_of takes no layout argument, so the global one is replaced for this test and put back
  // at the end. The EXPECT checks do not return on failure, so the last line is still reached.
  hdr_format = "%-12f|%s|%12.12s|";
  // Characters are made visible before the width is applied: "^[" takes two of the twelve columns,
  // so the author ends at "<ev" here and at "<eve" when the bytes are kept.
  EXPECT_EQ(std::string(summary_of(0, true)).substr(9),
            "Eve^[[8m <ev|a^[]52;c;Y3VybA==^G b^Mc^?|a^[]52;c;Y3V|");
  EXPECT_EQ(std::string(summary_of(0, false)).substr(9),
            "Eve\x1b[8m <eve|a\x1b]52;c;Y3VybA==\x07 b\rc\x7f|a\x1b]52;c;Y3Vy|");
  // Expanded into other text (commands, quotation frames) the bytes stay as they came.
  EXPECT_EQ(layout(0, "%s"), "a\x1b]52;c;Y3VybA==\x07 b\rc\x7f");
  hdr_format = kDefaultHdrFormat;
}

TEST_F(SummaryTest, OwnAddressesThroughHostNamesAndAlternates) {
  load(
      "From x Mon Feb  5 14:03:22 1990\nFrom: me@home.example\nTo: pal@there\n\nhi\n"
      "From x Mon Feb  5 14:03:22 1990\nFrom: mechanic@garage\nTo: pal@there\n\nhi\n");
  EXPECT_EQ(layout(0, "%f"), "me@home.example");  // not known as the user's yet
  // Set after loading, and the same message changes its summary: whether an author is the user is
  // decided when the line is built, not when the folder is read.
  host_names = {"home.example"};
  EXPECT_EQ(layout(0, "%f"), "TO: pal@there");
  // A login that merely begins the address is not the user.
  EXPECT_EQ(layout(1, "%f"), "mechanic@garage");
}

TEST_F(SummaryTest, PrefixShowsNumberCurrentStatusAndReplied) {
  load_plain(1);
  // The status column holds one character, so the combined cases fix which flag wins: DELETE over
  // PRESERVE over SAVED over PRINTED, and PRINTED or FORWARD over UNREAD. UNREAD alone is "N",
  // with OLD it is "U". REPLIED has a column of its own and appears beside any of them.
  struct Case {
    uint32_t flags;
    const char* prefix;
  } cases[] = {
      {0, "   1 >   "},
      {UNREAD, "   1 >N  "},
      {OLD | UNREAD, "   1 >U  "},
      {OLD, "   1 >   "},
      {PRINTED | UNREAD, "   1 >p  "},
      {FORWARD | UNREAD, "   1 >f  "},
      {SAVED | PRINTED, "   1 >S  "},
      {PRESERVE | SAVED, "   1 >P  "},
      {DELETE | PRESERVE | REPLIED, "   1 >*r "},
      {REPLIED, "   1 > r "},
  };
  for (const Case& c : cases) {
    msg[0].m_flags = c.flags;
    EXPECT_EQ(std::string(summary_line(0, "|", true)), std::string(c.prefix) + "|") << c.flags;
  }
  // Index 1 lies past the single message, so message 1 loses its ">" mark.
  current_msg = 1;
  msg[0].m_flags = 0;
  EXPECT_EQ(std::string(summary_line(0, "|", true)), "   1     |");
}

TEST_F(SummaryTest, LongLinesAreCutAndDatesFollowTheVariables) {
  load(kFixture);
  std::string wide(300, 'x');
  std::string line = summary_line(0, wide.c_str(), true);
  // The limit covers the prefix too: nine characters of it and 246 of the 300 x's.
  EXPECT_EQ(line.size(), 255u);
  turnon(glob_flags, MIL_TIME);
  EXPECT_EQ(layout(0, "%d"), "Feb  5, 14:03");
  turnoff(glob_flags, MIL_TIME);
  // The separator's date carries no zone: it is read in the local zone, UTC here.
  turnon(glob_flags, DATE_RECV);
  // Both dates of the message read 14:03:22, so the zone tells them apart: EST would mean the Date
  // header was still in use.
  EXPECT_EQ(layout(0, "%T %Z"), " 2:03pm UTC");
}

// The message numbers (from 1) that a listing printed.
std::vector<int> listed(const std::string& out) {
  // Reads the four-column number at the start of each line, so it suits summaries alone; a line
  // that starts with other text would count as 0. Empty output gives an empty vector, and a last
  // line without a newline is still taken.
  std::vector<int> nums;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) nl = out.size();
    nums.push_back(std::atoi(out.substr(pos, 4).c_str()));
    pos = nl + 1;
  }
  return nums;
}

// Both ends are included.
std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// Adds a way to run a command and look at what it leaves behind: the raw output in out_ and the
// message list in last_list_, both replaced by the next run.
class HeadersTest : public SummaryTest {
 protected:
  // Runs a listing command; returns the message numbers it printed.
  std::vector<int> run(Argv argv, int want_status = 0) {
    // The list is sized from the table, so a folder has to be loaded before the run. It is new for
    // each command, which keeps one command's messages out of the next one's input.
    MsgList list(msg_cnt);
    ::testing::internal::CaptureStdout();
    int r = argv[0] == "from" || argv[0] == "f" ? do_from(argv, list) : do_hdrs(argv, list);
    out_ = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, want_status) << argv[0];
    last_list_ = list;
    // An expected failure prints an error text rather than summaries, so it is not parsed; such
    // tests look at out_ instead.
    return want_status < 0 ? std::vector<int>{} : listed(out_);
  }
  std::string out_;
  MsgList last_list_;
};

// Each run starts from where the last one stopped. After 19-36 only four messages remain, so the
// next z backs up to 23-40; z- then goes 18 back to 5, and a further step back would pass the
// start, so it settles at 1-18.
TEST_F(HeadersTest, ScreenfulsPageForwardAndBack) {
  load_plain(40);
  screen = 18;
  EXPECT_EQ(run({"headers"}), range(1, 18));
  EXPECT_EQ(run({"headers"}), range(1, 18));
  EXPECT_EQ(run({"z"}), range(19, 36));
  EXPECT_EQ(run({"z"}), range(23, 40));  // never past the last screenful
  EXPECT_EQ(run({"z-"}), range(5, 22));
  EXPECT_EQ(run({"h", "-"}), range(1, 18));  // a screenful is always filled
  EXPECT_EQ(run({"h", "+"}), range(19, 36));
  // Starting at 30 would leave eleven lines, so the screenful is pulled back to end at 40.
  EXPECT_EQ(run({"H", "30"}), range(23, 40));
  EXPECT_EQ(run({"h", "$"}), range(23, 40));
  EXPECT_EQ(run({"h", "^"}), range(1, 18));
  // The listed messages become the command's output list.
  EXPECT_TRUE(last_list_.test(0));
  // Index 18 is message 19, just past the screenful that the last run listed.
  EXPECT_FALSE(last_list_.test(18));
}

TEST_F(HeadersTest, ListingFollowsTheCurrentMessage) {
  load_plain(40);
  screen = 10;
  EXPECT_EQ(run({"h"}), range(1, 10));
  current_msg = 24;
  // Index 24 is message 25, outside the ten just listed, and the new screenful starts with it.
  EXPECT_EQ(run({"h"}), range(25, 34));
  current_msg = 39;
  EXPECT_EQ(run({"h"}), range(31, 40));  // filled back to a whole screenful
}

TEST_F(HeadersTest, SmallFolderAndEmptyTable) {
  // Run before any folder is loaded: no output, and still status 0.
  EXPECT_EQ(run({"h"}), std::vector<int>{});
  EXPECT_EQ(out_, "");
  load_plain(10);
  screen = 18;
  EXPECT_EQ(run({"z"}), range(1, 10));
  // Messages 1 to 10 fill slots 0 to 9, and the slot after them holds the end mark, msg_cnt + 1.
  EXPECT_EQ(shown_msgs[10], 11);
}

TEST_F(HeadersTest, DeletedMessagesAreSkippedByHButListedByH) {
  load_plain(30);
  screen = 10;
  // Indexes 4 to 8 are messages 5 to 9. h steps over these five and makes up the screenful with 11
  // to 15, while H counts them like the others.
  for (int i = 4; i <= 8; ++i) msg[i].m_flags |= DELETE;
  std::vector<int> want = {1, 2, 3, 4, 10, 11, 12, 13, 14, 15};
  EXPECT_EQ(run({"h"}), want);
  EXPECT_EQ(run({"H"}), range(1, 10));
  EXPECT_NE(out_.find("   5  *  "), std::string::npos);
  set_variable("show_deleted", std::string());
  EXPECT_EQ(run({"h"}), range(1, 10));
}

TEST_F(HeadersTest, PreviousScreenfulAfterAnEmptyListingCountsFromPastTheEnd) {
  load_plain(30);
  screen = 10;
  for (int i = 0; i < msg_cnt; ++i) msg[i].m_flags |= DELETE;
  EXPECT_EQ(run({"h"}), std::vector<int>{});
  // With nothing listed, the end mark stands in the first slot.
  EXPECT_EQ(shown_msgs[0], 31);
  // The screenful before "one past the last message" starts ten back from there.
  EXPECT_EQ(run({"z-"}), range(22, 30));
}

TEST_F(HeadersTest, StateSelections) {
  load(
      "From a Mon Feb  5 14:03:22 1990\nStatus: RO\n\nx\n"
      "From b Mon Feb  5 14:03:22 1990\nStatus: O\n\nx\n"
      "From c Mon Feb  5 14:03:22 1990\n\nx\n"
      "From d Mon Feb  5 14:03:22 1990\nStatus: ORr\n\nx\n");
  // Message 1 is now both read and deleted, and must turn up under :a, :o and :d alike.
  msg[0].m_flags |= DELETE;
  // A new message counts as unread too, so :u gives 2 and 3. With ":nr" the last letter decides:
  // message 3 is new and message 4 replied, and only 4 is listed.
  struct Case {
    Argv argv;
    std::vector<int> want;
  } cases[] = {
      {{":a"}, {1, 2, 3, 4}}, {{":n"}, {3}},         {{":u"}, {2, 3}},
      {{":o"}, {1, 2, 4}},    {{":d"}, {1}},         {{":r"}, {4}},
      {{":s"}, {}},           {{":p"}, {}},          {{"headers", ":u"}, {2, 3}},
      {{"headers", "-H:n"}, {3}}, {{":nr"}, {4}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.argv), c.want) << c.argv.back();
  run({"headers", ":x"}, -1);
  EXPECT_EQ(out_, "choose from n,u,o,d,r,s,p or a\n");
}

TEST_F(HeadersTest, NoNewMessagesWhenAllCarryStatus) {
  load("From a Mon Feb  5 14:03:22 1990\nStatus: O\n\nx\n"
       "From b Mon Feb  5 14:03:22 1990\nStatus: RO\n\nx\n");
  // Message 1 is unread but old, so it does not count as new. A selection that finds nothing still
  // returns 0.
  EXPECT_EQ(run({":n"}), std::vector<int>{});
}

TEST_F(HeadersTest, PipedListIsListedAndPassedOn) {
  load_plain(5);
  // do_hdrs is called directly because run() builds its own empty list and could not pass members
  // in. Indexes 1 and 3 are messages 2 and 4.
  MsgList in(msg_cnt);
  in.set(1);
  in.set(3);
  turnon(glob_flags, IS_PIPE);
  Argv argv{"headers"};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(do_hdrs(argv, in), 0);
  EXPECT_EQ(listed(::testing::internal::GetCapturedStdout()), (std::vector<int>{2, 4}));
  EXPECT_TRUE(in.test(1) && in.test(3) && !in.test(0));
  // A state selection over a piped list keeps only the selected members.
  msg[3].m_flags |= REPLIED;
  Argv sel{":r"};
  ::testing::internal::CaptureStdout();
  // Uses the same list again, which works because the first call left its members as they were.
  EXPECT_EQ(do_hdrs(sel, in), 0);
  EXPECT_EQ(listed(::testing::internal::GetCapturedStdout()), (std::vector<int>{4}));
  EXPECT_FALSE(in.test(1));
  EXPECT_TRUE(in.test(3));
}

TEST_F(HeadersTest, FromListsAndMovesTheCurrentMessage) {
  load_plain(5);
  current_msg = 3;
  // "-" first moves the current message back, from index 3 to 2, and then lists it, hence message
  // 3.
  EXPECT_EQ(run({"from", "-"}), std::vector<int>{3});
  EXPECT_EQ(current_msg, 2);
  EXPECT_EQ(run({"from", "+"}), std::vector<int>{4});
  EXPECT_EQ(current_msg, 3);
  EXPECT_EQ(run({"from", "1-3"}), range(1, 3));
  // With a list given, "-" makes its first message current and "+" its last: 2-4 leads to index 1
  // and then to index 3.
  EXPECT_EQ(run({"from", "-", "2-4"}), range(2, 4));
  EXPECT_EQ(current_msg, 1);
  EXPECT_EQ(run({"f", "+", "2-4"}), range(2, 4));
  EXPECT_EQ(current_msg, 3);
  run({"from", "9"}, -1);
}

TEST_F(HeadersTest, BadNumberFails) {
  load_plain(5);
  run({"headers", "9"}, -1);
  EXPECT_NE(out_.find("9"), std::string::npos);
}

TEST_F(SummaryTest, FolderStatusLine) {
  load_plain(3);
  // Message 1 becomes old and read, message 2 old and unread, and message 3 stays new. A new
  // message is counted in both totals, which gives 1 new and 2 unread.
  msg[0].m_flags = OLD;
  msg[1].m_flags = OLD | UNREAD;
  // The sandbox path differs between runs, so the expected text is built with the function that
  // shortens folder names for display.
  std::string shown = display_path(cur_folder);
  ::testing::internal::CaptureStdout();
  print_folder_status(false);
  turnon(glob_flags, READ_ONLY);
  print_folder_status(false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\"" + shown + "\": 3 messages, 1 new, 2 unread\n\"" + shown +
                "\" [read only]: 3 messages, 1 new, 2 unread\n");
  clear_msg_table();
  turnoff(glob_flags, READ_ONLY);
  ::testing::internal::CaptureStdout();
  print_folder_status(false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\"" + shown + "\": 0 messages, 0 new, 0 unread\n");
  load_plain(1);
  ::testing::internal::CaptureStdout();
  print_folder_status(false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\"" + shown + "\": 1 message, 1 new, 1 unread\n");
}

TEST_F(SummaryTest, PromptLayout) {
  load_plain(4);
  // The flag is added, so message 3 stays new and unread as well as deleted and is counted under
  // all three. Message 4 gets its flags replaced and drops out of the first two counts.
  msg[2].m_flags |= DELETE;
  msg[3].m_flags = OLD;
  cur_folder = "/home/me/mail/inbox";
  // In seconds since 1970 this is Monday 5 February 1990, 14:03:00 UTC, which the time codes below
  // show as "2:03".
  platform::FakeClock clock(634226580);
  platform::set_clock(&clock);
  // Index 1 is shown as message 2. Unlike in a summary layout, an unknown code leaves its letter
  // behind, and a lone "%" at the end disappears.
  struct Case {
    const char* layout;
    const char* want;
  } cases[] = {
      {"Msg %m of %t: ", "Msg 2 of 4: "},
      {"%n new %u unread %d deleted", "3 new 3 unread 1 deleted"},
      {"%f|%F", "inbox|/home/me/mail/inbox"},
      {"a\\nb\\rc\\td\\%", "a\nb\nc\td%"},
      {"%x%", "x"},
      {"[!]", "[1]"},
      {"%T", "2:03"},
      {"%DM", "Mon FebM"},
      {"%Y-%y", "1990-90"},
  };
  for (const Case& c : cases) EXPECT_STREQ(format_prompt(1, c.layout), c.want) << c.layout;
  turnon(glob_flags, READ_ONLY);
  EXPECT_STREQ(format_prompt(1, "%f"), "inbox [read-only]");
  cur_folder = "/home/me/mail/";
  // Nothing follows the last slash, so %f falls back to the whole path.
  EXPECT_STREQ(format_prompt(1, "%f"), "/home/me/mail/ [read-only]");
  turnoff(glob_flags, READ_ONLY);
  cur_folder.clear();
  clear_msg_table();
  EXPECT_STREQ(format_prompt(0, "%m %F"), "0 [no folder]");
}

}  // namespace
}  // namespace zelk

/*
 * Runs the pick command against small tables of letters and checks its selection, return value and
 * printed text. The fixture loads four letters, a to d, with fixed dates; its run method calls
 * pick, captures the output in a member and returns the selection as a string of letters. The
 * message table, the option variables, glob_flags and the kept expression are global state, so
 * they are reset around each test. Within one test they carry over from call to call, which some
 * tests rely on and others undo by hand.
 */
#include "mailshell/reading/pick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/variables.h"
#include "tests/support/working_copy_fixture.h"

namespace zelk {
namespace {

// One message of the table. The text starts with its separator line; the date is seconds since
// 1970 followed by the weekday. Each date is noon UTC, so 662126400 is 25 Dec 1990 12:00.
struct Letter {
  const char* text;
  const char* sent;  // internal date form
};

// a..d. b has no From: header (its author is the separator's sender word) and only an
// Apparently-To:; the dates are 25 Dec 1990, 25 Dec 2024, 31 Dec 2025 and 15 Jan 2026.
const Letter kLetters[] = {
    {"From alice@a.org Tue Dec 25 12:00:00 1990\nFrom: alice@a.org\nTo: bob\nSubject: Lunch today\n\n"
     "see you at noon\n",
     "662126400Tue"},
    {"From carol Wed Dec 25 12:00:00 2024\nApparently-To: dave\nX-Mailer: zz 1.0\nSubject: invoice 42\n\n"
     "Pay the invoice\n",
     "1735128000Wed"},
    {"From alice@b.org Wed Dec 31 12:00:00 2025\nFrom: Alice <alice@b.org>\nTo: carol\nSubject: Re: lunch\n\n"
     "-dash line\n",
     "1767182400Wed"},
    {"From bob Thu Jan 15 12:00:00 2026\nFrom: bob\nTo: alice\n\nnothing here\n", "1768478400Thu"},
};

class PickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    // A leftover pipe bit would silence the output that most tests compare, and a kept expression
    // would let a bare pick succeed.
    glob_flags = 0;
    forget_pick_expression();
    std::vector<std::string> texts;
    for (const Letter& l : kLetters) texts.push_back(l.text);
    wc.load(texts);
    // The dates go in after the load because msg[i] must already hold its message; i pairs each
    // one with its row of kLetters.
    for (size_t i = 0; i < std::size(kLetters); ++i) msg[i].m_date_sent = kLetters[i].sent;
  }
  void TearDown() override {
    reset_variables();
    glob_flags = 0;
    forget_pick_expression();
  }
  // Runs pick; the selection as letters a..d.
  std::string run(Argv argv, int* result = nullptr, MsgList list = MsgList()) {
    // Everything pick prints ends up in out, which each call overwrites, so a test must look at
    // out before its next run.
    testing::internal::CaptureStdout();
    int r = pick(argv, list);
    out = testing::internal::GetCapturedStdout();
    if (result) *result = r;
    std::string s;
    // Position 0 is a, so bits 0 and 2 give "ac"; an empty string means nothing was selected.
    for (int i = 0; i < msg_cnt; ++i)
      if (list.test(i)) s += static_cast<char>('a' + i);
    return s;
  }
  WorkingCopy wc;
  std::string out;
};

// Matching heeds case unless -i is given: "lunch" finds only c, "LUNCH" with -i also finds a's
// "Lunch today". "noon$" finds nothing because $ holds only at the very end of the text tried, and
// there the newline still follows "noon". Years below 1900 are short forms: 90 is 1990, while 24
// and 124 both mean 2024.
TEST_F(PickTest, OptionsSelectMessages) {
  struct Case {
    Argv argv;
    const char* want;
    // Set for rows that write the day before the month, as in 25/12/90.
    bool ukdate = false;
  } cases[] = {
      {{"pick", "alice"}, "acd"},  // whole text: d names alice in its To:
      {{"pick", "-f", "alice"}, "ac"},
      {{"pick", "-f", "carol"}, "b"},  // the separator's sender word
      {{"pick", "-s", "lunch"}, "c"},
      {{"pick", "-i", "-s", "LUNCH"}, "ac"},
      {{"pick", "-t", "dave"}, "b"},  // Apparently-To:
      {{"pick", "-t", "carol"}, "c"},
      {{"pick", "-h", "X-Mailer", "zz"}, "b"},
      {{"pick", "-x", "-h", "x-mailer", "zz"}, "acd"},
      {{"pick", "-x", "invoice"}, "acd"},
      {{"pick", "noon$"}, ""},  // a body line keeps its line end
      {{"pick", "-s", "today$"}, "a"},
      {{"pick", "-e", "-dash"}, "c"},
      {{"pick", "\\-dash"}, "c"},
      {{"pick", "invoice", "42"}, "b"},
      {{"pick", "+1", "alice"}, "a"},
      {{"pick", "-1", "alice"}, "d"},
      {{"pick", "-2", "+1", "alice"}, "c"},  // the first of the last two
      {{"pick", "+1", "-2", "alice"}, "a"},  // the last two of the first one
      {{"pick", "+2"}, "ab"},
      {{"pick", "-r", "2-4", "alice"}, "cd"},
      {{"pick", "-r3-4", "-f", "alice"}, "c"},
      {{"pick", "-d", "12/25/90"}, "a"},
      {{"pick", "-d", "12/25/24"}, "b"},  // a two-digit year in the 2000s
      {{"pick", "-d", "12/25/2024"}, "b"},
      {{"pick", "-d", "12/25/124"}, "b"},
      {{"pick", "-d", "-12/31/25"}, "abc"},
      {{"pick", "-d", "+12/31/25"}, "cd"},
      {{"pick", "-d", "+ 1/1/26"}, "d"},
      {{"pick", "-x", "-d", "+12/31/25"}, "ab"},
      {{"pick", "-d", "25/12/90"}, "a", true},
  };
  for (const Case& c : cases) {
    if (c.ukdate) set_variable("ukdate", std::string());
    // Starts at a value that is not success, so the 0 checked below must come from pick.
    int r = 1;
    EXPECT_EQ(run(c.argv, &r), c.want) << testing::PrintToString(c.argv) << out;
    EXPECT_EQ(r, 0) << testing::PrintToString(c.argv) << out;
    // Keeps one row's day-first reading from reaching the next row.
    unset_variable("ukdate");
  }
}

// The rows share one kept expression with no reset between them. The bare pick reports no previous
// expression only because no row before it leaves one behind, so a row with a valid pattern must
// not be put ahead of it.
TEST_F(PickTest, ErrorsAreReportedAndSelectNothing) {
  struct Case {
    Argv argv;
    const char* text;  // the whole output, or its beginning when it ends in "..."
  } cases[] = {
      {{"pick", "+0", "x"}, "pick: invalid head/tail number: 0\n"},
      {{"pick", "-q"}, "pick: unknown flag: q\n"},
      {{"pick", "-s", "-f", "x"}, "Specify one of `s', `f', `t' or `h' only\n"},
      {{"pick", "-e"}, "use: -e expression...\n"},
      {{"pick", "-d"}, "Specify a date for -d\n"},
      {{"pick", "-d", "x"}, "syntax error on date: \"x\"\n"},
      {{"pick", "-d", "13/1/90"}, "Invalid month: 13\n"},
      {{"pick", "-d", "1/32/90"}, "Invalid day: 32\n"},
      {{"pick", "-x", "+1", "a"}, "Can't specify -x and head/tail options together.\n"},
      // The search is described first: it fails as it starts.
      {{"pick", "a("}, "Searching for messages that contain \"a(\".\nregcmp error: unmatched ()\n"},
      {{"pick"}, "Searching for messages that contain \"<previous expression>\".\nNo previous regular expression\n"},
      {{"pick", "-d", "12/25/90", "a("}, "Searching for messages dated Dec. 25, 1990.\nregcmp error: unmatched ()\n"},
  };
  for (const Case& c : cases) {
    int r = 0;
    MsgList list(msg_cnt);
    // Every message starts out selected, so the empty result shows that a failing pick clears the
    // list and does not just leave it alone.
    list.set_all(msg_cnt);
    EXPECT_EQ(run(c.argv, &r, list), "") << testing::PrintToString(c.argv);
    EXPECT_EQ(r, -1) << testing::PrintToString(c.argv);
    std::string want = c.text;
    if (want.ends_with("...")) EXPECT_TRUE(out.starts_with(want.substr(0, want.size() - 3))) << out;
    else EXPECT_EQ(out, want);
  }
}

// Only the beginning of the output is compared, since summaries may follow it. With -x a date test
// is worded as its opposite: "on or before" becomes "after".
TEST_F(PickTest, AnnouncesTheSearchAndListsSummaries) {
  struct Case {
    Argv argv;
    const char* first_line;
  } cases[] = {
      {{"pick", "-s", "lunch"}, "Searching for messages that contain \"lunch\" in subject line.\n"},
      {{"pick", "-x", "-f", "bob"}, "Searching for messages that do not contain \"bob\" from author names.\n"},
      {{"pick", "-t", "x"}, "Searching for messages that contain \"x\" from the To: field.\n"},
      {{"pick", "-h", "X-Mailer", "zz"},
       "Searching for messages that contain \"zz\" from the message header \"x-mailer:\".\n"},
      {{"pick", "-2", "+1", "o"}, "Finding the first 1 message of the last 2 that contain \"o\".\n"},
      {{"pick", "+3", "-2"}, "Finding the last 2 messages of the first 3 messages.\n"},
      {{"pick", "+3", "-2", "-d", "-12/31/25"},
       "Finding the last 2 messages of the first 3 messages dated on or before Dec. 31, 2025.\n"},
      {{"pick", "-d", "-12/31/25"}, "Searching for messages dated on or before Dec. 31, 2025.\n"},
      {{"pick", "-x", "-d", "-12/31/25"}, "Searching for messages dated after Dec. 31, 2025.\n"},
      {{"pick", "-i", "-d", "12/25/24"}, "Searching for messages dated Dec. 25, 2024.\nusing date: -i flag ignored.\n"},
  };
  for (const Case& c : cases) {
    run(c.argv);
    EXPECT_TRUE(out.starts_with(c.first_line)) << out;
  }
  run({"pick", "-f", "alice"});
  size_t lines = 0;
  for (char ch : out) lines += ch == '\n';
  EXPECT_EQ(lines, 3u) << out;  // the announcement and two summaries

  // Stays set until TearDown, so both runs below are quiet; the selection itself must not change.
  set_variable("quiet", std::string("pick"));
  EXPECT_EQ(run({"pick", "-f", "alice"}), "ac");
  EXPECT_EQ(out.find("Searching"), std::string::npos) << out;
  run({"pick", "-i", "-d", "12/25/24"});
  EXPECT_TRUE(out.starts_with("using date: -i flag ignored.\n")) << out;  // said even when quiet
}

TEST_F(PickTest, InAPipeTheListGoesOnUnprintedAndComesInFromThePipe) {
  glob_flags = DO_PIPE;
  EXPECT_EQ(run({"pick", "-f", "alice"}), "ac");
  EXPECT_EQ(out, "");
  // With IS_PIPE the incoming list limits the search: a also matches alice but is left out, as
  // only c and d are set.
  glob_flags = DO_PIPE | IS_PIPE;
  MsgList in(msg_cnt);
  in.set(2);
  in.set(3);
  EXPECT_EQ(run({"pick", "alice"}, nullptr, in), "cd");
}

// The steps depend on their order, each one using the expression left by the one before.
TEST_F(PickTest, APickWithoutPatternReusesThePreviousOne) {
  EXPECT_EQ(run({"pick", "-s", "invoice"}), "b");
  EXPECT_EQ(run({"pick"}), "b");
  EXPECT_NE(out.find("<previous expression>"), std::string::npos) << out;
  EXPECT_EQ(run({"pick", "-f"}), "");  // the same pattern against authors
  // Only d contains "nothing", yet a is selected: the date alone decides, and the pattern is just
  // stored for the bare pick that follows.
  EXPECT_EQ(run({"pick", "-d", "12/25/90", "nothing"}), "a");  // by date; the pattern is kept
  EXPECT_EQ(run({"pick"}), "d");
  int r = 0;
  // An expression that fails to compile also drops the kept one, so the next bare pick does not
  // fall back to "nothing".
  run({"pick", "("}, &r);
  EXPECT_EQ(r, -1);
  run({"pick"}, &r);
  EXPECT_TRUE(out.ends_with("\nNo previous regular expression\n")) << out;
}

// The empty load replaces the letters from SetUp. Pick then returns -1 with its message alone,
// before any announcement of a search.
TEST_F(PickTest, AnEmptyTableHasNoMessages) {
  wc.load({});
  int r = 0;
  run({"pick", "x"}, &r);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(out, "No Messages.\n");
}


// Messages searched whole from one read and messages too long for it, next to each
// other: the word at the very end of a long one, and only in another's header.
TEST_F(PickTest, BodySearchFindsTheWordInMessagesOfEverySize) {
  // Filler of at least 1,572,864 bytes; at 29 bytes a line the loop stops after 54,237 lines, at
  // 1,572,873.
  std::string lines;
  while (lines.size() < (3u << 20) / 2) lines += "filler text of a long letter\n";
  const std::vector<std::string> texts = {
      "From a Tue Dec 25 12:00:00 1990\nSubject: hi\n\nno word here\n",
      "From b Tue Dec 25 12:00:00 1990\nSubject: hi\n\n" + lines + "the Needle at the end\n",
      "From c Tue Dec 25 12:00:00 1990\nSubject: hi\n\n" + lines + "none at all\n",
      "From d Tue Dec 25 12:00:00 1990\nSubject: needle\n\nnothing\n",
      "From e Tue Dec 25 12:00:00 1990\nSubject: hi\n\nneedle\n",
  };
  wc.load(texts);
  // Sends the selection on as if to a pipe, so no summaries of these letters are printed.
  turnon(glob_flags, DO_PIPE);
  // The second letter has "Needle" with a capital, so it is found only with -i; the fourth matches
  // through its Subject.
  EXPECT_EQ(run({"pick", "needle"}), "de");
  EXPECT_EQ(run({"pick", "-i", "needle"}), "bde");
  // The literal part does occur in the second letter, so finding that text somewhere in the
  // message must not count as a match by itself.
  EXPECT_EQ(run({"pick", "Needle at the end$"}), "") << "a line ends after its newline";
  EXPECT_EQ(run({"pick", "-x", "needle"}), "abc");
}

}  // namespace
}  // namespace zelk

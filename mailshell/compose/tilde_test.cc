/*
 * Drives compose_line with one typed line at a time and checks everything it can change: the
 * return value, the screen output, the letter's file, the header fields and the flags. Answers to
 * questions are queued as typed keys, and editors and filters are real shell commands working on a
 * file in a sandbox. The letter, variables and flags are global, so the fixture resets them around
 * each test, and the large table sets up its own start state for each case. Further tests cover
 * in-place line editing, the header questions and the help listing.
 */
#include "mailshell/compose/tilde.h"

#include <gtest/gtest.h>

#include <string>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/letter.h"
#include "mailshell/folders/file_names.h"
#include "tests/support/sandbox.h"
#include "tests/support/typed_keys.h"

namespace zelk {
namespace {

class TildeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    reset_letter();
    reset_signal_state();
    // IS_GETTING is on from the start, so that the table test can tell whether an escape gives it
    // back as it was.
    glob_flags = DO_SHELL | IS_GETTING;
    login_name = "tester";
    set_variable("home", box.root());
    set_variable("crt", "200");
  }
  void TearDown() override {
    // A test may leave the stream open or have none. It is closed before reset_letter clears the
    // record that holds it.
    if (letter.letter_fp) std::fclose(letter.letter_fp);
    reset_letter();
    reset_variables();
    glob_flags = 0;
  }
  // Gives the letter a new file with the given text. The stream from the previous call is closed
  // first, so a table can call this once per case. Header fields and flags are not touched.
  void start(const std::string& text) {
    if (letter.letter_fp) std::fclose(letter.letter_fp);
    letter.letter_path = box.path("letter");
    letter.letter_fp = open_private(letter.letter_path, "w+");
    std::fputs(text.c_str(), letter.letter_fp);
    std::fflush(letter.letter_fp);
  }
  // Needs an open letter. The flush comes first because the file is read by name, which also means
  // that text written by a filter or an editor is seen.
  std::string text() {
    std::fflush(letter.letter_fp);
    return box.read("letter");
  }
  std::string line(const std::string& l, int* result, const std::string& keys = "") {
    // The keys are queued before the call because the line itself asks the questions that read
    // them.
    typist.type(keys);
    testing::internal::CaptureStdout();
    *result = compose_line(l);
    // The echo of the kill key is left out: the tests look at what stays on the screen.
    std::string out = testing::internal::GetCapturedStdout();
    // Each rubbed-out character echoes as these three bytes. Without them the old text still
    // stands in front of the new: control-U over "carl" and then "dave" reads "carldave".
    for (size_t p; (p = out.find("\b \b")) != std::string::npos;) out.erase(p, 3);
    return out;
  }
  testing_support::Sandbox box;
  testing_support::TypedKeys typist;
};

// Closes the output of escapes that end in kContinue. A case that expects no such line checks that
// the escape returned silently.
constexpr const char* kGoOn = "(continue editing letter)\n";

TEST_F(TildeTest, EachEscapeDoesWhatItSays) {
  box.write("in", "read in\n");
  // Every case starts from a letter holding "old\n". In the keys \x15 is control-U, which wipes
  // the offered answer before the new one is typed. For "~u" answered with "~x" the result is "~x"
  // and one blank, since the old line had three characters.
  struct Case {
    const char* line;
    const char* variables;  // "name" or "name=value", set first
    uint32_t flags;         // send_flags before
    const char* to;         // hdr_to before
    const char* keys;       // typed at a question
    int result;
    std::string said;
    const char* letter;     // the letter's text after (it starts as "old\n")
    const char* to_after;
    const char* subject_after;
    uint32_t flags_after;
  } cases[] = {
      {"plain text", "", 0, "", "", 1, "", "old\nplain text\n", "", "", 0},
      {".", "", 0, "", "", 1, "", "old\n.\n", "", "", 0},
      {".", "dot", 0, "", "", 0, "", "old\n", "", "", 0},
      {"~~x", "", 0, "", "", 1, "", "old\n~x\n", "", "", 0},
      {"~", "", 0, "", "", 1, "", "old\n~\n", "", "", 0},
      {"~t bob,  amy", "", 0, "carl", "", 1, kGoOn, "old\n", "carl, bob, amy", "", 0},
      {"~t", "", 0, "carl", "\x15" "dave\n", 1, std::string("To: carl") + "dave\n" + kGoOn, "old\n", "dave", "", 0},
      {"~t", "", 0, "carl", "\x15\n", 1, std::string("To: carl\n") + kGoOn, "old\n", "", "", 0},
      {"~t bob", "", EDIT_HDRS, "carl", "", 1, std::string("You must use an editor to change your headers.\n") + kGoOn,
       "old\n", "carl", "", EDIT_HDRS},
      {"~s  A subject", "", 0, "", "", 1, kGoOn, "old\n", "", "A subject", 0},
      {"~S", "", 0, "", "", 1, std::string("adding signature at end of message.\n") + kGoOn, "old\n", "", "", SIGN},
      {"~S!", "", SIGN, "", "", 1, std::string("not adding signature at end of message.\n") + kGoOn, "old\n", "", "", 0},
      {"~F", "", 0, "", "", 1, std::string("adding fortune at end of message.\n") + kGoOn, "old\n", "", "", DO_FORTUNE},
      {"~r", "", 0, "", "", 1, "(you must specify a filename)\n", "old\n", "", "", 0},
      {"~r ~/in", "", 0, "", "", 1, box.path("in") + ": 1 line\n" + kGoOn, "old\nread in\n", "", "", 0},
      {"~$nosuch", "", 0, "", "", 1, std::string("(nosuch isn't set)\n") + kGoOn, "old\n", "", "", 0},
      {"~$v", "v=a\\tb\\nc\\q\\", 0, "", "", 1, kGoOn, "old\na\tb\ncq\n", "", "", 0},
      {"~|", "", 0, "", "", 1, "No command for pipe\n", "old\n", "", "", 0},
      {"~| tr a-z A-Z", "", 0, "", "", 1, kGoOn, "OLD\n", "", "", 0},
      // A filter that fails leaves the letter as it was.
      {"~| cat; exit 3", "", 0, "", "", 1, std::string("\"cat; exit 3\" failed; the letter is kept as it was.\n") +
       box.path("letter") + ": 1 line\n" + kGoOn, "old\n", "", "", 0},
      {"~e sh -c 'echo edited >> \"$0\"'", "", 0, "", "", 1, std::string("Starting \"sh\"...\n") + kGoOn,
       "old\nedited\n", "", "", 0},
      // An edited forward goes out as an ordinary letter.
      {"~v sh -c 'echo edited >> \"$0\"'", "", FORWARD | SIGN, "", "", 1, std::string("Starting \"sh\"...\n") + kGoOn,
       "old\nedited\n", "", "", SIGN},
      {"~u", "", 0, "", "\x15new\n", 1, "oldnew\n", "new\n", "", "", 0},
      {"~u", "", 0, "", "\x15~x\n", 1, "old~x\n(Warning: ~ escapes ignored on ~u lines.)\n", "~x \n", "", "", 0},
      {"~E!", "", 0, "", "", 1, std::string("Message buffer empty\n") + kGoOn, "", "", "", 0},
      {"~E", "", EDIT_HDRS, "", "", 1, std::string("You must use an editor to empty the message buffer.\n") + kGoOn,
       "old\n", "", "", EDIT_HDRS},
      {"~i", "", 0, "", "", 1, std::string("No messages.\n") + kGoOn, "old\n", "", "", 0},
      {"~p", "pager=internal", 0, "bob", "", 1, std::string("To: bob\n--------\nMessage contains:\nold\n") + kGoOn,
       "old\n", "bob", "", 0},
      // The headers are in the letter itself.
      {"~p", "pager=internal", EDIT_HDRS, "bob", "", 1, std::string("old\n") + kGoOn, "old\n", "bob", "", EDIT_HDRS},
      {"~z", "", 0, "", "", 1, "`z': unknown ~ escape. Use ~? for help.\n", "old\n", "", "", 0},
      {"~:echo run", "", 0, "", "", 1, std::string("run\n") + kGoOn, "old\n", "", "", 0},
      {"#t bob", "escape=#", 0, "", "", 1, kGoOn, "old\n", "bob", "", 0},
      {"~t bob", "escape=#", 0, "", "", 1, "", "old\n~t bob\n", "", "", 0},
  };
  for (const Case& c : cases) {
    // A full reset keeps one case's escape, dot or pager setting out of the next. It clears home
    // as well, which "~r ~/in" needs, so home is set again.
    reset_variables();
    set_variable("home", box.root());
    std::string v = c.variables;
    if (!v.empty()) {
      // Split at the first equals sign. A name without one, such as dot, is set with no value.
      size_t eq = v.find('=');
      set_variable(v.substr(0, eq), eq == std::string::npos ? std::nullopt
                                                            : std::optional<std::string>(v.substr(eq + 1)));
    }
    start("old\n");
    letter.send_flags = c.flags;
    letter.hdr_to = c.to;
    // start replaces only the file, so a subject set by an earlier case would otherwise still be
    // there.
    letter.hdr_subject.clear();
    int r = 0;
    std::string said = line(c.line, &r, c.keys);
    EXPECT_EQ(r, c.result) << c.line;
    EXPECT_EQ(said, c.said) << c.line;
    EXPECT_EQ(text(), c.letter) << c.line;
    EXPECT_EQ(letter.hdr_to, c.to_after) << c.line;
    EXPECT_EQ(letter.hdr_subject, c.subject_after) << c.line;
    EXPECT_EQ(letter.send_flags, c.flags_after) << c.line;
    // Checked after every case: IGN_SIGS, which "~:" turns on for its command, must be off again
    // and IS_GETTING still on.
    EXPECT_EQ(glob_flags & (IGN_SIGS | IS_GETTING), IS_GETTING) << c.line;
  }
}

TEST_F(TildeTest, TheLastLineIsEditedInPlaceAndNeverShortensTheFile) {
  int r = 0;
  // The last line takes 12 bytes before its line feed, 11 letters and a carriage return, so "new"
  // is followed by 9 blanks and the file keeps its length.
  start("first\nlonger line\r\n");
  EXPECT_EQ(line("~u", &r, "\x15new\n"), "longer linenew\n");
  EXPECT_EQ(text(), "first\nnew         \n");
  start("");
  EXPECT_EQ(line("~u", &r), "(No previous line in file.)\n");
  // Only the last 256 bytes of a long line are offered.
  start("x" + std::string(300, 'y') + "\n");
  // The line has 302 bytes with its line feed, so the last 256 are 255 letters y and the line
  // feed. Accepting the offer unchanged writes the same bytes back.
  EXPECT_EQ(line("~u", &r, "\n"), std::string(255, 'y') + "\n");
  EXPECT_EQ(text(), "x" + std::string(300, 'y') + "\n");
}

TEST_F(TildeTest, TheHeaderQuestionsInsistOnARecipient) {
  start("");
  int r = 0;
  // The first empty answer is refused and To is asked again. "bob amy" stays as typed, while
  // "carl,dave" is put in list form as "carl, dave".
  std::string said = line("~h", &r, "\nbob amy\nSubj\ncarl,dave\n\n");
  EXPECT_EQ(said,
            std::string("To: \n(There must be a recipient.)\nTo: bob amy\nSubject: Subj\nCc: carl,dave\nBcc: \n") + kGoOn);
  EXPECT_EQ(letter.hdr_to, "bob amy");
  EXPECT_EQ(letter.hdr_subject, "Subj");
  EXPECT_EQ(letter.hdr_cc, "carl, dave");
}

TEST_F(TildeTest, TheHelpListsTheEscapesAndLeavesOutTheHeaderOnesWhenHeadersAreInTheFile) {
  start("");
  int r = 0;
  // The expected text is built from kEscapeHelp itself, so a changed row needs no change here;
  // only the closing line about the doubled escape is spelled out.
  std::string all = line("~?", &r);
  std::string want;
  for (const char* row : kEscapeHelp) want += std::string("~") + row + "\n";
  want += "~~\t\tBegin a line with a single ~\n";
  EXPECT_EQ(all, want);
  // With the headers in the file the rows for changing headers and emptying the letter must be
  // gone. The check for "~e [editor]" makes sure that the listing was not simply empty.
  letter.send_flags = EDIT_HDRS;
  std::string few = line("~?", &r);
  EXPECT_EQ(few.find("~t [list]"), std::string::npos);
  EXPECT_EQ(few.find("~h\t\t"), std::string::npos);
  EXPECT_EQ(few.find("~E[!]"), std::string::npos);
  EXPECT_EQ(few.find("~s [subject]"), std::string::npos);
  EXPECT_NE(few.find("~e [editor]"), std::string::npos);
  EXPECT_EQ(r, 1);
}

}  // namespace
}  // namespace zelk

/*
 * Exercises the mail command from option parsing to hand-over by typing keys at it and looking at
 * what it leaves behind. A fixture points the home and temporary directories and the delivery
 * command at one sandbox, so a sent letter appears as the recorder's output, a saved one as
 * dead.letter, and a forgotten letter file as a leftover. Whole-command tests go through the
 * mail() helper; option parsing and the header helpers are called directly. Variables, flags, the
 * message table and the letter are process-wide, so each test begins by resetting them. Table
 * tests that change variables reset them again for each row.
 */
#include "mailshell/compose/compose.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/letter.h"
#include "platform/terminal.h"
#include "tests/support/sandbox.h"
#include "tests/support/typed_keys.h"

namespace zelk {
namespace {

// The sandbox and the typed keys are members, so each test gets its own pair; the state the
// program keeps in globals is what SetUp and TearDown must put back by hand.
class ComposeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    reset_letter();
    reset_signal_state();
    // The assignment also drops a stale IS_GETTING, which would make do_mail refuse to start.
    // DO_SHELL keeps end_letter from calling cleanup(1) when a letter ends with a signal number.
    glob_flags = DO_SHELL;
    login_name = "tester";
    set_variable("home", box.root());
    set_variable("tmpdir", box.root());
    // A recording delivery command: its arguments one per line, then its input.
    box.write("rec", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.out\"\necho -- >> \"$0.out\"\n"
                     "cat >> \"$0.out\"\n");
    // The script must be executable to be run as the delivery command. It writes beside itself, so
    // its record is rec.out in the sandbox.
    chmod(box.path("rec").c_str(), 0700);
    set_variable("sendmail", box.path("rec"));
    msg.assign(4, Msg{});
    // Messages are typed from 1 but indexed from 0: with a count of 3, the words 1 to 3 mean
    // indexes 0 to 2. The fourth table entry lies beyond the count.
    msg_cnt = 3;
    current_msg = 0;
  }
  void TearDown() override {
    reset_letter();
    reset_variables();
    msg.clear();
    msg_cnt = 0;
    glob_flags = 0;
  }
  // Runs the mail command with `words` while `keys` are typed; the output.
  std::string mail(Argv words, const std::string& keys, int* result) {
    typist.type(keys);
    // The command receives no messages, as when it is not fed by a pipe.
    MsgList list;
    testing::internal::CaptureStdout();
    *result = do_mail(words, list);
    return testing::internal::GetCapturedStdout();
  }
  // The files the letters left in the temporary directory.
  std::vector<std::string> letter_files() {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(box.root())) {
      std::string f = e.path().filename().string();
      // rfind with position 0 matches only at the start of the name; "e_" is the prefix
      // open_letter_file passes to create_temp.
      if (f.rfind("e_", 0) == 0) v.push_back(f);
    }
    return v;
  }
  testing_support::Sandbox box;
  testing_support::TypedKeys typist;
};

TEST_F(ComposeTest, OptionsAreReadAsTheMailCommandTakesThem) {
  // The fields from flags onward are compared only in rows whose result is 0.
  struct Case {
    std::vector<std::string> words;
    bool reply;
    const char* variables;  // set before parsing, blank-separated
    int result;
    const char* said;
    uint32_t flags;
    const char* subject;  // nullptr: none given
    const char* cc;
    const char* route;
    // Zero-based indexes. The lists of several options add up: "-i -f 3" gives 0, the current
    // message, from -i, which has no message word after it, and 2 from -f.
    std::vector<int> msgs;
    std::vector<std::string> addresses;
  } cases[] = {
      {{"mail", "-s"}, false, "", 0, "", ASK_SUBJECT, nullptr, nullptr, nullptr, {}, {}},
      // A value is the next word, whatever it looks like.
      {{"mail", "-s", "-e", "bob"}, false, "", 0, "", 0, "-e", nullptr, nullptr, {}, {"bob"}},
      {{"mail", "-cs", "amy,  carl", "bob"}, false, "", 0, "", 0, nullptr, "amy, carl", nullptr, {}, {"bob"}},
      {{"mail", "-eF", "bob", "-s"}, false, "", 0, "", EDIT | DO_FORTUNE, nullptr, nullptr, nullptr, {}, {"bob", "-s"}},
      {{"mail", "-u", "bob"}, false, "autosign fortune", 0, "", 0, nullptr, nullptr, nullptr, {}, {"bob"}},
      // A lone "-" is an option word without letters, not an address.
      {{"mail", "-", "-e", "bob"}, false, "", 0, "", EDIT, nullptr, nullptr, nullptr, {}, {"bob"}},
      {{"mail", "bob"}, false, "autosign autoedit", 0, "", SIGN | EDIT, nullptr, nullptr, nullptr, {}, {"bob"}},
      {{"mail", "-i", "2", "bob"}, false, "", 0, "", INCLUDE, nullptr, nullptr, nullptr, {1}, {"bob"}},
      {{"mail", "-I2-3", "bob"}, false, "", 0, "", INCLUDE_H, nullptr, nullptr, nullptr, {1, 2}, {"bob"}},
      {{"mail", "-i", "-f", "3", "bob"}, false, "", 0, "", FORWARD | SEND_NOW, nullptr, nullptr, nullptr, {0, 2}, {"bob"}},
      // A forward that is edited first is not sent at once.
      {{"mail", "-f", "1", "-e", "bob"}, false, "", 0, "", FORWARD | EDIT, nullptr, nullptr, nullptr, {0}, {"bob"}},
      {{"mail", "-U", "-H", "draft", "-e"}, false, "", 0, "", SEND_NOW, nullptr, nullptr, nullptr, {}, {}},
      {{"mail", "-U", "bob"}, false, "", -1, "Can't send immediately without draft file.\n", 0, nullptr, nullptr, nullptr, {}, {}},
      {{"mail", "-c"}, false, "", -1, "Must specify carbon-copy list\n", 0, nullptr, nullptr, nullptr, {}, {}},
      {{"mail", "-b"}, false, "", -1, "Must specify blind-carbon list\n", 0, nullptr, nullptr, nullptr, {}, {}},
      {{"mail", "-h"}, false, "", -1, "Must specify a file containing headers\n", 0, nullptr, nullptr, nullptr, {}, {}},
      {{"mail", "-H"}, false, "", -1, "Must specify a file\n", 0, nullptr, nullptr, nullptr, {}, {}},
      {{"mail", "-ex", "bob"}, false, "", -1, "x: unknown option\n\n", 0, nullptr, nullptr, nullptr, {}, {}},
      {{"mail", "-r", "hub", "bob"}, false, "", -1, "r: unknown option\n\n", 0, nullptr, nullptr, nullptr, {}, {}},
      {{"r", "-r", "hub", "bob"}, true, "", 0, "", 0, nullptr, nullptr, "hub", {}, {"bob"}},
      {{"r"}, true, "autoinclude", 0, "", INCLUDE, nullptr, nullptr, nullptr, {2}, {}},
  };
  for (const Case& c : cases) {
    reset_variables();
    std::string vars = c.variables;
    // Splits at blanks: "autosign fortune" sets the 8 characters from 0, moves i to 9, finds no
    // further blank, takes j as 16 and sets the rest.
    for (size_t i = 0; i < vars.size();) {
      size_t j = vars.find(' ', i);
      if (j == std::string::npos) j = vars.size();
      if (j > i) set_variable(vars.substr(i, j - i), std::nullopt);
      i = j + 1;
    }
    MsgList received;
    // Index 2 may turn up in the result only through autoinclude in reply mode. The other rows
    // show that a received list is otherwise ignored.
    received.set(2);
    MailOptions o;
    testing::internal::CaptureStdout();
    int r = parse_mail_options(c.words, c.reply, received, &o);
    std::string said = testing::internal::GetCapturedStdout();
    std::string name = c.words[1 < c.words.size() ? 1 : 0];
    EXPECT_EQ(r, c.result) << name;
    EXPECT_EQ(said, c.said) << name;
    // A failed parse leaves the options half filled: "-ex" has already set EDIT when x is refused.
    // Nothing in them is promised then.
    if (r < 0) continue;
    EXPECT_EQ(o.flags, c.flags) << name;
    // The placeholder keeps an option that was not given apart from one given an empty value.
    EXPECT_EQ(o.subject.value_or("(none)"), c.subject ? c.subject : "(none)") << name;
    EXPECT_EQ(o.cc.value_or("(none)"), c.cc ? c.cc : "(none)") << name;
    EXPECT_EQ(o.route.value_or("(none)"), c.route ? c.route : "(none)") << name;
    std::vector<int> got;
    for (int i = o.msgs.next(0); i >= 0; i = o.msgs.next(i + 1)) got.push_back(i);
    EXPECT_EQ(got, c.msgs) << name;
    EXPECT_EQ(o.addresses, c.addresses) << name;
  }
}

TEST_F(ComposeTest, MessagesToIncludeNeedAFolderThatHasSome) {
  msg_cnt = 0;
  MailOptions o;
  testing::internal::CaptureStdout();
  // The message count is checked before any message word is read, so "bob" is never tried as a
  // message list.
  EXPECT_EQ(parse_mail_options({"mail", "-i", "bob"}, false, MsgList(), &o), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No message to include!\n");
}

TEST_F(ComposeTest, TheLetterIsHandedOverAndItsFileRemoved) {
  int r = 0;
  std::string out = mail({"mail", "-s", "Hi", "bob,amy"}, "line one\n~c carl\nline two\n\x1a", &r);
  EXPECT_EQ(r, 0) << out;
  EXPECT_TRUE(letter_was_sent());
  std::string sent = box.read("rec.out");
  // The recorder writes its arguments before the "--" line, so this compares the complete
  // recipient list, including the one added by ~c in the middle of the text.
  EXPECT_EQ(sent.substr(0, sent.find("--\n")), "bob\namy\ncarl\n");
  EXPECT_NE(sent.find("Subject: Hi\n"), std::string::npos) << sent;
  // The two text lines must be adjacent: the escape typed between them leaves nothing in the body.
  EXPECT_NE(sent.find("\nline one\nline two\n"), std::string::npos) << sent;
  EXPECT_TRUE(letter_files().empty());
  // If the flag stayed set, the next mail command would be refused as if a letter were still open.
  EXPECT_EQ(glob_flags & IS_GETTING, 0u);
}

// The end of a letter: what each way out leaves in the dead-letter file.
TEST_F(ComposeTest, EachEndOfALetterKeepsWhatItShould) {
  struct Case {
    const char* keys;
    const char* variables;
    int result;
    bool sent;
    bool dead;  // the text is in ~/dead.letter
    const char* said;  // part of the output
  } cases[] = {
      {"kept text\n~q\n", "", -1, false, true, ""},
      {"kept text\n~q\n", "nosave", -1, false, false, ""},
      {"kept text\n~x\n", "", -1, false, false, ""},
      {"kept text\n\x1a" "d\n", "verify", -1, false, true, "send, continue editing, discard [s,c,d]? "},
      {"kept text\n\x1a" "c\nmore\n\x1as\n", "verify", 0, true, false, "(continue editing letter)\n"},
      // "~v" as the Cc answer asks even without verify, and leaves no Cc.
      {"kept text\n\x1a~v\nx\ns\n", "askcc", 0, true, false, "send, continue editing, discard [s,c,d]? "},
  };
  for (const Case& c : cases) {
    // Drops the variable of the previous row, and with it the paths SetUp gave, which therefore
    // have to be set again.
    reset_variables();
    set_variable("home", box.root());
    set_variable("tmpdir", box.root());
    set_variable("sendmail", box.path("rec"));
    // Taken as a single name here, not split at blanks as in the options table.
    if (*c.variables) set_variable(c.variables, std::nullopt);
    // Files from an earlier row would pass for this row's outcome. Removing a file that does not
    // exist is no error.
    std::filesystem::remove(box.path("dead.letter"));
    std::filesystem::remove(box.path("rec.out"));
    int r = 0;
    std::string out = mail({"mail", "bob"}, c.keys, &r);
    EXPECT_EQ(r, c.result) << c.keys << out;
    EXPECT_EQ(letter_was_sent(), c.sent) << c.keys;
    // The recorder's file exists only if the delivery command really ran, which checks the sent
    // flag independently.
    EXPECT_EQ(box.exists("rec.out"), c.sent) << c.keys;
    EXPECT_EQ(box.exists("dead.letter") && box.read("dead.letter").find("kept text") != std::string::npos,
              c.dead)
        << c.keys << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << c.keys << out;
    EXPECT_TRUE(letter_files().empty()) << c.keys;
    if (c.sent) {
      // verify_letter empties the Cc list when it holds the "~v" answer, so no such header may
      // reach the delivery command.
      EXPECT_EQ(box.read("rec.out").find("Cc:"), std::string::npos) << c.keys;
    }
  }
}

TEST_F(ComposeTest, AFailingDeliveryKeepsTheLetterAndTheUserComposing) {
  // The standard false command exits with a failure status, so the hand-over cannot succeed.
  set_variable("sendmail", "false");
  int r = 0;
  std::string out = mail({"mail", "bob"}, "undelivered\n\x1a", &r);
  EXPECT_EQ(r, -1) << out;
  EXPECT_FALSE(letter_was_sent());
  // When a refused letter meets input that has run out and is no terminal, compose_loop ends it
  // with code -1, for which the dead-letter file is tried even under nosave.
  EXPECT_NE(box.read("dead.letter").find("undelivered"), std::string::npos) << out;
  EXPECT_TRUE(letter_files().empty());
}

// No recipient: nothing goes out, the user is back in the letter and can add one.
TEST_F(ComposeTest, ALetterWithoutRecipientGoesOnBeingWritten) {
  int r = 0;
  // The first newline answers the To: question with nothing. The first ^Z is then refused for want
  // of a recipient, ~t supplies one, and the second ^Z sends.
  std::string out = mail({"mail"}, "\ntext\n\x1a~t bob\n\x1a", &r);
  EXPECT_EQ(r, 0) << out;
  EXPECT_NE(out.find("(continue)\n"), std::string::npos) << out;
  EXPECT_EQ(box.read("rec.out").substr(0, 4), "bob\n");
}

// A letter that starts from a file tells the user how to send it.
TEST_F(ComposeTest, ALetterStartedFromAFileSaysHowToSendIt) {
  box.write("hdrs", "To: bob\nSubject: drafted\n\n");
  box.write("draft", "draft line\n");
  for (const char* option : {"-h", "-H"}) {
    // Building a std::string makes this compare the text; two plain char pointers would compare
    // addresses.
    const std::string file = box.path(option == std::string("-h") ? "hdrs" : "draft");
    int r = 0;
    std::string out = mail({"mail", option, file, "bob"}, "\x1a", &r);
    EXPECT_EQ(r, 0) << option << out;
    EXPECT_NE(out.find(file + ": "), std::string::npos) << option << out;
    // The key shown is computed from the end-of-input character: ^Z is 26, and 26 + 64 is 90, the
    // letter Z.
    EXPECT_NE(out.find("(continue editing or ^Z to send)\n"), std::string::npos) << option << out;
  }
}

TEST_F(ComposeTest, HeaderQuestions) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(set_header("Cc: ", "amy", false), "amy");
  // ^U erases the "amy" already on the line. The literal is split because a hex escape takes every
  // hex digit that follows, and the b of "bob" is one.
  typist.type("\x15" "bob\n");
  // Starts as true so that the false expected below proves set_header wrote it.
  bool ended = true;
  EXPECT_EQ(set_header("To: ", "amy", true, &ended), "bob");
  EXPECT_FALSE(ended);
  typist.type("");
  // At end of input the preset value is discarded, not returned as though the user had accepted
  // it.
  EXPECT_EQ(set_header("To: ", "amy", true, &ended), "");
  EXPECT_TRUE(ended);
  EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 14), "Cc: amy\nTo: am");
}

TEST_F(ComposeTest, AListThatWouldOverflowIsRefusedAndNamed) {
  std::string list(500, 'a');
  testing::internal::CaptureStdout();
  // 500 characters, 2 for the separator and 15 for the address make 517, over the limit; "bob"
  // makes 505 and fits.
  EXPECT_FALSE(add_to_list(&list, "bob@example.org", "To"));
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(list, std::string(500, 'a'));
  EXPECT_NE(said.find("bob@example.org"), std::string::npos) << said;
  EXPECT_TRUE(add_to_list(&list, "bob", "To"));
  EXPECT_EQ(list, std::string(500, 'a') + ", bob");
}

// Types one line and hangs up as its end is read, then writes the letter.
void hang_up_with_a_line() {
  // Without the program's handlers SIGHUP would kill the process outright, and the exit-code check
  // would fail.
  init_signals();
  static const char kKeys[] = "the last line\n";
  static size_t at = 0;
  platform::set_byte_source([](int) -> int {
    // raise returns after the handler has run, so the signal is already noted when the newline
    // completes the line. compose_loop stores the line first and acts on pending signals
    // afterwards.
    if (kKeys[at] == '\n') raise(SIGHUP);
    // The index stops at the terminating null, so further reads keep reporting end of input.
    return kKeys[at] ? kKeys[at++] : -1;
  });
  Argv words{"mail", "bob"};
  MsgList list;
  do_mail(words, list);
}

// A hang-up that comes with the end of a typed line: the line is in the saved letter.
TEST_F(ComposeTest, ATerminationWithTheLastLineKeepsThatLine) {
  // The statement runs in a child process, so its exit does not end the test run. Only files come
  // back from it, which is why the dead letter is read from disk.
  EXPECT_EXIT(hang_up_with_a_line(), testing::ExitedWithCode(SIGHUP), "");
  EXPECT_NE(box.read("dead.letter").find("the last line\n"), std::string::npos);
}

}  // namespace
}  // namespace zelk

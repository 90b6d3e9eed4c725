// The real zelk writing letters: send mode from scripts, compose mode driven through its
// escapes, and replies, each handed to a recording delivery command in the sandbox.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::RunResult;
using testing_support::ZelkSandbox;

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A delivery command that appends its arguments (one a line), "--", its input and "=="
// to home/sent; `status` is its exit status.
std::string recorder(ZelkSandbox& z, int status = 0) {
  std::string path = z.write("home/rec",
                             "#!/bin/sh\nout=\"$HOME/sent\"\nfor a in \"$@\"; do echo \"$a\"; done >> \"$out\"\n"
                             "echo -- >> \"$out\"\ncat >> \"$out\"\necho == >> \"$out\"\nexit " +
                                 std::to_string(status) + "\n");
  chmod(path.c_str(), 0700);
  return path;
}

// The letters the recorder got, each as its arguments, "--\n" and its text.
std::vector<std::string> letters_sent(ZelkSandbox& z) {
  std::vector<std::string> v;
  if (!z.exists("home/sent")) return v;
  std::string all = z.read("home/sent");
  for (size_t at = 0, end; (end = all.find("==\n", at)) != std::string::npos; at = end + 3)
    v.push_back(all.substr(at, end - at));
  return v;
}

// The letters of a Status header ("" without one).
std::string status_of(const std::string& message) {
  size_t p = message.find("\nStatus: ");
  if (p == std::string::npos) return "";
  p += 9;
  return message.substr(p, message.find('\n', p) - p);
}

std::string recipients(const std::string& letter) { return letter.substr(0, letter.find("--\n")); }

TEST(ZelkSendMode, TheExitStatusSaysWhetherTheLetterWentAndAnUnsentOneIsKept) {
  struct Case {
    std::vector<std::string> args;
    int delivery_status;
    bool sent;
    const char* recipients;  // when sent
    const char* header;      // when sent
    const char* body;        // when sent
    const char* input = "letter text\nsecond line\n";
  } cases[] = {
      {{"-s", "hello", "ann"}, 0, true, "ann\n", "Subject: hello\n", "\n\nletter text\nsecond line\n"},
      {{"-c", "carl", "-b", "bea", "ann@example.org"}, 0, true, "ann@example.org\ncarl\nbea\n", "Cc: carl\n",
       "\n\nletter text\nsecond line\n"},
      // A draft gives the headers; standard input follows its body.
      {{"-h", "draft"}, 0, true, "bob\n", "Subject: drafted\n", "\n\ndraft body\nletter text\nsecond line\n"},
      {{"-s", "hello", "ann"}, 75, false, "", "", ""},
      {{"-h", "no-such-draft"}, 0, false, "", "", ""},
      {{"-h", "-"}, 0, true, "bob\n", "Subject: drafted\n", "\n\nfrom standard input\n",
       "To: bob\nSubject: drafted\n\nfrom standard input\n"},
      // No legal recipient: nothing to hand over.
      {{"-s", "hello", ","}, 0, false, "", "", ""},
  };
  for (const Case& c : cases) {
    ZelkSandbox z;
    z.set_env("sendmail", recorder(z, c.delivery_status));
    z.write("home/draft", "To: bob\nSubject: drafted\n\ndraft body\n");
    RunResult r = z.run(c.args, c.input);
    const std::string name = c.args.back() + " " + std::to_string(c.delivery_status);
    EXPECT_EQ(r.status == 0, c.sent) << name << ": " << r.out;
    std::vector<std::string> sent = letters_sent(z);
    if (c.sent) {
      ASSERT_EQ(sent.size(), 1u) << name;
      EXPECT_EQ(recipients(sent[0]), c.recipients) << name;
      EXPECT_TRUE(contains(sent[0], c.header)) << name << sent[0];
      EXPECT_TRUE(contains(sent[0], c.body)) << name << sent[0];
      EXPECT_FALSE(z.exists("home/dead.letter")) << name;
    } else {
      ASSERT_TRUE(z.exists("home/dead.letter")) << name << ": " << r.out;
      EXPECT_TRUE(contains(z.read("home/dead.letter"), "letter text\nsecond line\n")) << name;
    }
    // The letter file goes either way, and no folder was opened.
    EXPECT_TRUE(z.tmp_files().empty()) << name;
  }
}

TEST(ZelkCompose, TheEscapesEditTheLetterAndItsHeaders) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  z.write("home/in", "read from a file\n");
  std::string input = "set sendmail=" + recorder(z) + " dot crt=200\n"
                      "mail bob\n"
                      "first line\n"
                      "~s The subject\n"
                      "~c carl\n"
                      "~t dave\n"
                      "~r ~/in\n"
                      "~w ~/written\n"
                      "~p\n"
                      ".\n"
                      "mail ann\nquit text\n~q\n"
                      "mail ann\nexit text\n~x\n"
                      "echo [$status]\n";
  RunResult r = z.run({"-i", "-N"}, input);
  std::vector<std::string> sent = letters_sent(z);
  ASSERT_EQ(sent.size(), 1u) << r.out;
  EXPECT_EQ(recipients(sent[0]), "bob\ndave\ncarl\n");
  EXPECT_TRUE(contains(sent[0], "To: bob, dave\n")) << sent[0];
  EXPECT_TRUE(contains(sent[0], "Subject: The subject\n")) << sent[0];
  EXPECT_TRUE(contains(sent[0], "\n\nfirst line\nread from a file\n")) << sent[0];
  EXPECT_EQ(z.read("home/written"), "first line\nread from a file\n");
  EXPECT_TRUE(contains(r.out, "To: bob, dave\nSubject: The subject\nCc: carl\n--------\nMessage contains:\n"
                              "first line\nread from a file\n"))
      << r.out;
  // ~q keeps the letter in the dead-letter file, ~x does not.
  std::string dead = z.read("home/dead.letter");
  EXPECT_TRUE(contains(dead, "quit text")) << dead;
  EXPECT_FALSE(contains(dead, "exit text")) << dead;
  EXPECT_TRUE(contains(r.out, "[-1]")) << r.out;
  EXPECT_TRUE(z.tmp_files().size() <= 1u);  // only the working copy may still be there
}

// A reply marks its message only once the letter was handed over; the mark reaches the
// folder at the update.
TEST(ZelkCompose, AReplyMarksItsMessageOnlyWhenTheLetterWasSent) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  z.write("home/fail", "#!/bin/sh\nexit 1\n");
  chmod(z.path("home/fail").c_str(), 0700);
  std::string input = "set dot crt=200\n"
                      "set sendmail=~/fail\nreply 2\nnot delivered\n.\n"
                      "set sendmail=" + recorder(z) + "\nreply 1\nthank you\n.\n"
                      "update\nquit\n";
  RunResult r = z.run({"-i", "-N"}, input);
  std::vector<std::string> sent = letters_sent(z);
  ASSERT_EQ(sent.size(), 1u) << r.out;
  EXPECT_EQ(recipients(sent[0]), "user1@example.com\n");
  EXPECT_TRUE(contains(sent[0], "Subject: Re: Subject 1\n")) << sent[0];
  EXPECT_TRUE(contains(z.read("home/dead.letter"), "not delivered"));
  std::string box = z.read("mail/" + z.login());
  size_t second = box.find("From user2@");
  ASSERT_NE(second, std::string::npos) << box;
  EXPECT_TRUE(contains(status_of(box.substr(0, second)), "r")) << box;
  EXPECT_FALSE(contains(status_of(box.substr(second)), "r")) << box;
}

// Input that ends while the letter cannot be sent (no recipient) or at the question
// whether to send it keeps the letter rather than asking again forever.
TEST(ZelkCompose, ALetterLeftAtTheEndOfInputIsKept) {
  for (const char* input : {"mail\n\nnobody to read this\n", "set verify\nmail bob\nnobody to read this\n"}) {
    ZelkSandbox z;
    z.write_mailbox(ZelkSandbox::sample_mailbox(1));
    RunResult r = z.run({"-i", "-N"}, "set sendmail=" + recorder(z) + "\n" + input);
    EXPECT_FALSE(r.timed_out) << input;
    EXPECT_TRUE(contains(r.out, "Message not sent!")) << r.out;
    EXPECT_TRUE(contains(z.read("home/dead.letter"), "nobody to read this\n")) << input;
    EXPECT_TRUE(letters_sent(z).empty()) << input;
  }
}

}  // namespace

// Filename completion on a real pseudo-terminal: the keys typed, the line the editor
// then shows, what the finished line did, and whether the bell rang.
#include <string>

#include "gtest/gtest.h"
#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkPty;
using testing_support::ZelkSandbox;

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

class CompletionProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"c1/README", "c1/READ.ME", "c2/src", "c3/a.c", "c3/b.c", "c4/foo.c", "c4/foo.o",
                          "c5/foo.o", "c5/fox.o", "c6/src/core", "c6/src/cord.c", "c7/setup.c", "c7/sort.c",
                          "c7/src", "notes.txt", "mail/inbox", "mail/outbox"})
      z_.write("home/" + std::string(f), "");
    z_.write_mailbox(ZelkSandbox::sample_mailbox(1));
  }

  // Starts zelk with the completion keys on and `settings` run.
  void start(const std::string& settings) {
    pty_ = std::make_unique<ZelkPty>(z_, std::vector<std::string>{"-N"});
    ASSERT_TRUE(pty_->ok());
    ASSERT_TRUE(pty_->wait_raw());
    pty_->send("set complete " + settings + "\r");
    ASSERT_TRUE(pty_->wait_raw());
  }

  // Types `keys` and Enter; returns what zelk wrote meanwhile, up to the output `out`
  // of the finished line.
  std::string type(const std::string& keys, const std::string& out) {
    const size_t before = pty_->transcript().size();
    pty_->send(keys);
    pty_->send("\r");
    EXPECT_TRUE(pty_->wait_for(out + "\r\n")) << keys << "\n" << pty_->transcript().substr(before);
    std::string seen = pty_->transcript().substr(before);
    EXPECT_TRUE(pty_->wait_raw());
    return seen;
  }

  ZelkSandbox z_;
  std::unique_ptr<ZelkPty> pty_;
};

TEST_F(CompletionProgram, CompleteCharacter) {
  start("fignore=\".o core\"");
  const std::string home = z_.home();
  struct Case {
    const char* keys;
    std::string shown;  // what the editor echoed of the line
    std::string out;    // what echo printed of it
    bool bell;
  };
  const Case cases[] = {
      {"echo c1/REA\t", "echo c1/READ", "c1/READ", true},  // ambiguous
      {"echo c1/READ\t", "echo c1/READ", "c1/READ", true},   // nothing more to add
      {"echo c2/sr\t", "echo c2/src", "c2/src", false},
      {"echo c3/*.c\t", "c3/a.c c3/b.c", "c3/a.c c3/b.c", false},  // the pattern word is replaced
      {"echo c4/fo\t", "echo c4/foo.c", "c4/foo.c", false},         // foo.o is ignored
      {"echo c5/f\t", "echo c5/fo", "c5/fo", true},                 // all would be ignored: none is
      {"echo c6/src/co\t", "echo c6/src/cord.c", "c6/src/cord.c", false},
      {"echo ~/no\t", "echo ~/notes.txt", home + "/notes.txt", false},
      {"echo +in\t", "echo +inbox", "+inbox", false},
      {"echo +\t", "\b \b" + home + "/mail\r\n", home + "/mail", false},  // the folder directory
      {"echo c1/x\t", "echo c1/x", "c1/x", true},  // no name
  };
  for (const Case& c : cases) {
    std::string seen = type(c.keys, c.out);
    EXPECT_EQ(contains(seen, "\a"), c.bell) << c.keys << "\n" << seen;
    std::erase(seen, '\a');
    EXPECT_TRUE(contains(seen, c.shown)) << c.keys << "\n" << seen;
  }
}

TEST_F(CompletionProgram, ListCharacterShowsColumnsThenTheLineAgain) {
  start("");
  std::string seen = type(std::string("echo c7/s\x04") + "etup.c", "c7/setup.c");
  EXPECT_TRUE(contains(seen, "echo c7/s\r\nsetup.c   sort.c    src\r\nMsg 1 of 1: echo c7/s")) << seen;
  EXPECT_FALSE(contains(seen, "\a")) << seen;
}

TEST_F(CompletionProgram, QuietCompletionSilencesAllButTheEmptyLine) {
  start("quiet=completion");
  std::string seen = type("echo c1/REA\t", "c1/READ");
  EXPECT_FALSE(contains(seen, "\a")) << seen;
  seen = type("\techo x", "x");
  EXPECT_TRUE(contains(seen, "\a")) << seen;
}

}  // namespace

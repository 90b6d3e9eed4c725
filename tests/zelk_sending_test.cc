// The real zelk sending as a user sets it up: an init file in the home directory with
// the delivery command, aliases, personal headers and signatures; letters composed in
// send mode and at the shell, replies to hostile messages, forwards, and the suite's
// mdrop delivering into a mailbox that zelk reads back.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::RunResult;
using testing_support::ZelkSandbox;

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string script(ZelkSandbox& z, const std::string& rel, const std::string& text) {
  std::string path = z.write(rel, "#!/bin/sh\n" + text);
  chmod(path.c_str(), 0700);
  return path;
}

// A letter as the recording delivery command got it.
struct Sent {
  std::vector<std::string> args;
  std::string text;
};

// The delivery command: letter N's arguments (one a line) go to home/out/N.args and its
// standard input to home/out/N.text.
class Recorder {
 public:
  explicit Recorder(ZelkSandbox& z, int status = 0) : z_(z) {
    z.write("home/out/.keep", "");
    path_ = script(z, "home/rec",
                   "d=\"$HOME/out\"; n=$(ls \"$d\" | grep -c args)\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/$n.args\"\n"
                   "cat > \"$d/$n.text\"\nexit " + std::to_string(status) + "\n");
  }
  const std::string& path() const { return path_; }
  std::vector<Sent> letters() const {
    std::vector<Sent> v;
    for (int n = 0; z_.exists("home/out/" + std::to_string(n) + ".args"); ++n) {
      Sent s;
      std::string args = z_.read("home/out/" + std::to_string(n) + ".args");
      for (size_t at = 0, nl; (nl = args.find('\n', at)) != std::string::npos; at = nl + 1)
        s.args.push_back(args.substr(at, nl - at));
      s.text = z_.read("home/out/" + std::to_string(n) + ".text");
      v.push_back(s);
    }
    return v;
  }

 private:
  ZelkSandbox& z_;
  std::string path_;
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& a : v) s += "[" + a + "]";
  return s;
}

// The value of a header of a letter ("" without it; "<none>" when absent).
std::string header_of(const std::string& text, const std::string& name) {
  std::string head = "\n" + text.substr(0, text.find("\n\n") + 1);
  size_t p = head.find("\n" + name + ": ");
  if (p == std::string::npos) return "<none>";
  p += name.size() + 3;
  return head.substr(p, head.find('\n', p) - p);
}

std::string body_of(const std::string& text) {
  size_t p = text.find("\n\n");
  return p == std::string::npos ? "" : text.substr(p + 2);
}

// Init-file addresses may name files and programs: aliases expand to them, and what
// was typed there or on the command line reaches its file or pipe; the delivery
// command gets only the addresses.
TEST(ZelkSending, AliasesAndTypedRecipientsFromTheInitFile) {
  struct Case {
    const char* name;
    const char* rc;        // after the sendmail line
    std::vector<std::string> args;
    const char* want_args;  // the delivery command's
    const char* want_to;    // the To header sent
    const char* file;       // a file in home that must hold the letter ("" none)
  } cases[] = {
      {"nested", "alias team ann bob\nalias all team, carl@example.org\n", {"-s", "x", "all"},
       "[ann][bob][carl@example.org]", "ann, bob, carl@example.org", ""},
      {"no_expand keeps the names", "alias team ann bob\nset no_expand\n", {"-s", "x", "team"}, "[ann][bob]",
       "team", ""},
      {"alias to a file", "alias keep ~/kept ann\n", {"-s", "x", "keep"}, "[ann]", "ann", "kept"},
      {"alias to a pipe", "alias prog '|~/keep', ann\n", {"-s", "x", "prog"}, "[ann]", "ann", "piped"},
      {"alias to a pipe, one word", "alias prog '|~/keep' ann\n", {"-s", "x", "prog"}, "[ann]", "ann", "piped"},
      // Quoted, a pipe in an alias is an address like any other.
      {"quoted pipe", "alias prog '\"|~/keep\", ann'\n", {"-s", "x", "prog"}, "[\"|~/keep\"][ann]",
       "\"|~/keep\", ann", ""},
      {"my_hdr", "my_hdr Organization: Example Inc\n", {"-s", "x", "ann"}, "[ann]", "ann", ""},
      {"typed file", "", {"-s", "x", "ann", "~/typed"}, "[ann]", "ann", "typed"},
      {"typed pipe", "", {"-s", "x", "ann", "|cat > ~/typedpipe"}, "[ann]", "ann", "typedpipe"},
      {"typed pipe first", "", {"-s", "x", "|cat > ~/typedpipe", "ann"}, "[ann]", "ann", "typedpipe"},
      {"record", "set record=~/rec.out\n", {"-s", "x", "ann"}, "[ann]", "ann", "rec.out"},
  };
  for (const Case& c : cases) {
    ZelkSandbox z;
    Recorder rec(z);
    script(z, "home/keep", "cat > \"$HOME/piped\"\n");
    z.write("home/.zelkrc", "set sendmail=" + rec.path() + "\n" + c.rc);
    RunResult r = z.run(c.args, "the body\n");
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.out << r.err;
    auto sent = rec.letters();
    ASSERT_EQ(sent.size(), 1u) << c.name << ": " << r.out << r.err;
    EXPECT_EQ(joined(sent[0].args), c.want_args) << c.name;
    EXPECT_EQ(header_of(sent[0].text, "To"), c.want_to) << c.name << "\n" << sent[0].text;
    EXPECT_EQ(body_of(sent[0].text), "the body\n") << c.name;
    if (contains(c.rc, "my_hdr")) EXPECT_EQ(header_of(sent[0].text, "Organization"), "Example Inc");
    if (*c.file) {
      ASSERT_TRUE(z.exists(std::string("home/") + c.file)) << c.name << ": " << r.out << r.err;
      EXPECT_TRUE(contains(z.read(std::string("home/") + c.file), "the body\n")) << c.name;
    }
  }
}

// A draft's header block is the letter's own: Fcc names a file, personal headers stay
// out, and the log gets the headers only.
TEST(ZelkSending, PersonalHeadersFccAndLog) {
  ZelkSandbox z;
  Recorder rec(z);
  z.write("home/.zelkrc", "set sendmail=" + rec.path() + "\nmy_hdr Organization: Example Inc\n"
                          "my_hdr X-Face: none\nset logfile=~/log\n");
  z.write("home/draft", "To: ann\nSubject: drafted\nFcc: ~/fcc.out\n\ndraft body\n");
  RunResult r = z.run({"-h", "draft", "-U"}, "");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto sent = rec.letters();
  ASSERT_EQ(sent.size(), 1u) << r.out << r.err;
  EXPECT_EQ(joined(sent[0].args), "[ann]");
  EXPECT_EQ(header_of(sent[0].text, "Organization"), "<none>") << sent[0].text;
  EXPECT_EQ(header_of(sent[0].text, "Fcc"), "<none>") << sent[0].text;
  ASSERT_TRUE(z.exists("home/fcc.out")) << r.out << r.err;
  EXPECT_TRUE(contains(z.read("home/fcc.out"), "draft body\n"));
  ASSERT_TRUE(z.exists("home/log"));
  EXPECT_TRUE(contains(z.read("home/log"), "Subject: drafted\n"));
  EXPECT_FALSE(contains(z.read("home/log"), "draft body"));
}

// Messages whose senders name programs, files, folders and options.
std::string hostile_mailbox() {
  return "From x Mon Jan  1 00:00:00 2024\n"
         "From: \"|touch /tmp/zelk-hostile-1\"\n"
         "Reply-To: \"|touch $HOME/pwned1\", /tmp/zelk-hostile-2\n"
         "Cc: ~/pwned2, +pwnfolder, -oQ/tmp, \"a, b\" <ab@example.org>\n"
         "To: tester\n"
         "Subject: first\n"
         "Message-Id: <1@example.org>\n"
         "\n"
         "one\n"
         "\n"
         "From y Mon Jan  1 00:00:00 2024\n"
         "From: Eve <eve@example.org>\n"
         "To: tester, \"quoted, name\" <qn@example.org>, |cmd\n"
         "Subject: Re: second\n"
         "\n"
         "two\n";
}

TEST(ZelkSending, RepliesToHostileMessagesRunNothingAndWriteNothing) {
  struct Case {
    const char* command;
    std::vector<std::string> args;  // of the delivery command
    const char* to;
    const char* cc;
    const char* subject;
  } cases[] = {
      {"reply 1", {"|touch $HOME/pwned1", "/tmp/zelk-hostile-2"}, "\"|touch $HOME/pwned1\", \"/tmp/zelk-hostile-2\"",
       "<none>", "Re: first"},
      {"replyall 1",
       {"|touch $HOME/pwned1", "/tmp/zelk-hostile-2", "~/pwned2", "+pwnfolder", "-oQ/tmp", "ab@example.org"},
       "", "", "Re: first"},
      {"r 1", {"|touch $HOME/pwned1", "/tmp/zelk-hostile-2"}, "", "<none>", "Re: first"},
      {"R 1",
       {"|touch $HOME/pwned1", "/tmp/zelk-hostile-2", "~/pwned2", "+pwnfolder", "-oQ/tmp", "ab@example.org"},
       "", "\"~/pwned2\", \"+pwnfolder\", \"-oQ/tmp\", \"a, b\" <ab@example.org>", "Re: first"},
      {"replyall 2", {"eve@example.org", "qn@example.org", "|cmd"}, "", "<none>", "Re: second"},
  };
  for (const Case& c : cases) {
    ZelkSandbox z;
    Recorder rec(z);
    z.write("home/.zelkrc", "set sendmail=" + rec.path() + " dot in_reply_to='%i'\n");
    z.write_mailbox(hostile_mailbox());
    RunResult r = z.run({"-i", "-N"}, std::string(c.command) + "\nthanks\n.\nquit\n");
    auto sent = rec.letters();
    ASSERT_EQ(sent.size(), 1u) << c.command << ": " << r.out << r.err;
    std::vector<std::string> bare;
    for (const auto& a : sent[0].args) {
      std::string b = a;
      if (b.size() > 1 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
      bare.push_back(b);
    }
    EXPECT_EQ(joined(bare), joined(c.args)) << c.command << "\n" << sent[0].text;
    if (*c.to) EXPECT_EQ(header_of(sent[0].text, "To"), c.to) << c.command;
    if (*c.cc) EXPECT_EQ(header_of(sent[0].text, "Cc"), c.cc) << c.command;
    EXPECT_EQ(header_of(sent[0].text, "Subject"), c.subject) << c.command;
    if (std::string(c.command) == "reply 1")
      EXPECT_EQ(header_of(sent[0].text, "In-Reply-To"), "<1@example.org>") << sent[0].text;
    for (const char* f : {"home/pwned1", "home/pwned2", "home/Mail/pwnfolder", "home/Mail"})
      EXPECT_FALSE(z.exists(f)) << c.command << ": " << f;
    struct stat st;
    EXPECT_NE(stat("/tmp/zelk-hostile-1", &st), 0) << c.command;
    EXPECT_NE(stat("/tmp/zelk-hostile-2", &st), 0) << c.command;
    // The answered message is marked at the update, the other is not.
    std::string box = z.read("mail/" + z.login());
    size_t second = box.find("\nFrom y ");
    ASSERT_NE(second, std::string::npos) << box;
    const bool first = contains(c.command, "1");
    EXPECT_EQ(contains(box.substr(0, second), "Status: Or\n"), first) << c.command << "\n" << box;
    EXPECT_EQ(contains(box.substr(second), "Status: Or\n"), !first) << c.command << "\n" << box;
  }
}

// Every kind of signature and the fortune, composed at the shell (a letter from a script
// in send mode is not signed).
TEST(ZelkSending, SignaturesAndFortunes) {
  struct Case {
    const char* rc;
    const char* to;
    const char* tail;  // what the letter ends with after the body
  } cases[] = {
      {"set autosign", "bob", "body\n\n-- \nSig file\n"},
      {"set autosign='\\\\Line one\\nLine two'", "bob", "body\n\n\\Line one\nLine two\n"},
      {"set autosign='[in brackets] not this'", "bob", "body\n\nin brackets\n"},
      {"set autosign='$sv' sv='from a variable'", "bob", "body\n\nfrom a variable\n"},
      {"set autosign='$unset_one'", "bob", "body\n\n"},
      // The recipients are the command's own arguments, however they look.
      {"set autosign='|~/sigcmd'", "bob, '\"$(touch pwned)\"@x'", "body\n\nsig:bob\nsig:\"$(touch pwned)\"@x\n"},
      {"set autosign=~/other", "bob", "body\n\n-- \nother file\n"},
      {"set autosign=~/unended fortune=@/fort", "bob", "body\n\n-- \nno newline\nfortune says hi\n"},
      {"set autosign autosign2='friends: [for friends]'", "bob carl", "body\n\nfor friends\n"},
      {"set autosign autosign2='friends: [for friends]'", "bob dave", "body\n\n-- \nSig file\n"},
      {"set autosign autosign2='friends:'", "bob carl", "body\n"},
      {"set fortune=@/fort", "bob", "body\nfortune says hi\n"},
      {"set fortune=@/fort fortunates=friends", "bob dave", "body\n"},
      {"set fortune=@/fort fortunates=friends", "carl", "body\nfortune says hi\n"},
      // A missing fortune program: the letter still goes.
      {"set fortune=@/nosuch", "bob", "body\n"},
  };
  for (const Case& c : cases) {
    ZelkSandbox z;
    Recorder rec(z);
    z.write_mailbox(ZelkSandbox::sample_mailbox(1));
    z.write("home/.signature", "Sig file\n");
    z.write("home/other", "other file\n");
    z.write("home/unended", "no newline");
    script(z, "home/sigcmd", "for a; do echo \"sig:$a\"; done\n");
    script(z, "home/fort", "echo 'fortune says hi'\n");
    std::string rc = c.rc;
    if (size_t at = rc.find('@'); at != std::string::npos) rc.replace(at, 1, z.home());
    z.write("home/.zelkrc", "set sendmail=" + rec.path() + " dot\nalias friends bob carl\n" + rc + "\n");
    RunResult r = z.run({"-i", "-N"}, "mail -s x " + std::string(c.to) + "\nbody\n.\nquit\n", z.home());
    auto sent = rec.letters();
    ASSERT_EQ(sent.size(), 1u) << c.rc << ": " << r.out << r.err;
    std::string body = body_of(sent[0].text);
    EXPECT_EQ(body, c.tail) << c.rc << " to " << c.to << "\n" << r.out;
    EXPECT_FALSE(z.exists("home/pwned")) << c.rc;
  }
}

// mail -f sends each message at once with Resent- headers; with -e the user edits the
// forward first. Either marks the message at the update.
TEST(ZelkSending, Forwards) {
  struct Case {
    const char* command;
    const char* to_header;
    const char* want;  // in the letter
    const char* not_want;
  } cases[] = {
      {"mail -f 1 carl", "Resent-To", "X-Mailer: ", "\nStatus:"},
      {"mail -e -f 1 carl", "To", "--- Forwarded mail from User 1 <user1@example.com>\n\n", "Resent-"},
  };
  for (const Case& c : cases) {
    ZelkSandbox z;
    Recorder rec(z);
    z.write_mailbox(ZelkSandbox::sample_mailbox(2));
    script(z, "home/ed", "echo edited >> \"$1\"\n");
    z.write("home/.zelkrc", "set sendmail=" + rec.path() + " dot hold editor=~/ed\n");
    RunResult r = z.run({"-i", "-N"}, std::string(c.command) + "\n.\nupdate\nquit\n");
    auto sent = rec.letters();
    ASSERT_EQ(sent.size(), 1u) << c.command << ": " << r.out << r.err;
    EXPECT_EQ(joined(sent[0].args), "[carl]") << c.command;
    EXPECT_EQ(header_of(sent[0].text, c.to_header), "carl") << c.command << "\n" << sent[0].text;
    EXPECT_TRUE(contains(sent[0].text, "Subject 1")) << sent[0].text;
    EXPECT_TRUE(contains(sent[0].text, c.want)) << c.command << "\n" << sent[0].text;
    EXPECT_FALSE(contains(sent[0].text, c.not_want)) << c.command << "\n" << sent[0].text;
    std::string box = z.read("mail/" + z.login());
    size_t second = box.find("\nFrom user2@");
    ASSERT_NE(second, std::string::npos) << box;
    EXPECT_TRUE(contains(box.substr(0, second), "f\n")) << c.command << "\n" << box;
    EXPECT_FALSE(contains(box.substr(second), "f\n")) << c.command << "\n" << box;
  }
}

// A forward the delivery command refuses is kept and its message is not marked.
TEST(ZelkSending, AFailedForwardLeavesItsMessageUnmarked) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  script(z, "home/fail", "cat > /dev/null; exit 1\n");
  z.write("home/.zelkrc", "set sendmail=~/fail hold\n");
  RunResult r = z.run({"-i", "-N"}, "mail -f 1 carl\nupdate\nquit\n");
  EXPECT_TRUE(contains(r.out, "letter not sent")) << r.out;
  EXPECT_TRUE(contains(z.read("home/dead.letter"), "Body of message 1.\n"));
  EXPECT_TRUE(contains(z.read("mail/" + z.login()), "\nStatus: OR\n")) << z.read("mail/" + z.login());
}

// A letter that is not handed over ends send mode with a failure and stays in the
// dead-letter file, wherever `dead` points.
TEST(ZelkSending, SendModeFailuresKeepTheLetter) {
  struct Case {
    const char* name;
    const char* rc;
    std::vector<std::string> args;
    const char* dead;  // the file that keeps the letter
  } cases[] = {
      {"refused", "set sendmail=~/fail\n", {"-s", "x", "ann"}, "home/dead.letter"},
      {"not found", "set sendmail=~/nosuch\n", {"-s", "x", "ann"}, "home/dead.letter"},
      {"killed", "set sendmail=~/killed\n", {"-s", "x", "ann"}, "home/dead.letter"},
      {"dead elsewhere", "set sendmail=~/fail dead=~/kept.letter\n", {"-s", "x", "ann"}, "home/kept.letter"},
      {"dead to a pipe", "set sendmail=~/fail dead='|cat > ~/piped.letter'\n", {"-s", "x", "ann"},
       "home/piped.letter"},
      {"an option for an address", "set sendmail=~/rec\n", {"-s", "x", "-c", "-oQ/tmp", "ann"}, "home/dead.letter"},
      {"alias loop", "set sendmail=~/rec\nalias a b\nalias b a\n", {"-s", "x", "a"}, "home/dead.letter"},
      {"too many recipients", "set sendmail=~/rec\n", {"-s", "x", "@many"}, "home/dead.letter"},
      {"too many in Cc", "set sendmail=~/rec\n", {"-s", "x", "-c", "@many", "ann"}, "home/dead.letter"},
  };
  std::string many;
  for (int i = 0; i < 40; ++i) many += "someone" + std::to_string(i) + "@example.org ";
  for (const Case& c : cases) {
    ZelkSandbox z;
    Recorder rec(z);
    script(z, "home/fail", "cat > /dev/null; exit 1\n");
    script(z, "home/killed", "kill -9 $$\n");
    z.write("home/.zelkrc", c.rc);
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a == "@many") a = many;
    RunResult r = z.run(args, "keep me\n");
    if (contains(c.name, "many"))
      EXPECT_TRUE(contains(r.out, "Left over: someone22@example.org, ") && contains(r.out, "someone39@example.org\n"))
          << r.out;
    EXPECT_NE(r.status, 0) << c.name << ": " << r.out << r.err;
    ASSERT_TRUE(z.exists(c.dead)) << c.name << ": " << r.out << r.err;
    EXPECT_TRUE(contains(z.read(c.dead), "\n\nkeep me\n")) << c.name << "\n" << z.read(c.dead);
    EXPECT_TRUE(rec.letters().empty()) << c.name;
  }
}

// The default delivery: the suite's mdrop beside zelk puts the letter in the local
// mailbox, where zelk reads it.
TEST(ZelkSending, TheSuitesMdropDeliversWhatZelkReadsBack) {
  ZelkSandbox z;
  const std::string r = z.root();
  z.write_sys_rc("ZelkDir=" + z.lib_dir() + "\nMailDir=" + z.mail_dir() + "\nmailbox=" + z.login() +
                 "\nname=Test User\nhome=" + z.home() + "\nmaildir=" + z.mail_dir() + "\nnewsdir=" + r +
                 "/news\nconfdir=" + r + "/conf\nspooldir=" + r + "/spool\npubdir=" + r + "/pub\ntempdir=" + r +
                 "/stmp\ndomain=example.org\nnodename=here\nmailserv=relay\ntzoffset=0000\n");
  for (const char* d : {"news", "spool", "pub", "stmp"}) z.write(std::string(d) + "/.keep", "");
  z.write("conf/SEQF", "1\n");
  z.write_mailbox("");
  RunResult sent = z.run({"-s", "Via mdrop", z.login()}, "Hello\nFrom the sandbox\n");
  ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
  RunResult list = z.run({"-H"});
  EXPECT_TRUE(contains(list.out, "Via mdrop")) << list.out << list.err;
  RunResult read = z.run({"-i", "-N"}, "print 1\n");
  EXPECT_TRUE(contains(read.out, "Subject: Via mdrop\n")) << read.out;
  EXPECT_TRUE(contains(read.out, "\nHello\n>From the sandbox\n")) << read.out;
}

// The user's own addresses leave a reply to all, in whichever form `alternates` names them.
TEST(ZelkSending, AReplyToAllLeavesOutTheUsersOwnAddresses) {
  for (const char* alts : {"!me@alt.example", "!alt.example!me", "!alt.example!me otherhost"}) {
    ZelkSandbox z;
    Recorder rec(z);
    z.write("home/.zelkrc", "set sendmail=" + rec.path() + " dot\nalternates " + alts + "\n");
    z.write_mailbox("From y Mon Jan  1 00:00:00 2024\nFrom: bob@x\nTo: tester, me@alt.example, carl@y\n"
                    "Cc: Me <me@alt.example>, otherhost!tester, dave@z\nSubject: t\n\ny\n");
    RunResult r = z.run({"-i", "-N"}, "replyall 1\nhi\n.\nquit\n");
    auto sent = rec.letters();
    ASSERT_EQ(sent.size(), 1u) << alts << ": " << r.out << r.err;
    std::string want = contains(alts, "otherhost") ? "[bob@x][carl@y][dave@z]" : "[bob@x][carl@y][otherhost!tester][dave@z]";
    EXPECT_EQ(joined(sent[0].args), want) << alts;
  }
}

// A send that is refused goes back to the letter; the next try signs it once only.
TEST(ZelkSending, ALetterRefusedAndSentAgainIsSignedOnce) {
  ZelkSandbox z;
  Recorder rec(z);
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  z.write("home/.zelkrc", "set sendmail=" + rec.path() + " dot autosign='[my sig]' fortune=" + z.home() +
                              "/fort\nalias hidden -oQ/tmp\n");
  script(z, "home/fort", "echo 'fortune says hi'\n");
  RunResult r = z.run({"-i", "-N"}, "mail bob\nhi\n~b hidden\n.\n~:unalias hidden\n.\nquit\n");
  EXPECT_TRUE(contains(r.out, "-oQ/tmp: not an address")) << r.out;
  auto sent = rec.letters();
  ASSERT_EQ(sent.size(), 1u) << r.out << r.err;
  EXPECT_EQ(joined(sent[0].args), "[bob][hidden]");
  EXPECT_EQ(body_of(sent[0].text), "hi\n\nmy sig\nfortune says hi\n");
}

// A message is read beside the letter being typed; the letter goes on unchanged.
TEST(ZelkSending, AMessageIsReadFromTheLetterWithTildeColon) {
  ZelkSandbox z;
  Recorder rec(z);
  z.write_mailbox(ZelkSandbox::sample_mailbox(2));
  z.write("home/.zelkrc", "set sendmail=" + rec.path() + " dot\n");
  RunResult r = z.run({"-i", "-N"}, "mail bob\nhi\n~:type 2\nmore\n.\nquit\n");
  EXPECT_TRUE(contains(r.out, "Message #2 (")) << r.out;
  EXPECT_TRUE(contains(r.out, "Body of message 2.")) << r.out;
  EXPECT_FALSE(contains(r.out, "Not while you're in the editor")) << r.out;
  auto sent = rec.letters();
  ASSERT_EQ(sent.size(), 1u) << r.out << r.err;
  EXPECT_EQ(body_of(sent[0].text), "hi\nmore\n");
}

// The mail command at the shell takes its addresses as send mode does: a typed pipe keeps
// its blanks and stays apart from the address after it.
TEST(ZelkSending, TheMailCommandKeepsATypedPipeWhole) {
  ZelkSandbox z;
  z.write_mailbox(ZelkSandbox::sample_mailbox(1));
  Recorder rec(z);
  z.write("home/.zelkrc", "set sendmail=" + rec.path() + "\n");
  RunResult r = z.run({"-N", "-i"}, "mail -s x '|cat > ~/typedpipe' ann\nthe body\n");
  auto sent = rec.letters();
  ASSERT_EQ(sent.size(), 1u) << r.out << r.err;
  EXPECT_EQ(joined(sent[0].args), "[ann]");
  ASSERT_TRUE(z.exists("home/typedpipe")) << r.out;
  EXPECT_TRUE(contains(z.read("home/typedpipe"), "the body\n"));
}

}  // namespace

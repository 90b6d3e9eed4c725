// MIME letters with the real zelk, on a folder of the shapes mail has today
// (tests/data/mime.mbox): what the screen shows, the summaries, pick, saving a part,
// and that no_mime gives back every letter as it stands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/zelk_sandbox.h"

namespace {

using testing_support::ZelkSandbox;

std::string fixture() {
  std::ifstream in(std::string(SOURCE_DIR) + "/tests/data/mime.mbox", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The one-line note zelk shows for a part it does not show as text.
std::string note(const std::string& number, const std::string& what) { return "[Part " + number + ": " + what + "]\n"; }

class ZelkMimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zelk_.set_env("TZ", "UTC");
    zelk_.set_env("LC_ALL", "C.UTF-8");
    zelk_.write_mailbox(fixture());
  }
  testing_support::RunResult run(const std::string& commands) {
    return zelk_.run({"-i", "-N"}, "set crt=500\n" + commands + "x\n");
  }
  // The text of one message as `type` shows it, from its "Message #" line to the prompt.
  std::string shown(const std::string& commands, int n) {
    std::string out = run(commands + "type " + std::to_string(n) + "\n").out;
    size_t start = out.find("Message #" + std::to_string(n) + " ");
    size_t end = out.find("Msg ", start);
    return start == std::string::npos ? out : out.substr(start, end - start);
  }
  ZelkSandbox zelk_;
};

TEST_F(ZelkMimeTest, TheScreenShowsEachShapeDecoded) {
  struct Case {
    int msg;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {1,
       {"From: Renée Dupré <renee@example.org>\n", "Subject: Café menu\n",
        "\nThe café opens at nine; this line is long enough that it was broken with a soft line break.\n"
        "Coût: 3 €\n"},
       {"=C3", "=?"}},
      {2,
       {"From: Jürgen <juergen@example.de>\n", "Subject: Grüße aus Köln\nMIME-Version",
        "\nGrüße aus Köln.\n日本語のテキスト\n"},
       {"R3LDvMOfZQ"}},
      {3, {"Subject: Noël\n", "\nJoyeux Noël à tous.\n"}, {}},
      {4, {"\nPlain text wins.\n" + note("2", "text/html, an alternative form not shown")}, {"HTML loses", "--alt-1"}},
      {5, {"\nSee the attachment.\n" + note("2", "application/octet-stream, \"data.bin\", 512 bytes")}, {"AAECAwQF"}},
      {6,
       {"\nForwarded below.\n" + note("2", "message/rfc822") +
        "From: inner@example.com\nSubject: innér\n\nInner café.\n" + note("2.2", "text/html, an alternative form not shown")},
       {"<b>"}},
      {7,
       {"\n" + note("1", "multipart/mixed without its boundary lines, shown as it stands") + "--elsewhere\n"
        "Content-Type: text/plain\n\nThe boundary never comes.\n"},
       {}},
  };
  for (const Case& c : cases) {
    std::string text = shown("", c.msg);
    for (const std::string& p : c.present) EXPECT_NE(std::string::npos, text.find(p)) << c.msg << ": " << text;
    for (const std::string& a : c.absent) EXPECT_EQ(std::string::npos, text.find(a)) << c.msg << ": " << text;
  }
}

// ~f puts a message into the letter as it came (so it goes out unchanged); ~p shows it
// as type does. The reply's subject, taken over encoded, is shown decoded too.
TEST_F(ZelkMimeTest, TildePShowsAForwardedMessageDecoded) {
  const std::string commands = "reply 2\n~f 2 5\n~p\n~q\n";
  std::string out = run(commands).out;
  out.erase(0, out.find("~p\n"));
  for (const char* p : {"Subject: Re: Grüße aus Köln\n", "--- Forwarded mail from Jürgen <juergen@example.de>\n",
                        "\nFrom: Jürgen <juergen@example.de>\n", "Subject: Grüße aus Köln\nMIME-Version",
                        "\nGrüße aus Köln.\n日本語のテキスト\n\n--- End of forwarded message from Jürgen",
                        "[Part 2: application/octet-stream, \"data.bin\", 512 bytes]\n"})
    EXPECT_NE(std::string::npos, out.find(p)) << p << "\n" << out;
  EXPECT_EQ(std::string::npos, out.find("R3LDvMOfZQ")) << out;
  std::string dead = zelk_.read("home/dead.letter");
  EXPECT_NE(std::string::npos, dead.find("R3LDvMOfZSBhdXMgS8O2bG4u")) << dead;
  out = run("set no_mime\n" + commands).out;
  EXPECT_NE(std::string::npos, out.find("--- Forwarded mail from =?ISO-8859-1?Q?J=FCrgen?=")) << out;
  EXPECT_NE(std::string::npos, out.find("R3LDvMOfZSBhdXMgS8O2bG4u")) << out;
}

TEST_F(ZelkMimeTest, TopCountsTheDecodedLines) {
  std::string out = run("set toplines=2\ntop 1\n").out;
  EXPECT_NE(std::string::npos,
            out.find("Top of Message #1 (12 lines)\nThe café opens at nine; this line is long enough that it was "
                     "broken with a soft line break.\nMsg "))
      << out;
}

TEST_F(ZelkMimeTest, NoMimeShowsEveryLetterAsItStands) {
  std::string raw = fixture();
  for (int n : {1, 2, 5}) {
    std::string text = shown("set no_mime\n", n);
    // Without the "Message #" line, the display is the letter itself.
    std::string letter = text.substr(text.find('\n') + 1);
    EXPECT_NE(std::string::npos, raw.find(letter)) << n << ": " << text;
  }
  // A plain letter comes out the same either way.
  EXPECT_EQ(shown("set no_mime\n", 8), shown("", 8));
}

TEST_F(ZelkMimeTest, SummariesDecodeAndLineUpInColumns) {
  auto r = zelk_.run({"-H"});
  std::vector<std::string> lines;
  std::stringstream s(r.out);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  ASSERT_EQ(9u, lines.size()) << r.out;
  EXPECT_EQ("   1 >N  Renée Dupré <renee@exampl Dec 25, (12/394) \"Café menu\"", lines[1]);
  EXPECT_EQ("   2  N  Jürgen <juergen@example.d Dec 25, (11/347) \"Grüße aus Köln\"", lines[2]);
  EXPECT_EQ("   3  N  carl@example.fr           Dec 25, (10/245) \"Noël\"", lines[3]);

  // Wide characters take two columns, and a cut never halves one.
  zelk_.write_mailbox("From x Fri Dec 25 10:00:00 2026\nFrom: =?UTF-8?B?5pel5pys6Kqe?= <a@b>\n\nx\n");
  zelk_.write("home/.zelkrc", "set hdr_format='%5f|%s'\n");
  EXPECT_NE(std::string::npos, zelk_.run({"-H"}).out.find("   1 >N  日本 |")) << zelk_.run({"-H"}).out;
}

TEST_F(ZelkMimeTest, AnAsciiTerminalMarksEachCharacterOnce) {
  zelk_.set_env("LC_ALL", "C");
  std::string out = zelk_.run({"-H"}).out;
  // UTF-8 and Latin-1 alike: one mark for a character, however many bytes it takes.
  EXPECT_NE(std::string::npos, out.find("   1 >N  Ren?e Dupr? <renee@exampl Dec 25, (12/394) \"Caf? menu\""))
      << out;
  EXPECT_NE(std::string::npos, out.find("   2  N  J?rgen <juergen@example.d Dec 25, (11/347) \"Gr??e aus K?ln\""))
      << out;
}

TEST_F(ZelkMimeTest, SummariesAsTheyStandWithNoMime) {
  zelk_.write("home/.zelkrc", "set no_mime\n");
  std::string out = zelk_.run({"-H"}).out;
  EXPECT_NE(std::string::npos, out.find("   3  N  carl@example.fr           Dec 25, (10/245) \"=?iso-8859-1?q?No=EBl?=\""))
      << out;
}

TEST_F(ZelkMimeTest, PickMatchesDecodedHeaders) {
  std::string out = run("pick -s Grüße\npick -f Renée\nset no_mime\npick -s Grüße\n").out;
  EXPECT_NE(std::string::npos, out.find("subject line.\n   2  N  Jürgen")) << out;
  EXPECT_NE(std::string::npos, out.find("author names.\n   1 >N  Renée")) << out;
  EXPECT_NE(std::string::npos, out.find("subject line.\nMsg ")) << out;  // nothing without decoding
}

TEST_F(ZelkMimeTest, PartListsAndSavesOnePartDecoded) {
  auto r = run("part 6\npart 2 data.bin 5\npart 2 data.bin 5\npart 2 whole 6\npart 9 x 6\n");
  EXPECT_NE(std::string::npos,
            r.out.find("Message 6:\n  1  text/plain, 16 bytes\n  2  message/rfc822\n  2.1  text/plain, 12 bytes\n"
                       "  2.2  text/html, 8 bytes\n"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"data.bin\": part 2 of message 5, 512 bytes\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"data.bin\" exists; part not saved.\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Message 6: part 2 holds other parts.\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Message 6: no part 9.\n")) << r.out;
  std::string expected;
  for (int k = 0; k < 2; ++k)
    for (int b = 0; b < 256; ++b) expected += static_cast<char>(b);
  EXPECT_EQ(expected, zelk_.read("home/data.bin"));
  EXPECT_FALSE(zelk_.exists("home/whole"));
}

TEST_F(ZelkMimeTest, SavingAndUpdatingKeepLettersAsTheyStand) {
  std::string raw = fixture();
  run("save * kept\n");
  // Saving adds its Status lines and changes nothing else.
  std::string kept = zelk_.read("home/kept");
  for (size_t at; (at = kept.find("Status: O\n")) != std::string::npos;) kept.erase(at, 10);
  EXPECT_EQ(raw, kept);
  zelk_.run({"-i", "-N"}, "type 1 2 3 4 5 6 7\nq\n");
  std::string mbox = zelk_.read("home/mbox");
  // Read letters go to the mbox with a Status line added, their text unchanged.
  EXPECT_NE(std::string::npos, mbox.find("The caf=C3=A9 opens at nine")) << mbox;
  EXPECT_NE(std::string::npos, mbox.find("Joyeux No\xebl")) << mbox;
}

// Letters sent in send mode, handed to a delivery command that keeps what it got.
class ZelkMimeSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zelk_.set_env("LC_ALL", "C.UTF-8");
    std::string rec = zelk_.write("home/rec", "#!/bin/sh\ncat > \"$HOME/sent\"\n");
    chmod(rec.c_str(), 0700);
    zelk_.set_env("sendmail", rec);
  }
  std::string send(const std::string& subject, const std::string& body) {
    zelk_.run({"-s", subject, "ann"}, body);
    return sent_letter();
  }
  // What the recording delivery command was given, empty when it never ran.
  std::string sent_letter() const { return zelk_.exists("home/sent") ? zelk_.read("home/sent") : ""; }
  ZelkSandbox zelk_;
};

TEST_F(ZelkMimeSendTest, PlainAsciiLettersGoOutAsWritten) {
  std::string sent = send("hello", "plain text\n");
  EXPECT_NE(std::string::npos, sent.find("Subject: hello\n")) << sent;
  EXPECT_EQ(std::string::npos, sent.find("MIME-Version")) << sent;
  EXPECT_EQ(std::string::npos, sent.find("Content-")) << sent;
}

TEST_F(ZelkMimeSendTest, NonAsciiLettersGetMimeHeadersAndAnEncodedSubject) {
  std::string sent = send("Gr\xc3\xbc\xc3\x9f Gott", "caf\xc3\xa9 au lait\n");
  EXPECT_NE(std::string::npos, sent.find("Subject: =?UTF-8?B?R3LDvMOfIEdvdHQ=?=\n")) << sent;
  EXPECT_NE(std::string::npos,
            sent.find("MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n"))
      << sent;
  EXPECT_NE(std::string::npos, sent.find("\n\ncaf\xc3\xa9 au lait\n")) << sent;
  // Only the body beyond ASCII is enough.
  sent = send("plain", "na\xc3\xafve\n");
  EXPECT_NE(std::string::npos, sent.find("Subject: plain\n")) << sent;
  EXPECT_NE(std::string::npos, sent.find("charset=UTF-8\n")) << sent;
}

TEST_F(ZelkMimeSendTest, NamesBeyondAsciiAreEncodedWords) {
  zelk_.run({"-s", "hi", "-c", "\"Zo\xc3\xab, the Cat\" <zoe@y>, bob@z", "J\xc3\xbcrgen <j@x>,", "ann (Ann\xc3\xa9)"},
            "plain text\n");
  std::string sent = sent_letter();
  EXPECT_NE(std::string::npos, sent.find("To: =?UTF-8?B?SsO8cmdlbg==?= <j@x>, =?UTF-8?B?QW5uw6k=?= <ann>\n")) << sent;
  EXPECT_NE(std::string::npos, sent.find("Cc: =?UTF-8?B?Wm/DqywgdGhlIENhdA==?= <zoe@y>, bob@z\n")) << sent;
  EXPECT_NE(std::string::npos, sent.find("MIME-Version: 1.0\n")) << sent;
  EXPECT_NE(std::string::npos, sent.find("\n\nplain text\n")) << sent;
}

TEST_F(ZelkMimeSendTest, SevenBitPathsGetQuotedPrintable) {
  zelk_.set_env("mime_7bit", "");
  std::string sent = send("x", "caf\xc3\xa9 = cher\nFrom here on\n");
  EXPECT_NE(std::string::npos, sent.find("Content-Transfer-Encoding: quoted-printable\n")) << sent;
  EXPECT_NE(std::string::npos, sent.find("\ncaf=C3=A9 =3D cher\n=46rom here on\n")) << sent;
}

TEST_F(ZelkMimeSendTest, AQuotedLetterIsQuotedDecoded) {
  zelk_.write_mailbox(fixture());
  zelk_.run({"-i", "-N"}, "set dot\nreply 2\n~i 2\n.\nx\n");
  std::string sent = sent_letter();
  EXPECT_NE(std::string::npos, sent.find("> Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln.\n")) << sent;
  EXPECT_EQ(std::string::npos, sent.find("R3LDvMOf", sent.find("\n\n"))) << sent;
  // The subject taken over is encoded already, and so ASCII: it goes on as it stands.
  EXPECT_NE(std::string::npos, sent.find("Subject: Re: =?UTF-8?B?R3LDvMOfZQ==?=")) << sent;
  // The sender's encoded name stays outside quotes, where readers decode it.
  EXPECT_NE(std::string::npos, sent.find("To: =?ISO-8859-1?Q?J=FCrgen?= <juergen@example.de>\n")) << sent;
  EXPECT_NE(std::string::npos, sent.find("Content-Type: text/plain; charset=UTF-8\n")) << sent;
}

TEST_F(ZelkMimeSendTest, NoMimeSendsAsWritten) {
  zelk_.set_env("no_mime", "");
  std::string sent = send("Gr\xc3\xbc\xc3\x9f", "caf\xc3\xa9\n");
  EXPECT_NE(std::string::npos, sent.find("Subject: Gr\xc3\xbc\xc3\x9f\n")) << sent;
  EXPECT_EQ(std::string::npos, sent.find("MIME-Version")) << sent;
}

}  // namespace

// Mailboxes that mdrop writes and zelk rewrites, as the distribution's other mail
// readers see them: Python's mailbox module and, when installed, bsd-mailx.
#include <gtest/gtest.h>

#include <regex>

#include "platform/fs.h"
#include "tests/support/sandbox.h"
#include "tests/support/site_sandbox.h"

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::SiteSandbox;

namespace {

const char kMailx[] = "/usr/bin/bsd-mailx";

// A body line that looks like a separator, and a letter without a newline at its end.
const std::vector<std::string> kLetters = {
    "From: bob@far\nSubject: Greetings\n\nhello\nFrom the past\n",
    "From: carol@far\nSubject: Second\n\nagain",
    "From: dave@far\nSubject: Third\n\nlast one\n",
};
const std::vector<std::string> kBodies = {"hello\n>From the past\n", "again\n", "last one\n"};

RunResult run(const SiteSandbox& site, std::vector<std::string> argv, const std::string& input) {
  RunOptions o;
  o.argv = std::move(argv);
  o.env = site.env();
  o.env["LOGNAME"] = "tester";
  o.env["HOME"] = site.path("home");
  o.env["MAILRC"] = "/dev/null";
  o.cwd = site.root();
  o.input = input;
  return testing_support::run_program(o);
}

// Each reader writes the body of every letter it finds into a directory of its own.
std::string fresh_directory(const SiteSandbox& site) {
  static int runs = 0;
  std::string dir = site.path("out" + std::to_string(++runs));
  platform::make_directory(dir, nullptr);
  return dir;
}

std::vector<std::string> collected(const std::string& dir, size_t count) {
  std::vector<std::string> bodies(count);
  for (size_t n = 1; n <= count; ++n) platform::read_file(dir + "/" + std::to_string(n), &bodies[n - 1], nullptr);
  return bodies;
}

std::vector<std::string> bodies_by_python(const SiteSandbox& site, const std::string& box) {
  const char script[] =
      "import mailbox, sys\n"
      "msgs = list(mailbox.mbox(sys.argv[1], create=False))\n"
      "for n, m in enumerate(msgs, 1):\n"
      "    open('%s/%d' % (sys.argv[2], n), 'wb').write(m.get_payload(decode=False).encode('latin-1'))\n"
      "print(len(msgs))\n";
  const std::string dir = fresh_directory(site);
  RunResult r = run(site, {"/usr/bin/python3", "-c", script, box, dir}, "");
  EXPECT_EQ(0, r.status) << r.err;
  return collected(dir, static_cast<size_t>(std::atoi(r.out.c_str())));
}

// bsd-mailx's "write" saves a letter's body alone; "exit" leaves the mailbox untouched.
std::vector<std::string> bodies_by_mailx(const SiteSandbox& site, const std::string& box) {
  RunResult r = run(site, {kMailx, "-n", "-f", box}, "exit\n");
  std::smatch m;
  static const std::regex count_re("\": ([0-9]+) messages?");
  if (!std::regex_search(r.out, m, count_re)) {
    ADD_FAILURE() << "bsd-mailx found no letters: " << r.out << r.err;
    return {};
  }
  size_t count = static_cast<size_t>(std::stoi(m[1]));
  const std::string dir = fresh_directory(site);
  std::string commands;
  for (size_t n = 1; n <= count; ++n) commands += "write " + std::to_string(n) + " " + dir + "/" + std::to_string(n) + "\n";
  r = run(site, {kMailx, "-n", "-N", "-f", box}, commands + "exit\n");
  EXPECT_EQ(0, r.status) << r.err;
  return collected(dir, count);
}

TEST(MailboxInterop, OtherReadersFindTheLettersMdropWroteAndZelkRewrote) {
  SiteSandbox site;
  site.write("mail/tester", "");
  site.write("home/.keep", "");
  for (const std::string& letter : kLetters) {
    RunResult r = run(site, {MDROP_BIN, "tester"}, letter);
    ASSERT_EQ(0, r.status) << r.err;
  }
  const std::string box = site.mail("tester");
  const bool have_mailx = platform::file_exists(kMailx);

  auto check = [&](const char* stage) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(kBodies, bodies_by_python(site, box));
    if (have_mailx) {
      const std::string before = site.read(site.mail("tester"));
      EXPECT_EQ(kBodies, bodies_by_mailx(site, box));
      EXPECT_EQ(before, site.read(site.mail("tester")));
    }
  };
  check("as mdrop wrote it");
  // zelk splits the mailbox at the same lines: each separator holds a date it reads.
  RunResult h = run(site, {ZELK_BIN, "-H", "-f", box}, "");
  EXPECT_EQ(0, h.status) << h.err;
  for (const char* subject : {"\"Greetings\"", "\"Second\"", "\"Third\""})
    EXPECT_NE(std::string::npos, h.out.find(subject)) << h.out;

  // Reading one letter and quitting makes zelk write the mailbox back with Status lines;
  // with hold the letter read stays there too.
  RunResult z = run(site, {ZELK_BIN, "-i", "-f", box}, "set hold\ntype 2\nquit\n");
  ASSERT_EQ(0, z.status) << z.err;
  ASSERT_NE(std::string::npos, site.read(site.mail("tester")).find("\nStatus: ")) << z.out;
  check("as zelk rewrote it");

  if (!have_mailx) GTEST_SKIP() << "skipped the bsd-mailx half: " << kMailx << " is not installed";
}

}  // namespace

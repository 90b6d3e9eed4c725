// ketch as a user runs it: a real process on a sandboxed site.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <latch>
#include <set>
#include <thread>

#include "platform/dirscan.h"
#include "tests/support/sandbox.h"
#include "tests/support/site_sandbox.h"

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::SiteSandbox;

namespace {

// Compared with the whole of stderr, so any change to the usage text in ketch must be made here
// too.
const char kUsage[] =
    "Usage: ketch [-n] sourcefile host![destfile]\n"
    "       ketch -l         (list the queue)\n"
    "       ketch -r job     (remove one of your jobs)\n";

// The working directory is the site root, so a plain name such as "report.txt" means the file the
// test wrote with site.write().
RunResult ketch(const SiteSandbox& site, std::vector<std::string> args) {
  RunOptions o;
  o.argv = {KETCH_BIN};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = site.env();
  o.cwd = site.root();
  return testing_support::run_program(o);
}

// Sorted because a directory scan promises no order, and callers compare against a fixed list.
std::vector<std::string> spool_files(const SiteSandbox& site) {
  std::vector<std::string> names;
  platform::list_regular_files(site.spool(), &names, nullptr);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Ketch, QueuesDataAndWorkFileForTheNamedHost) {
  SiteSandbox site;
  // The length is given because the text holds a NUL, at which a plain C string would end.
  std::string data("binary\0data\r\nline\n", 18);
  data += std::string(5000, 'x');  // more than one copy block
  site.write("report.txt", data);
  RunResult r = ketch(site, {"report.txt", "hostb!"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  // The local name has six characters after its prefix, the host filled out with leading digits of
  // the sequence number, and then the last three digits: hostb with 0001 gives hostb0.001, far
  // with 0001 gives far000.001.
  EXPECT_EQ((std::vector<std::string>{"c_hostb0.001", "d_hostb0.001"}), spool_files(site));
  // Compared with == inside EXPECT_TRUE so that a failure does not print 5018 bytes of binary
  // data.
  EXPECT_TRUE(data == site.read(site.spool("d_hostb0.001")));
  EXPECT_EQ("S D.hostb0001 ~/report.txt tester - D.hostb0001 0644 uucp\n", site.read(site.spool("c_hostb0.001")));
  // The file holds the next number to hand out: this job took 1, so 2 is left.
  EXPECT_EQ("2\n", site.read("conf/SEQF"));
}

// An empty destination takes the last component of the source path, a given one is kept with its
// directories, and a repeated -n changes nothing in the request.
TEST(Ketch, DestinationNames) {
  struct Case {
    std::vector<std::string> args;
    const char* dest;
  } cases[] = {
      {{"-n", "-n", "memo.txt", "far!renamed.txt"}, "renamed.txt"},
      {{"sub/memo.txt", "far!"}, "memo.txt"},
      {{"memo.txt", "far!a/b"}, "a/b"},
  };
  for (const Case& c : cases) {
    // A new site for each case restarts the numbering, so every request is number 0001.
    SiteSandbox site;
    site.write("memo.txt", "m\n");
    site.write("sub/memo.txt", "m\n");
    RunResult r = ketch(site, c.args);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(std::string("S D.far0001 ~/") + c.dest + " tester - D.far0001 0644 uucp\n",
              site.read(site.spool("c_far000.001")));
  }
}

TEST(Ketch, UsageAndRefusals) {
  SiteSandbox site;
  site.write("f", "x");
  site.mkdir("adir");
  ASSERT_EQ(0, ::mkfifo(site.path("fifo").c_str(), 0600));
  // Status 2 means the source could not be opened; usage errors, bad names and an overlong request
  // give 1.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 1, kUsage},
      {{"f"}, 1, kUsage},
      {{"-n"}, 1, kUsage},
      {{"f", "h!", "extra"}, 1, kUsage},
      {{"f", "nobang"}, 1, kUsage},
      {{"adir", "nobang"}, 2, "ketch: can't open adir\n"},  // the source is opened first
      {{"adir", "h!x"}, 2, "ketch: can't open adir\n"},
      // Only regular files: a FIFO would hold ketch in open(), a device never end.
      {{"fifo", "h!x"}, 2, "ketch: can't open fifo\n"},
      {{"/dev/zero", "h!x"}, 2, "ketch: can't open /dev/zero\n"},
      {{"f", "!x"}, 1, "ketch: bad host name \"\"\n"},
      {{"f", "../h!x"}, 1, "ketch: bad host name \"../h\"\n"},
      // A blank or newline would change the request line the remote acts on.
      {{"f", "h!a b"}, 1, "ketch: bad destination name \"a b\"\n"},
      {{"f", "h!a\nS D.x ~/y"}, 1, "ketch: bad destination name \"a\nS D.x ~/y\"\n"},
      // trask would never send a request longer than it reads.
      {{"f", "h!" + std::string(120, 'n')}, 1, "ketch: request for " + std::string(120, 'n') + " too long\n"},
  };
  for (const Case& c : cases) {
    // back() must not be called on an empty vector, and the first case has no arguments.
    SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
    RunResult r = ketch(site, c.args);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.err, r.err);
  }
  // One check after the loop is enough, since all cases share the site and none may leave a file
  // behind.
  EXPECT_TRUE(spool_files(site).empty());
}

TEST(Ketch, MissingSourceIsReportedAtOnce) {
  SiteSandbox site;
  // A missing file is not a busy one: no retries, the message at once.
  RunResult r = ketch(site, {"gone.txt", "h!"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("ketch: can't open gone.txt\n", r.err);
  EXPECT_TRUE(spool_files(site).empty());
}

TEST(Ketch, ConfigurationErrors) {
  SiteSandbox site;
  site.write("f", "x");
  // Built by hand rather than through ketch(), which would supply the site's environment. Both
  // configuration messages are looked for on stdout, unlike the refusals above, which arrive on
  // stderr.
  RunOptions o;
  o.argv = {KETCH_BIN, "f", "h!"};
  o.cwd = site.root();
  RunResult r = testing_support::run_program(o);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("environment variable VESKSYSRC must be specified\n", r.out);

  site.write("conf/SEQF", "garbage\n");
  r = ketch(site, {"f", "h!"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("holds no usable sequence number")) << r.out;
  EXPECT_TRUE(spool_files(site).empty());
}

TEST(Ketch, NeverReplacesAQueuedFile) {
  SiteSandbox site;
  site.write("f", "new\n");
  // Queued earlier for another host whose name folds onto the same local name.
  site.write("spool/d_hostab.001", "older letter\n");
  // hostabX and hostabc are both cut to hostab, so the new job's first number, 1, would land on
  // these two files. ketch must move on to 2 and leave them as they are.
  site.write("spool/c_hostab.001", "S D.hostabX0001 ~/x tester - D.hostabX0001 0644 uucp\n");
  RunResult r = ketch(site, {"f", "hostabc!"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("older letter\n", site.read(site.spool("d_hostab.001")));
  EXPECT_EQ("new\n", site.read(site.spool("d_hostab.002")));
  // The request keeps the full host name, D.hostabc0002, though the local file name is shortened.
  EXPECT_EQ("S D.hostabc0002 ~/f tester - D.hostabc0002 0644 uucp\n", site.read(site.spool("c_hostab.002")));
}

TEST(Ketch, TwentyAtOnceGetDistinctCompleteFiles) {
  SiteSandbox site;
  const int kRuns = 20;
  // Every source has its own length, 3000 to 3019 bytes, so no two are equal even though the
  // letters repeat after 26.
  for (int i = 0; i < kRuns; ++i) site.write("src" + std::to_string(i), std::string(3000 + i, 'a' + i % 26));
  std::latch go(kRuns);
  // Sized before the threads start, so each one writes its own element and no lock is needed; the
  // results are read only after the joins.
  std::vector<RunResult> results(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] {
      // Holds each thread until all 20 have arrived, so that the processes start as close together
      // as possible.
      go.arrive_and_wait();
      results[i] = ketch(site, {"src" + std::to_string(i), "peer!dest" + std::to_string(i)});
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> dests;
  for (int i = 0; i < kRuns; ++i) EXPECT_EQ(0, results[i].status) << results[i].err << results[i].out;
  // Which run got which number is unknown, so the loop goes by number and learns the run from the
  // work file.
  for (int seq = 1; seq <= kRuns; ++seq) {
    char c[32], d[32];
    snprintf(c, sizeof c, "c_peer%02d.%03d", seq / 1000, seq % 1000);
    snprintf(d, sizeof d, "d_peer%02d.%03d", seq / 1000, seq % 1000);
    std::string work = site.read(site.spool(c));
    size_t at = work.find("~/dest");
    ASSERT_NE(std::string::npos, at) << c;
    // "~/dest" is 6 characters long, so the number starts at at + 6, and stoi stops at the blank
    // after it.
    int i = std::stoi(work.substr(at + 6));
    dests.insert(work.substr(at));
    EXPECT_EQ(site.read("src" + std::to_string(i)), site.read(site.spool(d))) << d;
  }
  EXPECT_EQ(static_cast<size_t>(kRuns), dests.size());
  // Each run leaves a work file and a data file, 40 in all, and the next free number is 21.
  EXPECT_EQ(2u * kRuns, spool_files(site).size());
  EXPECT_EQ(std::to_string(kRuns + 1) + "\n", site.read("conf/SEQF"));
}

}  // namespace

namespace {

TEST(Ketch, ListsTheQueueAndRemovesOnlyTheCallersOwnJobs) {
  SiteSandbox site;
  site.write("report.txt", std::string(5000, 'r'));
  site.write("memo", "m");
  // The order matters: this job becomes number 1 and the next one number 2, and the names below
  // depend on it.
  ASSERT_EQ(0, ketch(site, {"report.txt", "hostb!"}).status);
  ASSERT_EQ(0, ketch(site, {"memo", "far!notes/memo"}).status);
  // Another user's job, as mdrop or that user's ketch left it.
  site.write("spool/c_hostb0.009", "S D.hostb0009 ~/theirs other - D.hostb0009 0644 uucp\n");
  site.write("spool/d_hostb0.009", "theirs");

  RunResult list = ketch(site, {"-l"});
  EXPECT_EQ(0, list.status) << list.err;
  std::vector<std::string> want = {"c_far000.002   far ", "c_hostb0.001   hostb", "5000 hostb!~/report.txt (tester)",
                                   "1 far!~/notes/memo (tester)", "c_hostb0.009", "6 hostb!~/theirs (other)"};
  // Only these pieces are looked for, so neither the order of the jobs nor the rest of the layout
  // is fixed here.
  for (const std::string& w : want) EXPECT_NE(list.out.find(w), std::string::npos) << w << "\n" << list.out;

  // Another user's job gives status 1. A data file's name, a path leading out of the spool and an
  // unknown job all give 2. The one permitted removal comes last, so the refusals are tried with
  // the whole queue in place.
  struct Case {
    const char* job;
    int status;
    const char* err;
  } cases[] = {
      {"c_hostb0.009", 1, "ketch: job c_hostb0.009 is not yours\n"},
      {"d_hostb0.009", 2, "ketch: no job d_hostb0.009\n"},
      {"../sys.rc", 2, "ketch: no job ../sys.rc\n"},
      {"c_nosuch0.001", 2, "ketch: no job c_nosuch0.001\n"},
      {"c_hostb0.001", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    RunResult r = ketch(site, {"-r", c.job});
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.err, r.err);
  }
  // Removing c_hostb0.001 took its data file along, while the caller's other job and the other
  // user's job kept both of theirs.
  EXPECT_EQ((std::vector<std::string>{"c_far000.002", "c_hostb0.009", "d_far000.002", "d_hostb0.009"}),
            spool_files(site));
  EXPECT_TRUE(site.exists("sys.rc"));
}

}  // namespace

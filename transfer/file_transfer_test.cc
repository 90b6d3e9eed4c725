/*
 * Drives the steps of the send and receive loops one at a time over a fake protocol, checking
 * state letters, packets sent and files left on disk. A test queues the remote's packets, calls a
 * step, then looks at what fake_send recorded. Sending runs scandir, send_request, send_block
 * while it returns 'D', send_eof, then send_request again; receiving runs rfile, then
 * receive_block up to the empty data packet. The queues are shared globals that the fixture
 * empties before each test. Packets must be queued before the step that reads them, because an
 * empty queue counts as a dead line.
 */
#include "transfer/file_transfer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dirscan.h"
#include "platform/disk_space.h"
#include "platform/process.h"
#include "sitecfg/site_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/site_sandbox.h"
#include "transfer/callup.h"
#include "transfer/protocol.h"
#include "transfer/received_files.h"

namespace trask {
namespace {

// The files a call left in the spool (its records of received files are no such file).
std::vector<std::string> spool_files(const std::string& dir) {
  std::vector<std::string> names;
  platform::list_regular_files(dir, &names, nullptr);
  return names;
}

// A protocol that hands out scripted packets and records what is sent.
struct Packet {
  // For a command this is the segment's text up to its NUL; for data it is the exact bytes, so an
  // empty string is the packet that ends a file.
  std::string data;
  bool text;
};
std::deque<std::string> incoming;  // command texts (sent as 64-byte segments) or data
// Runs parallel to incoming, entry for entry. The two must be pushed, popped and cleared together,
// or a command would be handed out as data.
std::deque<bool> incoming_text;
std::vector<Packet> sent;
bool fail_reads = false;

int fake_open() { return 0; }
int fake_close() { return 0; }
int fake_send(const char* data, int len, int text) {
  // A full 64-byte segment holds no NUL, so the length has to be bounded by len; for shorter ones
  // this drops the padding and tests can compare plain text.
  if (text)
    sent.push_back({std::string(data, strnlen(data, static_cast<size_t>(len))), true});
  else
    sent.push_back({std::string(data, static_cast<size_t>(len)), false});
  return 0;
}
int fake_get(char* buf, int* len) {
  // Running out of script fails at once instead of waiting, which is how tests play a lost
  // connection.
  if (fail_reads || incoming.empty()) return -1;
  std::string d = incoming.front();
  bool text = incoming_text.front();
  incoming.pop_front();
  incoming_text.pop_front();
  if (text) {
    // Only the first 64 bytes of a command are delivered, so a scripted one must stay under 64
    // characters to keep its terminating NUL. The longest used here, ending in " uucp 3145728",
    // has 62.
    std::string seg = d.substr(0, 64);
    seg.resize(64, '\0');
    d = seg;
  }
  std::memcpy(buf, d.data(), d.size());
  // This writes one byte past the reported length, so the caller's buffer needs room for *len + 1
  // bytes.
  buf[d.size()] = '\0';
  *len = static_cast<int>(d.size());
  return 0;
}
const Protocol fake{'g', fake_open, fake_send, fake_get, fake_close};

void expect_command(const std::string& t) {
  incoming.push_back(t);
  incoming_text.push_back(true);
}
void expect_data(const std::string& d) {
  incoming.push_back(d);
  incoming_text.push_back(false);
}

class FileTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.use_here();
    ASSERT_EQ(sitecfg::load_site_config(), 1);
    // The steps reach the line through this global, so it must point at the fake before any of
    // them runs.
    proto = &fake;
    incoming.clear();
    incoming_text.clear();
    sent.clear();
    fail_reads = false;
    remote_name = "there";
  }
  // The steps keep an open transfer between calls, so a test that stops halfway has to be cleaned
  // up here, while its sandbox still exists, or the next test would inherit it.
  void TearDown() override {
    abandon_transfers();
    proto = nullptr;
  }
  // Gives one entry per segment, not per command: a text of 64 characters or more shows up as
  // several entries.
  std::vector<std::string> sent_commands() const {
    std::vector<std::string> out;
    for (const auto& p : sent)
      if (p.text) out.push_back(p.data);
    return out;
  }
  testing_support::SiteSandbox site{"here"};
  testing_support::LogCapture log;
};

TEST_F(FileTransferTest, SendsEveryFileOfTheWorkFileAndRemovesThem) {
  // The three sizes cover a short last packet, an exact multiple of the packet size and no data at
  // all.
  std::string big(100, 'x');
  std::string exact(64, 'y');
  site.write("spool/d_there0.001", big);
  site.write("spool/d_there0.002", exact);
  site.write("spool/d_there0.003", "");
  site.write("spool/c_there0.001",
             "S D.there0001 D.there0001 tester - D.there0001 0666 uucp\n"
             "S D.there0002 ~/pub/x tester - D.there0002 0644 uucp\n"
             "S D.there0003 ~/pub/y tester - D.there0003 0644\n");
  ASSERT_EQ(scandir("there"), 'S');
  // Each file uses up two replies in this order: send_request reads the SY and send_eof reads the
  // CY.
  for (int i = 0; i < 3; ++i) {
    expect_command("SY");
    expect_command("CY");
  }
  int files = 0;
  // 'B' means the work file has no more requests. A failed step cannot loop forever, since any
  // state other than 'D' must pass the 'Z' check.
  for (char state = send_request(); state != 'B'; state = send_request()) {
    while (state == 'D') state = send_block();
    ASSERT_EQ(state, 'Z');
    ASSERT_EQ(send_eof(), 'F');
    ++files;
  }
  EXPECT_EQ(files, 3);
  // The notify word that ends the first two work lines stays here and is not sent to the remote.
  std::vector<std::string> want_cmds = {"S D.there0001 D.there0001 tester - D.there0001 0666",
                                        "S D.there0002 ~/pub/x tester - D.there0002 0644",
                                        "S D.there0003 ~/pub/y tester - D.there0003 0644"};
  EXPECT_EQ(sent_commands(), want_cmds);
  // Data packets per file: 100 bytes as 64 + 36 then the empty end; 64 as one full
  // packet and the end; an empty file as the end alone.
  std::vector<size_t> lens;
  for (const auto& p : sent)
    if (!p.text) lens.push_back(p.data.size());
  EXPECT_EQ(lens, (std::vector<size_t>{64, 36, 0, 64, 0, 0}));
  // A data file goes once its transfer is confirmed, and the work file once its last request is
  // done.
  EXPECT_FALSE(site.exists("spool/d_there0.001"));
  EXPECT_FALSE(site.exists("spool/c_there0.001"));
  EXPECT_TRUE(log.has("Transfer of D.there0002 (d_there0.002) completed."));
}

TEST_F(FileTransferTest, LongCommandTextsSpanSeveralSegments) {
  // The text is 16 + 70 + 26 = 112 characters, 113 with its NUL, so it takes two segments of 64.
  std::string text = "S D.there0001 ~/" + std::string(70, 'n') + " tester - D.there0001 0644";
  ASSERT_TRUE(send_command(text));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].data + sent[1].data, text);
  sent.clear();
  ASSERT_TRUE(send_command(std::string(64, 'a')));
  ASSERT_EQ(sent.size(), 2u);  // the NUL needs a segment of its own
  EXPECT_EQ(sent[1].data, "");
}

TEST_F(FileTransferTest, WorkIsFoundForExactlyTheCalledHost) {
  // Hosts sharing their first six letters, and a host name with capitals.
  site.write("spool/c_abcdef.042", "S D.abcdefx0042 D.abcdefx0042 tester - D.abcdefx0042 0666 uucp\n");
  site.write("spool/c_gatewa.007", "S D.GateWay0007 D.GateWay0007 tester - D.GateWay0007 0666 uucp\n");
  // Both names match on "abcdef", but the data file carries "abcdefx" while this host's first
  // seven letters are "abcdefg", so there is no work for it and the result is 'Q'.
  EXPECT_EQ(scandir("abcdefgh"), 'Q');
  EXPECT_EQ(scandir("abcdefxy"), 'S');
  // Closing leaves the file on disk, so that each scandir here starts a new search over the same
  // spool.
  close_work_file();
  EXPECT_EQ(scandir("GateWay"), 'S');
  close_work_file();
  EXPECT_EQ(scandir("gateway"), 'S');
  close_work_file();
}

TEST_F(FileTransferTest, ReadErrorOfTheFileBeingSentKeepsIt) {
  site.mkdir("spool/d_there0.001");  // reading a directory fails
  site.write("spool/c_there0.001", "S D.there0001 D.there0001 tester - D.there0001 0666 uucp\n");
  ASSERT_EQ(scandir("there"), 'S');
  expect_command("SY");
  // A read error must not pass for the end of the file: the remote would confirm a cut-off copy
  // and the only full one would then be removed.
  EXPECT_EQ(send_request(), 'A');
  EXPECT_TRUE(site.exists("spool/c_there0.001"));
  EXPECT_TRUE(site.exists("spool/d_there0.001"));
}

TEST_F(FileTransferTest, OverlongWorkLineKeepsWorkAndData) {
  site.write("spool/d_there0.001", "data");
  // The line comes to 168 characters with its newline, more than kWorkLineMax (133). It has to
  // fail before anything is sent, because a shortened line would name another destination.
  std::string work = "S D.there0001 ~/" + std::string(120, 'n') + " tester - D.there0001 0644 uucp\n";
  site.write("spool/c_there0.001", work);
  ASSERT_EQ(scandir("there"), 'S');
  EXPECT_EQ(send_request(), 'A');
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(site.read("spool/c_there0.001"), work);
  EXPECT_TRUE(site.exists("spool/d_there0.001"));
}

TEST_F(FileTransferTest, RejectedRequestKeepsWorkAndData) {
  site.write("spool/d_there0.001", "data");
  site.write("spool/c_there0.001", "S D.there0001 D.there0001 tester - D.there0001 0666 uucp\n");
  ASSERT_EQ(scandir("there"), 'S');
  expect_command("SN2");
  EXPECT_EQ(send_request(), 'Q');  // this phase ends; the call goes on with the remote's turn
  EXPECT_TRUE(log.has("Request rejected, D.there0001 (d_there0.001) not removed\a"));
  EXPECT_TRUE(site.exists("spool/d_there0.001"));
}

TEST_F(FileTransferTest, CallEndingEarlyLeavesOnlyTheUnsentRequests) {
  // A letter's batch: its data, then its execute file.
  site.write("spool/d_there0.001", "letter");
  site.write("spool/d_here00.001", "C rmail bob\n");
  const std::string second = "S D.here0001 X.here0001 tester - D.here0001 0666 uucp\n";
  site.write("spool/c_there0.001", "S D.there0001 D.here0001 tester - D.there0001 0666 uucp\n" + second);
  ASSERT_EQ(scandir("there"), 'S');
  expect_command("SY");
  expect_command("CY");
  ASSERT_EQ(send_request(), 'D');
  ASSERT_EQ(send_block(), 'Z');
  ASSERT_EQ(send_eof(), 'F');
  // The script is used up, so the second request goes out but reading its reply fails.
  EXPECT_EQ(send_request(), 0);  // the line goes dead before the second request's reply
  abandon_transfers();
  EXPECT_FALSE(site.exists("spool/d_there0.001"));
  // The finished request has been taken out of the work file. If it stayed, the next call would
  // ask for a data file that is already gone.
  EXPECT_EQ(site.read("spool/c_there0.001"), second);
  // The next call starts with the request that is still to go.
  sent.clear();
  expect_command("SY");
  expect_command("CY");
  ASSERT_EQ(scandir("there"), 'S');
  ASSERT_EQ(send_request(), 'D');
  EXPECT_EQ(sent_commands(), std::vector<std::string>{"S D.here0001 X.here0001 tester - D.here0001 0666"});
  ASSERT_EQ(send_block(), 'Z');
  ASSERT_EQ(send_eof(), 'F');
  EXPECT_EQ(send_request(), 'B');
  EXPECT_FALSE(site.exists("spool/c_there0.001"));
  EXPECT_FALSE(site.exists("spool/d_here00.001"));
}

struct ReceiveCase {
  std::string request;
  std::string reply;     // what this side answers
  std::string created;   // relative to the sandbox, or "" when nothing may appear
};

TEST_F(FileTransferTest, ReceivedFilesLandOnlyWhereTheyMay) {
  // The expected local names are in lower case, with the first dot turned into an underscore, and
  // consist of the first eight characters, a dot and the last three: D.myhostA0012 gives
  // d_myhost.012 and readme.txt gives readme_t.txt. Directories under ~/ are dropped, and a
  // destination ending in a slash takes the base name of the source.
  const ReceiveCase cases[] = {
      {"S D.here0012 D.myhostA0012 uucp - D.here0012 0666", "SY", "spool/d_myhost.012"},
      {"S D.here0013 X.myhostX0013 uucp - D.here0013 0666", "SY", "spool/x_myhost.013"},
      {"S doc/readme.txt ~/doc/readme.txt user - doc/readme.txt 0644", "SY", "pub/readme_t.txt"},
      {"S /src/notes.txt ~/incoming/ user - /src/notes.txt 0644", "SY", "pub/notes_tx.txt"},
      {"S D.here0014 LOGFILE uucp - D.here0014 0666", "SN2", ""},
      {"S D.here0015 SEQF uucp - D.here0015 0666", "SN2", ""},
      {"S D.here0016 C.here0016 uucp - D.here0016 0666", "SN2", ""},
      {"S D.here0017 ../../etc/passwd uucp - D.here0017 0666", "SN2", ""},
      {"R /etc/passwd ~/x uucp -", "RN2", ""},
      {"X D.here0018 D.here0019 uucp -", "XN", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    sent.clear();
    expect_command(c.request);
    char state = rfile();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().data, c.reply);
    // A refusal ends only this request: 'F' goes back to waiting for the next one, and no data
    // packets follow.
    if (c.reply != "SY") {
      EXPECT_EQ(state, 'F');
      continue;
    }
    ASSERT_EQ(state, 'D');
    expect_data("hello");
    expect_data("");
    EXPECT_EQ(receive_block(), 'D');
    EXPECT_FALSE(site.exists(c.created)) << "visible before it is complete";
    EXPECT_EQ(receive_block(), 'F');
    EXPECT_EQ(sent.back().data, "CY");
    EXPECT_EQ(site.read(c.created), "hello");
  }
  // A c_ name in the spool is a work file, so taking C.here0016 would have put a remote's file
  // among this site's own queued work.
  EXPECT_FALSE(site.exists("spool/LOGFILE"));
  EXPECT_FALSE(site.exists("spool/c_here00.016"));
}

TEST_F(FileTransferTest, MissingPublicDirectoryIsMadeOnFirstUse) {
  // With the directory gone the request must still be answered SY, not refused for want of a place
  // to put the file.
  std::filesystem::remove_all(site.path("pub"));
  expect_command("S notes.txt ~/notes.txt user - notes.txt 0644");
  ASSERT_EQ(rfile(), 'D');
  EXPECT_EQ(sent.back().data, "SY");
  expect_data("n");
  expect_data("");
  EXPECT_EQ(receive_block(), 'D');
  EXPECT_EQ(receive_block(), 'F');
  EXPECT_EQ(site.read("pub/notes_tx.txt"), "n");
}

TEST_F(FileTransferTest, ExistingFileIsNeverReplacedAndTheRemoteIsTold) {
  site.write("spool/d_myhost.012", "this site's own");
  // The name the remote's file maps to is taken before the first pass, so that pass has to choose
  // another, d_myhosa.012. The second pass sends the same request and data again and must be
  // confirmed without leaving a third file.
  struct Case {
    const char* name;
    const char* data;
  } cases[] = {
      // Another file has the name (the sites' sequence numbers met): kept under a free one.
      {"another file of that name", "later"},
      // The remote never saw our CY before the line went: it sends the file again.
      {"the same file again", "later"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_command("S D.here0012 D.myhostA0012 uucp - D.here0012 0666");
    ASSERT_EQ(rfile(), 'D');
    expect_data(c.data);
    expect_data("");
    EXPECT_EQ(receive_block(), 'D');
    EXPECT_EQ(receive_block(), 'F');
    EXPECT_EQ(sent.back().data, "CY");
    EXPECT_EQ(site.read("spool/d_myhost.012"), "this site's own");
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(site.spool()))
    if (e.is_regular_file()) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d_myhosa.012", "d_myhost.012"}));
  EXPECT_EQ(site.read("spool/d_myhosa.012"), "later");
  // The name it was sent under finds it in later calls and runs too.
  std::optional<ReceivedFile> kept = find_received("there", "D.myhostA0012");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->local, "d_myhosa.012");
  // Records are kept per sending host, so the same remote name from another host finds nothing.
  EXPECT_FALSE(find_received("elsewhere", "D.myhostA0012"));
  // This file was here before and never came from a remote, so it must have no record.
  EXPECT_FALSE(received_record("d_myhost.012"));
}

TEST_F(FileTransferTest, PublicFilesOfTheSameNameAreAllKept) {
  site.write("pub/readme_t.txt", "first");
  // Unlike in the spool, the local name is kept whole and a number is added: "second" finds
  // readme_t.txt taken and gets .1, "third" finds both taken and gets .2.
  for (const char* data : {"second", "third"}) {
    expect_command("S doc/readme.txt ~/doc/readme.txt user - doc/readme.txt 0644");
    ASSERT_EQ(rfile(), 'D');
    expect_data(data);
    expect_data("");
    EXPECT_EQ(receive_block(), 'D');
    EXPECT_EQ(receive_block(), 'F');
    EXPECT_EQ(sent.back().data, "CY");
  }
  EXPECT_EQ(site.read("pub/readme_t.txt"), "first");
  EXPECT_EQ(site.read("pub/readme_t.txt.1"), "second");
  EXPECT_EQ(site.read("pub/readme_t.txt.2"), "third");
}

// A public directory anyone may write (not sticky), and a file of this site's that must
// stay private: receives a public file while `meddle` may act on its temporary name.
class PublicPlacementTest : public FileTransferTest {
 protected:
  void SetUp() override {
    FileTransferTest::SetUp();
    std::filesystem::permissions(site.path("pub"), std::filesystem::perms::all);
    victim = site.write("private", "secret");
    std::filesystem::permissions(victim, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  std::string receive(const std::function<void(const std::string& temp)>& meddle) {
    // Clears the result of an earlier call; otherwise the next file would go to a numbered name
    // and the checks on notes_tx.txt would look at the old one.
    std::filesystem::remove(site.path("pub/notes_tx.txt"));
    expect_command("S notes.txt ~/notes.txt user - notes.txt 0644");
    EXPECT_EQ(rfile(), 'D');
    expect_data("hello");
    EXPECT_EQ(receive_block(), 'D');
    // With the old file removed, the temporary file is what the directory holds at this point.
    // Meddling has to come after the first block, when that file exists, and before the empty
    // packet that puts it in place.
    for (const auto& e : std::filesystem::directory_iterator(site.path("pub"))) meddle(e.path());
    expect_data("");
    // The state is 'F' whether the file was placed or refused, so only the returned reply tells
    // the two apart.
    EXPECT_EQ(receive_block(), 'F');
    return sent.back().data;
  }
  void expect_nothing_followed() {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(site.path("pub/notes_tx.txt"))));
    // Applying the request's mode through a link would turn the private file's 0600 into 0644,
    // which this would show.
    EXPECT_EQ(std::filesystem::status(victim).permissions() & std::filesystem::perms::all,
              static_cast<std::filesystem::perms>(0600));
  }
  std::string victim;
};

TEST_F(PublicPlacementTest, FileIsPlacedWithoutFollowingALink) {
  EXPECT_EQ(receive([](const std::string&) {}), "CY");
  auto placed = std::filesystem::symlink_status(site.path("pub/notes_tx.txt"));
  EXPECT_TRUE(std::filesystem::is_regular_file(placed));
  // The mode comes from the last field of the request, 0644.
  EXPECT_EQ(placed.permissions() & std::filesystem::perms::all, static_cast<std::filesystem::perms>(0644));
  // The file being received is swapped for a link to the private file: refused, so the
  // remote keeps its file, and neither the link nor the private file's mode changes.
  EXPECT_EQ(receive([&](const std::string& temp) {
              // A link cannot be created over an existing name, so it is made beside the temporary
              // file and renamed onto it in one step.
              std::string link = site.path("pub/planted");
              std::filesystem::create_symlink(victim, link);
              std::filesystem::rename(link, temp);
            }),
            "CN5");
  expect_nothing_followed();
}

TEST_F(PublicPlacementTest, AnotherLocalUserCannotRedirectIt) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another local user needs root";
  // The same swap done by an unprivileged user against a root-owned private file.
  std::filesystem::permissions(site.root(), static_cast<std::filesystem::perms>(0755));
  std::string reply = receive([&](const std::string& temp) {
    platform::RunSpec run;
    // After the script text, "sh" becomes $0, the private file $1 and the temporary file $2.
    run.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                "ln -s \"$1\" \"$2.new\" && mv -f \"$2.new\" \"$2\"", "sh", victim, temp};
    std::string err;
    ASSERT_EQ(platform::run_and_wait(run, &err), 0) << err;
    // Makes sure the swap really happened; without it a refusal for some other reason could pass
    // for the wanted one.
    ASSERT_TRUE(std::filesystem::is_symlink(temp));
  });
  EXPECT_EQ(reply, "CN5");
  expect_nothing_followed();
}

TEST_F(FileTransferTest, ReceivedFilesNeverFillTheDisk) {
  platform::FakeDiskSpace disk(0);
  platform::set_disk_space(&disk);
  struct Case {
    const char* name;
    int64_t free_mb;          // before the request (minfree is 10 MB by default)
    const char* maxfilesize;  // KB, or null for none
    std::string size_word;    // the size a request may announce after its notify word
    const char* reply;
    int64_t free_mb_later = 0;  // while the data come, when it changes
    int blocks = 0;             // 64-byte blocks the remote offers
    char end = 0;               // the state after the last block taken
  };
  // Free space must stay at 10 MB or more after the announced size is taken off: 12 MB less
  // 3145728 bytes (3 MB) leaves 9, hence SN6. A maxfilesize of 1 allows 1024 bytes, so an
  // announced 2048 gets SN7. Where no size is announced, the limits can only act while the blocks
  // arrive.
  const Case cases[] = {
      {"room enough", 100, nullptr, "", "SY", 100, 3, 'F'},
      {"less than minfree left", 9, nullptr, "", "SN6"},
      {"announced size would leave too little", 12, nullptr, " uucp 3145728", "SN6"},
      {"announced size over maxfilesize", 100, "1", " uucp 2048", "SN7"},
      {"endless file over maxfilesize", 100, "1", "", "SY", 100, 100, 'A'},
      {"disk filling meanwhile", 11, nullptr, "", "SY", 9, 2000, 'A'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sitecfg::set_site_value("maxfilesize", c.maxfilesize ? std::optional<std::string>(c.maxfilesize) : std::nullopt);
    disk.free_bytes = c.free_mb << 20;
    sent.clear();
    expect_command("S D.here0012 D.myhostA0012 uucp - D.here0012 0666" + c.size_word);
    char state = rfile();
    EXPECT_EQ(sent.back().data, c.reply);
    if (std::string(c.reply) != "SY") {
      EXPECT_EQ(state, 'F');
      EXPECT_TRUE(spool_files(site.spool()).empty());
      continue;
    }
    // Set only after the request was accepted, so that the later value is seen by the checks made
    // during the transfer.
    disk.free_bytes = c.free_mb_later << 20;
    int taken = 0;
    for (int i = 0; i < c.blocks; ++i) expect_data(std::string(64, 'z'));
    expect_data("");
    while (state == 'D') {
      state = receive_block();
      ++taken;
    }
    EXPECT_EQ(state, c.end);
    if (c.end == 'A') {
      // Stopped right at the limit, and nothing of it kept: the remote still has the file.
      EXPECT_EQ(taken, c.maxfilesize ? 17 : 1024);
      EXPECT_EQ(sent.back().data, "SY");
      EXPECT_TRUE(spool_files(site.spool()).empty());
      // The blocks not yet taken are still queued, and the next case's rfile would read them in
      // place of its request.
      incoming.clear();
      incoming_text.clear();
    } else {
      EXPECT_EQ(sent.back().data, "CY");
      EXPECT_EQ(site.read("spool/d_myhost.012"), std::string(64 * 3, 'z'));
      // Frees the name, so that a later case does not find it taken and the checks for an empty
      // spool hold.
      std::filesystem::remove(site.spool("d_myhost.012"));
    }
  }
  sitecfg::set_site_value("maxfilesize", std::nullopt);
  // The fake is a local variable, so the platform must let go of its address before this function
  // returns.
  platform::set_disk_space(nullptr);
}

TEST_F(FileTransferTest, ConnectionLostMidFileLeavesNothingBehind) {
  expect_command("S D.here0012 D.myhostA0012 uucp - D.here0012 0666");
  ASSERT_EQ(rfile(), 'D');
  expect_data("part of it");
  EXPECT_EQ(receive_block(), 'D');
  // A failed read gives 0, not the 'A' of a transfer this side stops itself. The partial file is
  // still there until abandon_transfers drops it.
  EXPECT_EQ(receive_block(), 0);  // nothing more arrives
  abandon_transfers();
  std::vector<std::string> names;
  // This counts every entry, not just regular files as spool_files does, so a leftover directory
  // would fail the test too.
  for (const auto& e : std::filesystem::directory_iterator(site.spool())) names.push_back(e.path().filename());
  EXPECT_TRUE(names.empty()) << names.front();
}

TEST_F(FileTransferTest, HangUpRequestEndsTheReceivePhase) {
  expect_command("H");
  // A refused request returns 'F' and waits for another, whereas H leaves the receive loop with
  // 'C'.
  EXPECT_EQ(rfile(), 'C');
}

}  // namespace
}  // namespace trask

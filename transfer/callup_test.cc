/*
 * Runs systems-file reading, login scripts, the login prompt, the handshake and the hang-up
 * against an in-memory line and a fake clock, so that bytes sent and time waited can be compared
 * exactly. What a test puts in the line's input is what the far end says, and its output collects
 * the replies. Calling-role tests mostly write conf/systems and read a line from it, which fills
 * sysline and remote_name for callup or handshake. Called-role tests must log in before the
 * handshake, which refuses a caller without a login. The code under test keeps its state in
 * globals, so the fixture sets and restores them around each test.
 */
#include "transfer/callup.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/fs.h"
#include "sitecfg/logins.h"
#include "sitecfg/password_hash.h"
#include "sitecfg/log.h"
#include "sitecfg/site_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_line.h"
#include "tests/support/site_sandbox.h"
#include "transfer/gproto.h"
#include "transfer/protocol.h"
#include "transfer/serial.h"

namespace trask {
namespace {

using testing_support::MemoryLine;

// Builds a start-up message as it travels. The explicit length 2 is needed because the literal
// starts with NUL and would otherwise give an empty string.
std::string framed(const std::string& text) { return std::string("\0\x10", 2) + text + std::string(1, '\0'); }

// A LineOpener is a plain function pointer and can carry no context, so the fixture hands its line
// over through this global.
MemoryLine* opened_line = nullptr;
// Returns 0, which callup takes as success: the line then counts as open and a hang-up will drop
// it.
int open_memory_line(const char*, const char*) {
  set_line(opened_line);
  return 0;
}

// Gives each test a site, a fake clock and a memory line. The line is built with the clock's
// address, so clock has to be declared before it.
class CallupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.use_here();
    ASSERT_EQ(sitecfg::load_site_config(), 1);
    platform::set_clock(&clock);
    // Tests that call login or handshake directly need a current line. Setting it here bypasses
    // the opener, so line_is_open() stays false until a call opens it.
    set_line(&line);
    opened_line = &line;
    set_line_opener(open_memory_line);
    calling_role = true;
    system_selector = "all";
    // Cleared so that a test can tell that the handshake itself chose the protocol.
    proto = nullptr;
  }
  void TearDown() override {
    close_systems_file();
    // A call may have left the line marked open in a global. It is released while the memory line
    // is still the current one, so that the mark does not reach the next test.
    release_line();
    set_line(nullptr);
    // A null opener puts openline back.
    set_line_opener(nullptr);
    platform::set_clock(nullptr);
    sitecfg::debuglevel = 1;
  }
  // The called role: a caller logs in with the site's single login.
  void LogIn(const std::string& name = "Ubeta", const std::string& password = "open sesame") {
    calling_role = false;
    // The first carriage return ends the read that waits for a caller; only then does login prompt
    // and take the name and the password.
    line.input = "\r" + name + "\r" + password + "\r";
    // A failed ASSERT in a helper ends only the helper, so the calling test would go on without a
    // login.
    ASSERT_EQ(login(), 'I');
    // Drops the prompts, so that later comparisons start with the handshake's first message.
    line.output.clear();
  }
  // The node name alpha is what the handshakes below announce, as Shere=alpha or Salpha.
  testing_support::SiteSandbox site{"alpha",
                                    "inlogin=Ubeta\ninpasswd=open sesame\n"};
  platform::FakeClock clock;
  MemoryLine line{&clock};
};

struct ScriptCase {
  std::string text;
  std::string sent;
  // The fake clock's sleep that the text must cause, in milliseconds.
  int64_t waited_ms;
};

TEST_F(CallupTest, SendTextsAndTheirEscapes) {
  // A carriage return closes each text unless \c suppresses it, so \d\r waits two seconds and
  // sends two of them. An unknown escape such as \q sends its letter. In AT\z1200\rDT the speed
  // ends at the second backslash, which is skipped together with the r, leaving ATDT and the
  // closing carriage return.
  const ScriptCase cases[] = {
      {"abc", "abc\r", 0},
      {"abc\\c", "abc", 0},
      {"\\d\\r", "\r\r", 2000},
      {"\"\"", "\r", 0},
      {"", "\r", 0},
      {"a\\sb\\tc\\nd\\be\\mf", "a b\tc\nd\be\rf\r", 0},
      {"\\\\x\\q", "\\xq\r", 0},
      {"EOT", "\x04\r\x04\r", 0},
      {"AT\\z1200\\rDT", "ATDT\r", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    line.output.clear();
    int64_t before = clock.slept_ms();
    send_script_text(c.text);
    EXPECT_EQ(line.output, c.sent);
    EXPECT_EQ(clock.slept_ms() - before, c.waited_ms);
  }
  // Only the \z case may change the speed, and the speed must not appear among the bytes sent.
  EXPECT_EQ(line.speeds, std::vector<std::string>{"1200"});
  send_script_text("BREAK");
  send_script_text("BREAK02");
  send_script_text("BREAK99999");
  // No number gives 500, and so does 99999, which is above 10000. The value is passed on negative
  // unless the first digit is 0, so BREAK02 gives 2.
  EXPECT_EQ(line.breaks, (std::vector<int>{-500, 2, -500}));
}

TEST_F(CallupTest, ExpectWaitsPerByteAndAlternatesSendTheirText) {
  line.input = "noise\r\nlogin:";
  EXPECT_EQ(wait_for_text("ogin:", 15), 1);
  // The text "" is met at once without reading, even though the input is used up by now.
  EXPECT_EQ(wait_for_text("\"\"", 15), 1);
  // The first wait consumed everything up to the colon, so the same prompt is not found twice.
  EXPECT_EQ(wait_for_text("ogin:", 15), 0);
  // The first wait fails, the alternate sends a break, then the prompt comes.
  site.write("conf/systems", "beta Any COM1 DIR 9600 g ogin:-BREAK-ogin: Ualpha\n");
  ASSERT_TRUE(open_systems_file(site.path("conf/systems")));
  ASSERT_EQ(read_systems_line(), 'S');
  // Supplies the prompt only after a break has been sent, and no more once the name has gone out.
  line.on_wait = [](MemoryLine& l) {
    if (!l.breaks.empty() && l.input.empty() && l.output.find("Ualpha") == std::string::npos) l.input = "login:";
  };
  EXPECT_EQ(callup(), 'P');
  EXPECT_EQ(line.breaks, std::vector<int>{-500});
  EXPECT_EQ(line.output, "Ualpha\r");
  close_systems_file();
}

TEST_F(CallupTest, PasswordIsNeverLoggedNorShown) {
  testing_support::LogCapture log(20);
  // log_echo is a global that TearDown leaves alone, so the test turns it off again itself.
  sitecfg::log_echo = true;
  // The script starts at field 6, so the password is field 9. It counts as secret because field 8,
  // the expect before it, contains "word".
  site.write("conf/systems", "beta Any COM1 DIR 9600 g ogin: Ualpha word: s3cr3t\n");
  ASSERT_TRUE(open_systems_file(site.path("conf/systems")));
  ASSERT_EQ(read_systems_line(), 'S');
  line.input = "login:Password:";
  testing::internal::CaptureStdout();
  EXPECT_EQ(callup(), 'P');
  std::string shown = testing::internal::GetCapturedStdout();
  sitecfg::log_echo = false;
  close_systems_file();
  // Masking applies to the log only; the line still gets the real text.
  EXPECT_EQ(line.output, "Ualpha\rs3cr3t\r");
  // The called role reads the systems file when a caller introduces itself.
  site.write("conf/systems", "b A C DIR 9 g word: s3cr3t\n");
  EXPECT_EQ(checkname("beta"), -1);
  // A line without a password is traced as it stands.
  site.write("conf/systems", "beta\tAny  COM1 DIR 9600 g\n");
  ASSERT_TRUE(open_systems_file(site.path("conf/systems")));
  ASSERT_EQ(read_systems_line(), 'S');
  close_systems_file();
  EXPECT_TRUE(log.has("(8) sysline=\"beta\tAny  COM1 DIR 9600 g\"\n")) << log.text();
  std::vector<std::string> fields = {"b", "A", "C", "DIR", "9", "g", "in:", "U", "in:", "U"};
  // The expect is lowered in case and searched as a whole, alternates included, so the last prompt
  // is recognised by the "word" at its end.
  for (const char* prompt : {"Password:", "asswd:", "Pass:", "PW:", "ogin:-\r-ssword:"}) {
    fields[8] = prompt;
    EXPECT_TRUE(is_secret_field(fields, 9)) << prompt;
    // Field 7 follows "in:", so a password prompt later in the script must not mask the login
    // name.
    EXPECT_FALSE(is_secret_field(fields, 7)) << prompt;
  }
  EXPECT_EQ(log.text().find("s3cr3t"), std::string::npos) << log.text();
  EXPECT_EQ(shown.find("s3cr3t"), std::string::npos);
  // Shows that the password's place did reach the log in masked form, so the searches above did
  // not pass for lack of output.
  EXPECT_TRUE(log.has("*****"));
}

TEST_F(CallupTest, MissingPromptFailsTheLogin) {
  testing_support::LogCapture log;
  site.write("conf/systems", "beta Any COM1 DIR 9600 g ogin: Ualpha\n");
  ASSERT_TRUE(open_systems_file(site.path("conf/systems")));
  ASSERT_EQ(read_systems_line(), 'S');
  // The line stays silent and the expect has no alternate, so the first timeout ends the script.
  EXPECT_EQ(callup(), 'Y');
  EXPECT_TRUE(log.has("LOGIN FAILED"));
  close_systems_file();
}

TEST_F(CallupTest, SystemsLinesOutsideTheLimitsAreRefused) {
  testing_support::LogCapture log;
  std::string many = "beta Any COM1 DIR 9600 g";
  // Sixty script fields on top of the six fixed ones make 66, above the limit of 60.
  for (int i = 0; i < 60; ++i) many += " x";
  // The comment and the empty line are skipped without a result. The dial string has 18 characters
  // where a HAYES line may have 15, and the 600 letters form a single field where six are
  // required.
  site.write("conf/systems", "# comment\n\n" + many + "\n" + "beta Any COM1 HAYES DT5551234567890123 g\n" +
                                 std::string(600, 'z') + "\n" + "gamma Any COM2 DIR 9600 g\n");
  ASSERT_TRUE(open_systems_file(site.path("conf/systems")));
  EXPECT_EQ(read_systems_line(), 'G');
  EXPECT_EQ(read_systems_line(), 'G');
  EXPECT_EQ(read_systems_line(), 'G');
  EXPECT_EQ(read_systems_line(), 'S');
  // remote_name is set only by a line that passes the limits.
  EXPECT_EQ(remote_name, "gamma");
  EXPECT_EQ(read_systems_line(), 'A');
  close_systems_file();
  EXPECT_TRUE(log.has("more than 60 fields"));
  EXPECT_TRUE(log.has("field too long"));
}

std::string last_opened;
// Notes the device and reports failure, so callup returns G before any script runs and the line
// does not count as open.
int record_open(const char* device, const char*) {
  last_opened = device;
  return 1;
}

TEST_F(CallupTest, DevicesMayBeAnyLinuxPath) {
  std::string by_id = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0";
  // Exactly kPathMax characters with the slash, the longest device accepted; the delta line has
  // one more and must be refused.
  std::string longest = "/" + std::string(sitecfg::kPathMax - 1, 'd');
  site.write("conf/systems", "beta Any " + by_id + " DIR 9600 g\n" + "gamma Any " + longest + " DIR 9600 g\n" +
                                 "delta Any " + longest + "d DIR 9600 g\n");
  set_line_opener(record_open);
  ASSERT_TRUE(open_systems_file(site.path("conf/systems")));
  for (const std::string& want : {by_id, longest}) {
    ASSERT_EQ(read_systems_line(), 'S');
    EXPECT_EQ(callup(), 'G');
    EXPECT_EQ(last_opened, want);
  }
  testing_support::LogCapture log;
  EXPECT_EQ(read_systems_line(), 'G');
  EXPECT_TRUE(log.has("field too long"));
  close_systems_file();
  set_line_opener(nullptr);
}

TEST_F(CallupTest, SampleSystemsFilesAreTaken) {
  struct Case {
    const char* file;
    const char* dialer;
  };
  for (Case c : {Case{"systems.direct", "DIR"}, {"systems.hayes", "HAYES"}, {"systems.tcp", "TCP"}, {"systems.ssh", "PIPE"}}) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(open_systems_file(testing_support::samples_dir() + "/trask/" + c.file));
    EXPECT_EQ(read_systems_line(), 'S');
    EXPECT_EQ(sysline.name, "beta");
    EXPECT_EQ(sysline.dialer, c.dialer);
    // Each sample holds one systems line, so the second read finds the end of the file.
    EXPECT_EQ(read_systems_line(), 'A');
    close_systems_file();
  }
}

TEST_F(CallupTest, SelectorsPickLinesByNameOrWork) {
  site.write("conf/systems", "abcdefgh Any COM1 DIR 9600 g\nbeta Any COM1 DIR 9600 g\n");
  // Work queued for beta alone, which is what the selector "any" looks for.
  site.write("spool/c_beta00.001", "S D.beta0001 D.beta0001 tester - D.beta0001 0666 uucp\n");
  struct Case {
    std::string selector;
    std::string picks;
  } cases[] = {{"all", "SS"}, {"abcdefgxyz", "SG"}, {"beta", "GS"}, {"any", "GS"}, {"bet", "GG"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    system_selector = c.selector;
    ASSERT_TRUE(open_systems_file(site.path("conf/systems")));
    std::string got;
    got += read_systems_line();
    got += read_systems_line();
    EXPECT_EQ(got, c.picks);
    close_systems_file();
  }
}

TEST_F(CallupTest, CallerHandshakeAgreesOnG) {
  site.write("conf/systems", "beta Any COM1 DIR 9600 g\n");
  ASSERT_TRUE(open_systems_file(site.path("conf/systems")));
  ASSERT_EQ(read_systems_line(), 'S');
  close_systems_file();
  // The far end's three messages are queued in advance: its name, its acceptance and its
  // protocols.
  line.input = framed("Shere=beta") + framed("ROK") + framed("Pg");
  EXPECT_EQ(handshake(), 'D');
  EXPECT_EQ(line.output, framed("Salpha") + framed("Ug"));
  EXPECT_EQ(proto, &gprotocol);

  // A bare Shere carries no name to check and is accepted. RLCK fails because OK must follow the
  // first letter, Pf because it shares no protocol with the systems line, and the empty input
  // because the read times out.
  struct Case {
    std::string input;
    char result;
  } cases[] = {
      {framed("Shere=other") + framed("ROK") + framed("Pg"), 'Y'},
      {framed("Shere") + framed("ROK") + framed("Pg"), 'D'},
      {framed("Shere=beta") + framed("RLCK"), 'Y'},
      {framed("Shere=beta") + framed("ROK") + framed("Pf"), 'Y'},
      {"", 'Y'},
  };
  for (const auto& c : cases) {
    line.input = c.input;
    line.output.clear();
    EXPECT_EQ(handshake(), c.result) << c.input;
  }
}

TEST_F(CallupTest, CalledHandshakeChecksTheCallerAndCapsItsDebugLevel) {
  site.write("conf/systems", "beta Any COM1 DIR 9600 g\n");
  ASSERT_TRUE(open_systems_file(site.path("conf/systems")));
  close_systems_file();
  // The handshake needs this login to accept the claim to be beta. It stays in force for all the
  // handshakes of this test.
  LogIn();
  sitecfg::debuglevel = 3;
  // The third word asks for level 12; the site's own level 3 must survive.
  line.input = framed("Sbeta -Q0 -x12") + framed("Ug");
  EXPECT_EQ(handshake(), 'R');
  EXPECT_EQ(remote_name, "beta");
  EXPECT_EQ(sitecfg::debuglevel, 3);
  EXPECT_EQ(line.output, framed("Shere=alpha") + framed("ROK") + framed("Pg"));
  // Nor may it turn this site's log off.
  line.input = framed("Sbeta -Q0 -x0") + framed("Ug");
  EXPECT_EQ(handshake(), 'R');
  EXPECT_EQ(sitecfg::debuglevel, 3);
  line.input = framed("Sbeta -Q0 -x-1") + framed("Ug");
  EXPECT_EQ(handshake(), 'R');
  EXPECT_EQ(sitecfg::debuglevel, 3);
  line.input = framed("Sstranger -Q0") + framed("Ug");
  line.output.clear();
  EXPECT_EQ(handshake(), 'Y');
  // An unknown caller gets nothing after the greeting, not even a refusal.
  EXPECT_EQ(line.output, framed("Shere=alpha"));
}

TEST_F(CallupTest, ACallerNameStandsForOneSystemOnly) {
  // A name of exactly seven characters is taken as cut and must begin one system only: gateway
  // means gatewaynorth until gatewaysouth is listed as well. A name of another length must match
  // exactly, so relaysi finds relaysite but relays does not.
  const std::string systems = "gatewaynorth Any COM1 DIR 9600 g\nrelaysite Any COM1 DIR 9600 g\nabc A C DIR 9 g\n";
  struct Case {
    std::string also;  // a further systems line
    std::string name, found;  // found "": refused
  } cases[] = {
      {"", "gatewaynorth", "gatewaynorth"},
      {"", "gatewaysouth", ""},
      {"", "gateway", "gatewaynorth"},  // cut to seven by an old peer
      {"gatewaysouth A C DIR 9 g\n", "gateway", ""},
      {"gatewaysouth A C DIR 9 g\n", "gatewaysouth", "gatewaysouth"},
      {"", "relaysi", "relaysite"},
      {"", "relays", ""},
      {"", "abc", "abc"},
      {"", "ab", ""},
      {"", "ABC", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.also + c.name);
    site.write("conf/systems", systems + c.also);
    // checkname leaves its result alone on failure, so a refused name must leave this string
    // empty.
    std::string found;
    EXPECT_EQ(checkname(c.name, &found), c.found.empty() ? -1 : 0);
    EXPECT_EQ(found, c.found);
  }
  // The called role takes the caller for the system its name stands for.
  LogIn();
  site.write("conf/systems", systems);
  line.input = framed("Sgateway -Q0") + framed("Ug");
  EXPECT_EQ(handshake(), 'R');
  EXPECT_EQ(remote_name, "gatewaynorth");
  line.input = framed("Sgatewaysouth -Q0") + framed("Ug");
  line.output.clear();
  EXPECT_EQ(handshake(), 'Y');
  EXPECT_EQ(line.output, framed("Shere=alpha"));
  // The calling role holds the called system to its name the same way.
  calling_role = true;
  // Set by hand in place of reading a systems line; the calling handshake uses just these two.
  remote_name = "gatewaynorth";
  sysline.protocol = "g";
  // gateway passes because checkname resolves it to gatewaynorth, the system being called.
  for (auto [named, result] : {std::pair{"gatewaysouth", 'Y'}, {"gateway", 'D'}, {"gatewaynorth", 'D'}}) {
    line.input = framed(std::string("Shere=") + named) + framed("ROK") + framed("Pg");
    EXPECT_EQ(handshake(), result) << named;
  }
}

TEST_F(CallupTest, LoginAcceptsOnlyTheConfiguredCallerAndSaysNothingOfWhy) {
  testing_support::LogCapture log(20);
  calling_role = false;
  // Two failures stay below the limit of three, so the third try may succeed. An unknown name and
  // a wrong password must draw the same prompts.
  line.input = "\rUbeta\rwrong\r" "\rUnknown\ropen sesame\r" "\rUbeta\ropen sesame\r";
  EXPECT_EQ(login(), 'I');
  // All input is used up, so each answer met the prompt it was meant for.
  EXPECT_TRUE(line.input.empty());
  EXPECT_EQ(line.output, "Login:Password:Login:Password:Login:Password:");
  EXPECT_EQ(log.text().find("sesame"), std::string::npos);
  EXPECT_EQ(log.text().find("wrong"), std::string::npos);
}

TEST_F(CallupTest, ALoginClaimsOnlyTheSystemsItIsBoundTo) {
  site.write("conf/systems", "gatewaynorth A C DIR 9 g\nrelaysite A C DIR 9 g\nabc A C DIR 9 g\n");
  // Each entry holds a login, its password hash and the systems it may claim, separated by commas.
  std::string logins = "Ugw:" + sitecfg::sha256_crypt("north pw", "$5$saltgw") + ":gatewaynorth\n" +
                       "Urelay:" + sitecfg::sha256_crypt("relay pw", "$5$saltrl") + ":relaysite,abc\n";
  // Mode 0600 matters: a logins file that others can read opens no login.
  ASSERT_TRUE(platform::write_file(site.path("conf/logins"), logins, nullptr, 0600));
  struct Case {
    std::string name, password, claim;
    char result;
  } cases[] = {
      {"Ugw", "north pw", "gatewaynorth", 'R'},
      {"Ugw", "north pw", "relaysite", 'Y'},
      {"Ugw", "north pw", "gateway", 'R'},
      {"Urelay", "relay pw", "abc", 'R'},
      {"Urelay", "relay pw", "relaysite", 'R'},
      {"Urelay", "relay pw", "gatewaynorth", 'Y'},
      {"Ubeta", "open sesame", "gatewaynorth", 'R'},  // the single login claims every neighbour
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " as " + c.claim);
    // login forgets the previous caller first, so no binding carries over from one case to the
    // next.
    LogIn(c.name, c.password);
    line.input = framed("S" + c.claim + " -Q0") + framed("Ug");
    EXPECT_EQ(handshake(), c.result);
    // A claim outside the binding is refused as an unknown system is.
    if (c.result == 'Y') {
      EXPECT_EQ(line.output, framed("Shere=alpha"));
    }
  }
}

TEST_F(CallupTest, LoginsFileOthersCanReadOpensNoLogin) {
  testing_support::LogCapture log(1);
  site.write("conf/systems", "gatewaynorth A C DIR 9 g\n");
  std::string logins = "Ugw:" + sitecfg::sha256_crypt("north pw", "$5$saltgw") + ":gatewaynorth\n";
  // The entry and the password used below are right; the mode alone must make the login fail.
  ASSERT_TRUE(platform::write_file(site.path("conf/logins"), logins, nullptr, 0644));
  sitecfg::report_caller_logins();
  EXPECT_TRUE(log.has("logins can be read or written by others: none of its logins is accepted")) << log.text();
  EXPECT_TRUE(log.has("inlogin lets every caller claim every neighbour")) << log.text();
  calling_role = false;
  line.input = "\rUgw\rnorth pw\r";
  line.on_wait = [](MemoryLine& l) { l.hangup = true; };  // the caller gives up
  // After the failed login the next wait sees the hang-up. The count is logged because there was a
  // failure.
  EXPECT_EQ(login(), 'A');
  EXPECT_TRUE(log.has("login: 1 failed logins, hanging up")) << log.text();
}

TEST_F(CallupTest, FailedLoginsWaitLongerEachTimeAndHangUpAfterThree) {
  testing_support::LogCapture log(20);
  calling_role = false;
  // The second try gives a password where the name belongs, as a caller out of step would. The
  // fourth is correct but must not be asked for.
  const char* tries[] = {"\rUbeta\rwrong\r", "\rPw-7fq3k9x\rUbeta\r", "\rUbeta\ropen sesam\r",
                         "\rUbeta\ropen sesame\r"};
  size_t next = 0;
  std::vector<int64_t> asked_at;
  // Feeds the next try when login runs out of input and notes the slept time, which shows the
  // pause before it.
  line.on_wait = [&](MemoryLine& l) {
    if (l.input.empty() && next < std::size(tries)) {
      asked_at.push_back(clock.slept_ms());
      l.input = tries[next++];
    }
  };
  EXPECT_EQ(login(), 'A');
  EXPECT_EQ(next, 3u);
  // The pauses are 2000 ms after the first failure and 4000 ms after the second, so the tries
  // start at 0, 2000 and 6000. The third failure hangs up without a pause.
  EXPECT_EQ(asked_at, (std::vector<int64_t>{0, 2000, 6000}));
  EXPECT_EQ(clock.slept_ms(), 6000);
  // The whole log is compared: a name from a failed try may be a password and must not be logged.
  EXPECT_EQ(log.text(), "(0) login: 3 failed logins, hanging up\n" + std::string()) << log.text();
}

TEST_F(CallupTest, LineEndsOfTwoCharactersKeepThePromptsInStep) {
  // A caller whose chat sends "\r" (and its own CR after it) wakes the line with "\r\r".
  for (std::string end : {"\r\n", "\n\r", "\r", "\n", "\r\r"}) {
    SCOPED_TRACE(testing::PrintToString(end));
    testing_support::LogCapture log(20);
    calling_role = false;
    line.output.clear();
    // With "\r\r" only the wake-up is doubled: the second carriage return arrives as an empty
    // answer to Login:, which login reads past. The answers themselves end in one.
    std::string answer_end = end == "\r\r" ? "\r" : end;
    line.input = end + "Ubeta" + answer_end + "open sesame" + answer_end;
    EXPECT_EQ(login(), 'I');
    EXPECT_EQ(line.output, "Login:Password:");
    EXPECT_EQ(log.text().find("sesame"), std::string::npos);
    // The framed messages that follow are read as before.
    site.write("conf/systems", "beta A C DIR 9 g\n");
    // Replaces what is left of the input, such as the line feed after the password, which login
    // does not read.
    line.input = framed("Sbeta -Q0") + framed("Ug");
    EXPECT_EQ(handshake(), 'R');
  }
}

TEST_F(CallupTest, RefusedCallersHangUpMessagesAreNoLoginAnswers) {
  testing_support::LogCapture log(20);
  calling_role = false;
  // Each framed message costs login one round: its first NUL ends the wait for a caller, and the
  // rest, starting with DLE, is read as a name and rejected. The real login after them must find
  // the prompts in step.
  line.input = "\rUbeta\rwrong\r" + framed("OOOOOO") + framed("OOOOOO") + "\rUbeta\ropen sesame\r";
  EXPECT_EQ(login(), 'I');
  EXPECT_EQ(log.text().find("login=\x10"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("sesame"), std::string::npos);
  EXPECT_TRUE(log.has("login: login=Ubeta"));
}

TEST_F(CallupTest, AHungUpLineEndsTheWaitForACaller) {
  calling_role = false;
  line.hangup = true;
  int64_t before = clock.now();
  EXPECT_EQ(login(), 'A');
  // login checks for the hang-up before it reads, so no time passes.
  EXPECT_EQ(clock.now(), before);
  std::string msg;
  EXPECT_EQ(read_message(&msg, true), -1);

  // A caller that hangs up while trask waits for it ends the wait then, not 9999 s later.
  line.hangup = false;
  line.input = "\rUbeta\rwrong\r";
  line.on_wait = [](MemoryLine& l) { l.hangup = true; };
  before = clock.now();
  EXPECT_EQ(login(), 'A');
  // The failed login costs a pause of two seconds. The wait that follows goes in steps of one
  // second and ends with the step in which the line hangs up.
  EXPECT_LE(clock.now() - before, 3);
}

TEST_F(CallupTest, HangUpTouchesOnlyALineThatWasOpened) {
  calling_role = true;
  int64_t before = clock.now();
  // The fixture set the line without the opener, so it does not count as opened and nothing is
  // sent or waited for.
  EXPECT_EQ(hangup_call(), 'I');
  EXPECT_EQ(clock.now(), before);
  EXPECT_TRUE(line.output.empty());
  site.write("conf/systems", "beta Any COM1 DIR 9600 g\n");
  ASSERT_TRUE(open_systems_file(site.path("conf/systems")));
  ASSERT_EQ(read_systems_line(), 'S');
  close_systems_file();
  line.input = "";
  // Without script fields callup succeeds as soon as the line is open.
  EXPECT_EQ(callup(), 'P');
  line.input = framed("OOOOOO");
  EXPECT_EQ(hangup_call(), 'I');
  // The message goes out twice, before and after reading the far end's own.
  EXPECT_EQ(line.output, framed("OOOOOO") + framed("OOOOOO"));
  EXPECT_EQ(line.drops, 1);
  EXPECT_FALSE(line_is_open());
}

}  // namespace
}  // namespace trask

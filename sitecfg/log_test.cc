/*
 * Checks that outside text cannot break the layout of the log: control bytes in arguments become
 * printable marks, those in the format itself stay, and the log file is kept for its owner. The
 * message tests compare whole captured texts, so a changed prefix, escape or line end fails them.
 */
#include "sitecfg/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/fs.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"

namespace sitecfg {
namespace {

using testing_support::LogCapture;

TEST(Visible, EveryControlByteBecomesPrintable) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\nb\rc", "a\\nb\\rc"},
      {"\x1b]0;owned\x07\x1b[2J", "^[]0;owned^G^[[2J"},
      {std::string("nul\0", 4), "nul^@"},
      {"tab\tstays", "tab\tstays"},
      {"del\x7f", "del^?"},
      {"\x9b" "2J \xc3\xa9", "\\x9b2J \\xc3\\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(visible(c.text), c.shown) << c.shown;
}

TEST(LogMessage, RemoteTextStaysOnItsOwnLine) {
  LogCapture log(9);
  // The line end inside the argument would begin a second, believable entry; the expected text
  // holds it as a backslash and an n, while the one in the next call's format stays real.
  std::string forged = "x\n(0) Transfer of D.evil (d_evil) completed.";
  log_message(0, "rfile: command \"%s\"", forged.c_str());
  log_message(0, "\nCould not connect to remote system.");
  log_message(0, "Send aborted\a!");
  log_message(1, "setproto: wanted '%c'", '\x1b');
  log_message(1, "[%5d|%-4s|%.3s|%.*s|%ld|%zu|%x|%%]", 42, "ab", "abcdef", 2, "xyz", -7L, size_t{9}, 255u);
  EXPECT_EQ(log.text(),
            "(0) rfile: command \"x\\n(0) Transfer of D.evil (d_evil) completed.\"\n"
            "(0) \nCould not connect to remote system.\n"
            "(0) Send aborted\a!\n"
            "(1) setproto: wanted '^['\n"
            "(1) [   42|ab  |abc|xy|-7|9|ff|%]\n");
}

TEST(LogMessage, TheEchoShowsWhatTheLogShowsAndLongTextsAreCut) {
  LogCapture log(9);
  log_echo = true;
  testing::internal::CaptureStdout();
  log_message(0, "1st msg = %s", "Shere\x1b[2J");
  // Each 0x01 byte is shown as two characters, so 300 bytes would make 600; the cut at 255 counts
  // shown characters and leaves half a pair, a lone "^", at the end.
  log_message(0, "%s", std::string(300, '\x01').c_str());
  std::string shown = testing::internal::GetCapturedStdout();
  log_echo = false;
  std::string cut;
  while (cut.size() < 255) cut += "^A";
  cut.resize(255);
  EXPECT_EQ(shown, "1st msg = Shere^[[2J\n" + cut + "\n");
  EXPECT_EQ(log.text(), "(0) " + shown.substr(0, shown.find('\n') + 1) + "(0) " + shown.substr(shown.find('\n') + 1));
}

TEST(OpenLogFile, OnlyTheOwnerCanReadIt) {
  testing_support::Sandbox box;
  // With a umask of 0 no permission bit is masked away, so the 0600 found below must come from
  // open_log_file itself. The old umask returns before the first ASSERT, which could leave the
  // test early.
  mode_t old = umask(0);
  FILE* f = open_log_file(box.path("LOGFILE"));
  umask(old);
  ASSERT_NE(f, nullptr);
  fputs("line\n", f);
  fclose(f);
  EXPECT_EQ(platform::stat_or_missing(box.path("LOGFILE")).mode & 0777, 0600u);
  // A log an older run left readable to all is narrowed, and appended to.
  ASSERT_TRUE(platform::set_mode(box.path("LOGFILE"), 0644, nullptr));
  f = open_log_file(box.path("LOGFILE"));
  ASSERT_NE(f, nullptr);
  fputs("more\n", f);
  fclose(f);
  EXPECT_EQ(platform::stat_or_missing(box.path("LOGFILE")).mode & 0777, 0600u);
  EXPECT_EQ(box.read("LOGFILE"), "line\nmore\n");
  EXPECT_EQ(open_log_file(box.path("no/such/dir/LOGFILE")), nullptr);
}

}  // namespace
}  // namespace sitecfg

#include "tests/support/zelk_sandbox.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace testing_support {

ZelkSandbox::ZelkSandbox() {
  box_.mkdir("home");
  box_.mkdir("mail");
  box_.mkdir("lib");
  box_.mkdir("tmp");
  write_user_rc("Home=" + home() + "\nMailbox=" + login_ + "\n");
  write_sys_rc("ZelkDir=" + lib_dir() + "\nMailDir=" + mail_dir() + "\n");
  env_ = {
      {"HOME", home()},
      {"LOGNAME", login_},
      {"VESKUSRRC", user_rc()},
      {"VESKSYSRC", sys_rc()},
      {"TMPDIR", tmp_dir()},
      {"PATH", "/usr/bin:/bin"},
  };
}

RunResult ZelkSandbox::run(const std::vector<std::string>& args, const std::string& input,
                           const std::string& cwd) {
  RunOptions o;
  o.argv.push_back(ZELK_BIN);
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = env_;
  o.input = input;
  o.cwd = cwd.empty() ? home() : cwd;
  return run_program(o);
}

std::vector<std::string> ZelkSandbox::tmp_files() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(tmp_dir(), ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ZelkSandbox::sample_mailbox(int n) {
  std::string text;
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  char buf[512];
  for (int i = 1; i <= n; ++i) {
    int day = (i - 1) % 28 + 1;  // January 1990 began on a Monday
    const char* wd = kDays[(day - 1) % 7];
    std::snprintf(buf, sizeof buf,
                  "From user%d@example.com %s Jan %2d 10:%02d:00 1990\n"
                  "From: User %d <user%d@example.com>\n"
                  "To: tester\n"
                  "Subject: Subject %d\n"
                  "Date: %s, %d Jan 1990 10:%02d:00 +0000\n"
                  "\n"
                  "Body of message %d.\n"
                  "\n",
                  i, wd, day, i % 60, i, i, i, wd, day, i % 60, i);
    text += buf;
  }
  return text;
}

}  // namespace testing_support

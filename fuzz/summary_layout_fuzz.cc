// Expands arbitrary hdr_format layouts and prompt layouts over a small loaded folder:
// the layouts are the user's text, the headers the senders'.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "mailshell/base/session.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/reading/summary.h"

namespace {

const char kFolder[] =
    "From alice Mon Feb  5 14:03:22 1990\n"
    "From: Alice Example <alice@example.org>\n"
    "To: Bob <bob@example.org>\n"
    "Date: Mon, 5 Feb 90 14:03:22 EST\n"
    "Subject: Lunch\n"
    "\n"
    "body\n"
    "From me Tue Feb  6 10:00:00 1990\n"
    "From: me\n"
    "To: a!b!c!d!e!f!g!h!i!j!k!l!m!n!o!p!q!r!s!t!u!v!w!x!y!z!someone\n"
    "\n"
    "body\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  setenv("TZ", "UTC", 1);
  char dir[] = "/tmp/zelk-fuzz-XXXXXX";
  if (!mkdtemp(dir)) return 0;
  std::string folder = std::string(dir) + "/folder";
  if (std::FILE* f = std::fopen(folder.c_str(), "w")) {
    std::fputs(kFolder, f);
    std::fclose(f);
  }
  zelk::tempfile = std::string(dir) + "/copy";
  zelk::cur_folder = folder;
  zelk::login_name = "me";
  zelk::load_folder(folder, zelk::MODE_LOAD, nullptr);
  // The loaded copy stays open for reading; nothing needs to stay on disk.
  unlink(folder.c_str());
  unlink(zelk::tempfile.c_str());
  rmdir(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string layout(reinterpret_cast<const char*>(data), size);
  for (int n = 0; n < zelk::msg_cnt; ++n) {
    zelk::summary_line(n, layout.c_str(), true);
    zelk::summary_line(n, layout.c_str(), false);
  }
  zelk::format_prompt(0, layout.c_str());
  return 0;
}

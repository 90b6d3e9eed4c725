// Feeds arbitrary bytes to the separator test, and as a whole folder file to the loader
// (with a working copy and read-only), checking that the table always describes bytes
// that exist: every record lies inside the file it points into, in order.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/folders/line_scan.h"
#include "mailshell/folders/msg_access.h"
#include "mailshell/base/msg_table.h"
#include "platform/fs.h"

namespace {

std::string dir;

void check_table(int64_t file_size) {
  int64_t prev_end = 0;
  for (int i = 0; i < zelk::msg_cnt; ++i) {
    const zelk::Msg& m = zelk::msg[static_cast<size_t>(i)];
    if (m.m_offset < prev_end || m.m_size < 0 || m.m_offset + m.m_size > file_size ||
        m.m_lines < 1 || m.m_date_recv.empty() || m.m_date_sent.empty())
      std::abort();
    prev_end = m.m_offset + m.m_size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Loader messages are expected by the thousand; keep them off the fuzzer's output.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  char tmpl[] = "/tmp/separator_fuzz.XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  dir = tmpl;
  zelk::tempfile = dir + "/copy";
  zelk::cur_folder = dir + "/folder";
  zelk::msg_table_limit = 50;  // the limit's paths get their share of inputs
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string date;
  size_t line_end = input.find('\n');
  size_t first = line_end == std::string::npos ? input.size() : line_end + 1;
  zelk::is_msg_separator(input.data(), first > 511 ? 511 : first, &date);

  if (!platform::write_file(zelk::cur_folder, input, nullptr)) return 0;
  for (bool read_only : {false, true}) {
    if (zelk::tempfp) std::fclose(zelk::tempfp);
    zelk::tempfp = nullptr;
    zelk::clear_msg_table();
    zelk::glob_flags = read_only ? zelk::READ_ONLY : 0;
    platform::write_file(zelk::tempfile, "", nullptr);
    zelk::load_folder(zelk::cur_folder, zelk::MODE_LOAD, nullptr);
    check_table(platform::stat_or_missing(read_only ? zelk::cur_folder : zelk::tempfile).size);
    if (zelk::msg_cnt > 0 && !read_only) {
      zelk::find_header(0, "subject");
      zelk::find_header(zelk::msg_cnt - 1, "to");
    }
    if (zelk::resume_offset() > static_cast<int64_t>(input.size())) std::abort();
  }
  if (platform::stat_or_missing(zelk::cur_folder).size != static_cast<int64_t>(size)) std::abort();
  return 0;
}

// Copies arbitrary bytes, taken as one message of the working copy, with every mix of
// copy options and a line pattern. A copy without filtering must give back exactly the
// bytes it was given; no copy may read past the message or fail on its own.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/reading/display.h"

namespace {

std::string dir;

std::string copy(uint32_t flags, const char* pattern, int* result) {
  std::FILE* out = std::tmpfile();
  *result = zelk::emit_msg(0, out, flags, pattern);
  std::string text;
  std::rewind(out);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
  std::fclose(out);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  char tmpl[] = "/tmp/emit_msg_fuzz.XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  dir = tmpl;
  zelk::tempfile = dir + "/copy";
  zelk::ignore_list.put("received", std::nullopt);
  zelk::set_variable("toplines", std::string("4"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint32_t flags = (static_cast<uint32_t>(data[0]) << 8 | data[1]) & 0xffff;
  size_t pat_len = data[2] % 8;
  if (pat_len + 3 > size) return 0;
  std::string pattern(reinterpret_cast<const char*>(data + 3), pat_len);
  // The message text follows, with one byte of another message after it that must not leak in.
  std::string text(reinterpret_cast<const char*>(data + 3 + pat_len), size - 3 - pat_len);
  std::FILE* f = std::fopen(zelk::tempfile.c_str(), "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('#', f);
  std::fclose(f);
  if (zelk::tempfp) std::fclose(zelk::tempfp);
  zelk::tempfp = std::fopen(zelk::tempfile.c_str(), "r");
  zelk::msg.assign(2, zelk::Msg());
  zelk::msg[0].m_size = static_cast<int64_t>(text.size());
  zelk::msg[0].m_lines = 1;
  zelk::msg[0].m_flags = data[0] & 0x80 ? zelk::UNREAD : zelk::OLD;
  zelk::msg_cnt = 1;

  int r = 0;
  if (copy(zelk::NO_IGNORE, nullptr, &r) != text || r < 0) std::abort();
  // The built-in pager would wait for keys; every other option is fair game.
  flags &= ~zelk::NO_PAGE;
  std::string out = copy(flags, pattern.empty() ? nullptr : pattern.c_str(), &r);
  if (r < 0 || (out.find('#') != std::string::npos && text.find('#') == std::string::npos)) std::abort();
  return 0;
}

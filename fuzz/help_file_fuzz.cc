// Looks up a topic in an arbitrary help file: the first line of the input is the topic,
// the rest the file. Headings, closing lines, CR LF endings and lines longer than a read
// piece all meet here; nothing may read past a line or lose the pager's state.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mailshell/core/help.h"
#include "mailshell/base/variables.h"

namespace {

std::string file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  if (!std::freopen("/dev/null", "r", stdin)) return 0;
  char tmpl[] = "/tmp/help_file_fuzz.XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  file = std::string(tmpl) + "/cmd_help";
  // The pager's prompt would only read the end of standard input; keep it out of the way.
  zelk::set_variable("crt", std::string("1000000"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nl = input.find('\n');
  std::string topic = input.substr(0, nl);
  std::string text = nl == std::string::npos ? "" : input.substr(nl + 1);
  std::FILE* f = std::fopen(file.c_str(), "w");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  if (zelk::help_display(topic, file) != 0) std::abort();
  return 0;
}

// Compiles the input's first line as a pattern and runs it against the rest, checking
// that a match's positions lie inside the text and that a failure always names a reason.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mailshell/reading/regexp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t line_end = input.find('\n');
  std::string pattern = input.substr(0, line_end);
  std::string text = line_end == std::string::npos ? "" : input.substr(line_end + 1);

  std::string err;
  std::unique_ptr<zelk::Regexp> re = zelk::regexp_compile(pattern.c_str(), &err);
  if (!re) {
    if (err.empty()) std::abort();
    return 0;
  }
  if (re->program.size() >= zelk::kRegexpMaxProgram) std::abort();
  for (const std::string& t : {text, pattern}) {
    err.clear();
    if (!zelk::regexp_match(re.get(), t, &err)) continue;
    if (!err.empty()) std::abort();
    if (re->group_start[0] == zelk::kNoPos || re->group_end[0] == zelk::kNoPos) std::abort();
    for (int g = 0; g < zelk::kRegexpGroups; ++g) {
      std::ptrdiff_t s = re->group_start[static_cast<size_t>(g)];
      std::ptrdiff_t e = re->group_end[static_cast<size_t>(g)];
      if (s != zelk::kNoPos && (s < 0 || static_cast<size_t>(s) > t.size())) std::abort();
      if (e != zelk::kNoPos && (e < 0 || static_cast<size_t>(e) > t.size())) std::abort();
    }
    if (re->group_start[0] > re->group_end[0]) std::abort();
    if (re->anchored && re->group_start[0] != 0) std::abort();
    if (re->first_char && t[static_cast<size_t>(re->group_start[0])] != re->first_char) std::abort();
  }
  return 0;
}

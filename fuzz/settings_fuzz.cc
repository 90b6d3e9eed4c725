// Feeds arbitrary text to what turns user settings into state: the words of set (every
// name/value form, with the side effects of the internal settings), the key-text escape
// translation, the configuration-file lookup and the short form of paths.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mailshell/core/startup.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/file_names.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines, words;
  size_t i = 0;
  while (i <= input.size()) {
    size_t j = input.find('\n', i);
    if (j == std::string::npos) j = input.size();
    lines.push_back(input.substr(i, j - i));
    i = j + 1;
  }
  for (const std::string& l : lines) {
    size_t a = 0;
    while (a < l.size()) {
      size_t b = l.find(' ', a);
      if (b == std::string::npos) b = l.size();
      if (b > a) words.push_back(l.substr(a, b - a));
      a = b + 1;
    }
  }
  // Settings that would reach outside the process are left out.
  std::vector<std::string> safe;
  for (const std::string& w : words)
    if (w.rfind("realname", 0) != 0 && w.rfind("cmd_help", 0) != 0) safe.push_back(w);
  zelk::add_variable(zelk::variable_list, safe);
  zelk::add_variable(zelk::ignore_list, words);
  zelk::translate_escapes(input);
  if (!lines.empty()) {
    zelk::config_lookup(lines, lines[0]);
    zelk::display_path(lines.back());
  }
  zelk::reset_variables();
  return 0;
}

// Feeds arbitrary lines to the normalising pass, the expansion pass and the splitter,
// and the message-list parser. The first line of the input becomes the value of the
// variable x, so that references have something to expand.
#include <cstdint>
#include <cstdio>
#include <string>

#include "mailshell/core/expand.h"
#include "mailshell/base/msg_lists.h"
#include "mailshell/base/variables.h"
#include "mailshell/base/msg_table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Error messages are expected by the thousand; keep them off the fuzzer's output.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  zelk::msg.assign(21, zelk::Msg());
  zelk::msg_cnt = 20;
  zelk::current_msg = 4;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nl = input.find('\n');
  std::string value = nl == std::string::npos ? "" : input.substr(0, nl);
  std::string line = nl == std::string::npos ? input : input.substr(nl + 1);
  zelk::set_variable("x", value);

  std::string norm;
  bool substituted = false;
  if (zelk::normalize_line(line, nullptr, &norm, &substituted)) {
    int argc = 0;
    zelk::mk_argv(norm, &argc, false);
    zelk::mk_argv(norm, &argc, true);
  }
  int argc = 0;
  zelk::mk_argv(line, &argc, true);

  // Backquotes would run commands; the list grammar is fuzzed without them.
  std::string list_text = line;
  for (char& c : list_text)
    if (c == '`') c = ' ';
  zelk::MsgList list(zelk::msg_cnt);
  if (zelk::parse_msg_range(list_text, 0, list) != std::string::npos) {
    std::string text;
    zelk::list_to_str(list, &text, zelk::kSetBufSize);
  }
  return 0;
}

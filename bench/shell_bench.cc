// What every typed line costs before its command runs (normalising, alias lookup,
// expansion, splitting), and what message lists cost on a large folder: parsing a
// list, and writing the `output` text after every command.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "mailshell/core/commands.h"
#include "mailshell/core/expand.h"
#include "mailshell/base/msg_lists.h"
#include "mailshell/base/variables.h"
#include "mailshell/base/msg_table.h"

namespace {

void fake_folder(int n) {
  zelk::msg.assign(static_cast<size_t>(n) + 1, zelk::Msg());
  zelk::msg_cnt = n;
  zelk::current_msg = 0;
}

void BM_SplitExpanded(benchmark::State& state) {
  zelk::set_variable("folder", std::string("/home/user/mail"));
  const std::string line = "save 1-3 5 \"$folder/in box\" ; pick -f joe | delete";
  for (auto _ : state) {
    int argc = 0;
    benchmark::DoNotOptimize(zelk::mk_argv(line, &argc, true));
  }
}
BENCHMARK(BM_SplitExpanded);

void BM_MakeCommand(benchmark::State& state) {
  zelk::cmd_alias_list.put("ll", std::string("headers :n"));
  const std::string line = "d3-5;ll | t2 '$x' \\; x";
  for (auto _ : state) {
    int argc = 0;
    benchmark::DoNotOptimize(zelk::make_command(line, nullptr, &argc));
  }
}
BENCHMARK(BM_MakeCommand);

void BM_GetMsgList(benchmark::State& state) {
  fake_folder(static_cast<int>(state.range(0)));
  const zelk::Argv words = {"*", "{3-500", "1000}", "7"};
  zelk::MsgList list(zelk::msg_cnt);
  for (auto _ : state) {
    list.clear_all();
    benchmark::DoNotOptimize(zelk::get_msg_list(words, list));
  }
}
BENCHMARK(BM_GetMsgList)->Arg(1000)->Arg(100000);

// After every command of a line the list becomes the `output` text.
void BM_ListToStr(benchmark::State& state) {
  fake_folder(static_cast<int>(state.range(0)));
  zelk::MsgList list(zelk::msg_cnt);
  for (int i = 0; i < zelk::msg_cnt; i += 997) list.set(i);
  for (auto _ : state) {
    std::string text;
    benchmark::DoNotOptimize(zelk::list_to_str(list, &text));
  }
}
BENCHMARK(BM_ListToStr)->Arg(1000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();

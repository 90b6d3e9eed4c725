// pick on the folder of folder_open_bench.py (PICK_BENCH_MESSAGES, default 100,000),
// next to `grep -c` of the same word and `cp` of the same file (both wall time, their
// start included; grep writes to a file: told that its output is /dev/null, it stops at
// the first match). Targets: a body word at most 1.5 x grep -c; -s and -f at most
// 0.3 x cp. The folder is loaded once, read-only; every run picks from the whole table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_list.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/session.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/folders/msg_access.h"
#include "mailshell/reading/pick.h"

namespace {

struct Folder {
  std::string dir, path;

  Folder() {
    const char* n = std::getenv("PICK_BENCH_MESSAGES");
    char tmpl[] = "/tmp/pick_bench.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    path = dir + "/folder";
    std::string cmd = "python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); "
                      "from folder_open_bench import generate; generate(sys.argv[2], int(sys.argv[3]))' '" SOURCE_DIR
                      "/bench' '" + path + "' " + (n ? n : "100000");
    if (std::system(cmd.c_str()) != 0) std::abort();
    zelk::tempfile = dir + "/copy";
    zelk::glob_flags = zelk::READ_ONLY;
    zelk::cur_folder = path;
    if (zelk::load_folder(path, zelk::MODE_LOAD, nullptr) != 1) std::abort();
    zelk::tempfp = zelk::open_message_stream(path);
    zelk::note_table_changed();
    // Read from the page cache, as every contender then does.
    run("cat '" + path + "' >/dev/null");
  }
  ~Folder() { run("rm -rf '" + dir + "'"); }

  static void run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

// "invoice" is in no message, so every byte is searched; "modem" is in most bodies.
const char* const kBodyWords[] = {"invoice", "modem"};

void BM_Cp(benchmark::State& state) {
  Folder& f = folder();
  // Removed after each copy: truncating a copy still being written back would wait for it.
  for (auto _ : state) Folder::run("cp '" + f.path + "' '" + f.dir + "/cp' && rm '" + f.dir + "/cp'");
}
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepC(benchmark::State& state) {
  Folder& f = folder();
  std::string cmd = std::string("LC_ALL=C grep -c ") + kBodyWords[state.range(0)] + " '" + f.path + "' >'" + f.dir + "/count'";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
  state.SetLabel(kBodyWords[state.range(0)]);
}
BENCHMARK(BM_GrepC)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void run_pick(benchmark::State& state, zelk::Argv argv) {
  folder();
  zelk::turnon(zelk::glob_flags, zelk::DO_PIPE);  // the list goes on; no summaries
  int found = 0;
  for (auto _ : state) {
    zelk::Argv words = argv;
    zelk::MsgList list(zelk::msg_cnt);
    if (zelk::pick(words, list) != 0) std::abort();
    found = list.count();
  }
  zelk::turnoff(zelk::glob_flags, zelk::DO_PIPE);
  state.counters["found"] = found;
}

void BM_PickBody(benchmark::State& state) {
  run_pick(state, {"pick", kBodyWords[state.range(0)]});
  state.SetLabel(kBodyWords[state.range(0)]);
}
BENCHMARK(BM_PickBody)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_PickSubject(benchmark::State& state) { run_pick(state, {"pick", "-s", "about modem"}); }
BENCHMARK(BM_PickSubject)->Unit(benchmark::kMillisecond);

void BM_PickFrom(benchmark::State& state) { run_pick(state, {"pick", "-f", "User 12 "}); }
BENCHMARK(BM_PickFrom)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

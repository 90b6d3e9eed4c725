// sort -d and sort -s on folders of 10,000 and 100,000 messages (and 1,000,000 when
// SORT_BENCH_MILLION is set), next to copying the same folder file: the ratio to the
// copy, and how the time grows with the number of messages. Folders are generated once
// per size in a temporary directory and loaded read-only; every run sorts the loaded
// table afresh.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/session.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/folders/msg_access.h"
#include "mailshell/reading/sort.h"
#include "platform/fs.h"

namespace {

// One generated folder on disk with the table it loads into. The object owns its temporary
// directory, but the open folder lives in zelk's globals, so one Folder at a time is open and
// cur_folder tells which.
struct Folder {
  std::string dir, path, cp_target;
  int64_t size = 0;
  int count;
  zelk::MsgTable loaded;

  explicit Folder(int messages) : count(messages) {
    char tmpl[] = "/tmp/sort_bench.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    path = dir + "/folder";
    cp_target = dir + "/cp";
    // The fixed seed makes repeated runs generate the same folder, so their times can be compared.
    std::mt19937 rng(1);
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string text;
    for (int i = 0; i < messages; ++i) {
      // Days stop at 28 so that each exists in every month; years run from 1980 to 2059.
      std::string date = std::to_string(1 + rng() % 28) + " " + months[rng() % 12] + " " +
                         std::to_string(1980 + rng() % 80) + " 10:00:00 +0000";
      text += "From user" + std::to_string(i % 97) + "@host.example.org Tue Jan  1 10:00:00 1991\n";
      text += "From: User <user" + std::to_string(rng() % 1000) + "@host.example.org>\n";
      // Messages 0, 3, 6 and so on get "Re: ", and with 5000 topics subjects repeat: 100,000
      // messages give about 20 per topic.
      text += "Subject: " + std::string(i % 3 ? "" : "Re: ") + "topic " + std::to_string(rng() % 5000) + "\n";
      text += "Date: Tue, " + date + "\n\n";
      int lines = 5 + static_cast<int>(rng() % 200);
      for (int l = 0; l < lines; ++l) text += std::string(20 + rng() % 60, static_cast<char>('a' + l % 26)) + "\n";
    }
    size = static_cast<int64_t>(text.size());
    if (!platform::write_file(path, text, nullptr)) std::abort();
    zelk::tempfile = dir + "/copy";
  }
  ~Folder() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }

  // Loads this folder as the open one, once; later calls only put the loaded order back.
  void open() {
    if (zelk::cur_folder != path) {
      if (zelk::tempfp) std::fclose(zelk::tempfp);
      zelk::tempfp = nullptr;
      zelk::clear_msg_table();
      zelk::glob_flags = zelk::READ_ONLY;
      zelk::cur_folder = path;
      // Raised for large folders only: 1,000,000 messages ask for 1,000,001 entries, while a
      // larger default stays.
      zelk::msg_table_limit = std::max(zelk::kDefaultMsgTableLimit, count + 1);
      if (zelk::load_folder(path, zelk::MODE_LOAD, nullptr) != 1) std::abort();
      if (zelk::tempfp) std::fclose(zelk::tempfp);
      zelk::tempfp = zelk::open_message_stream(path);
      zelk::note_table_changed();
      // Kept before a sort reorders the table, so that later calls can restore this order without
      // reading the file again.
      loaded = zelk::msg;
    } else {
      zelk::msg = loaded;
    }
  }
};

// try_emplace builds the Folder inside the map, since destroying a temporary copy would remove the
// directory. The static map keeps it until the program ends, because the library may call a
// benchmark function several times.
Folder& folder(int messages) {
  static std::map<int, Folder> folders;
  auto it = folders.find(messages);
  if (it == folders.end()) it = folders.try_emplace(messages, messages).first;
  return it->second;
}

void BM_Copy(benchmark::State& state) {
  Folder& f = folder(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string err;
    int in = platform::open_fd(f.path, O_RDONLY, &err);
    int out = platform::open_fd(f.cp_target, O_WRONLY | O_CREAT | O_TRUNC, &err);
    platform::copy_file_part(in, 0, out, 0, f.size, &err);
    platform::close_fd(in);
    platform::close_fd(out);
  }
  state.SetBytesProcessed(state.iterations() * f.size);
}

void run_sort(benchmark::State& state, const char* key) {
  Folder& f = folder(static_cast<int>(state.range(0)));
  // Does the slow load, if one is needed, before timing starts; the call in the loop then only
  // copies the table back.
  f.open();
  for (auto _ : state) {
    // The previous iteration left the table sorted, so it is restored here with the clock stopped.
    state.PauseTiming();
    f.open();
    state.ResumeTiming();
    zelk::Argv argv = {"sort", key};
    zelk::MsgList none;
    if (zelk::sort(argv, none) != 0) std::abort();
  }
  // Gives the N against which Complexity fits the N log N curve.
  state.SetComplexityN(state.range(0));
  state.counters["messages"] = zelk::msg_cnt;
}

void BM_SortDate(benchmark::State& state) { run_sort(state, "-d"); }
void BM_SortSubject(benchmark::State& state) { run_sort(state, "-s"); }

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000);
  // Setting the variable is enough; its value is not looked at.
  if (std::getenv("SORT_BENCH_MILLION")) b->Arg(1000000);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Copy)->Apply(sizes);
BENCHMARK(BM_SortDate)->Apply(sizes)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_SortSubject)->Apply(sizes)->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();

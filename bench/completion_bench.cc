// Completion and file-name expansion in a directory of 100,000 files (COMPLETION_BENCH_FILES
// to change it), next to `ls` of the same directory, which reads and sorts the same names.
// After the runs each case is printed as its ratio to ls; the target is at most 2.
//
//   build-bench/completion_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "mailshell/base/variables.h"
#include "mailshell/folders/file_completion.h"
#include "mailshell/folders/file_patterns.h"
#include "mailshell/terminal/line_input.h"
#include "platform/fs.h"

namespace {

struct Directory {
  std::string root, dir;
  int files = 100000;

  Directory() {
    if (const char* n = std::getenv("COMPLETION_BENCH_FILES")) files = std::atoi(n);
    char tmpl[] = "/tmp/completion_bench.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    root = tmpl;
    dir = root + "/d";
    std::string err;
    if (!platform::make_directory(dir, &err)) std::abort();
    char name[64];
    for (int i = 0; i < files; ++i) {
      // Names of differing lengths and a common stem, as a mail directory has them.
      std::snprintf(name, sizeof name, "/%s.%d%s", i % 3 ? "note" : "letter", i, i % 7 ? "" : ".old");
      int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0) std::abort();
      ::close(fd);
    }
  }
  ~Directory() { std::system(("rm -rf '" + root + "'").c_str()); }
};

Directory& directory() {
  static Directory d;
  return d;
}

void BM_Ls(benchmark::State& state) {
  const std::string cmd = "ls '" + directory().dir + "' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ls failed");
}

void expand(benchmark::State& state, const std::string& pattern) {
  std::vector<std::string> names;
  for (auto _ : state) {
    int n = zelk::expand_file_pattern(pattern, &names, nullptr);
    benchmark::DoNotOptimize(n);
  }
  state.counters["names"] = static_cast<double>(names.size());
}
void BM_ExpandAll(benchmark::State& state) { expand(state, directory().dir + "/*"); }
void BM_ExpandSome(benchmark::State& state) { expand(state, directory().dir + "/letter.{1,2}*"); }

// One complete or list character on "echo <dir>/<typed>"; the output goes to /dev/null.
void complete(benchmark::State& state, const std::string& typed, bool list) {
  zelk::set_variable("fignore", ".old");
  const std::string line0 = "echo " + directory().dir + "/" + typed;
  std::fflush(stdout);
  int saved = ::dup(1);
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  for (auto _ : state) {
    std::string line = line0;
    size_t count = line.size();
    zelk::complete_word(&line, &count, list);
    zelk::discard_macro_input();
  }
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(null);
}
void BM_CompleteStem(benchmark::State& state) { complete(state, "l", false); }
void BM_CompleteOne(benchmark::State& state) { complete(state, "note.99998", false); }
void BM_ListSome(benchmark::State& state) { complete(state, "letter.1", true); }

BENCHMARK(BM_Ls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExpandAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExpandSome)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompleteStem)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompleteOne)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListSome)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, keeping each case's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  directory();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ls = reporter.times.find("BM_Ls/real_time");
  if (ls == reporter.times.end() || ls->second <= 0) return 0;
  std::printf("\nratio to ls of the same %d files (target at most 2):\n", directory().files);
  for (const auto& [name, t] : reporter.times)
    if (name != ls->first) std::printf("  %-28s %.2f\n", name.c_str(), t / ls->second);
  benchmark::Shutdown();
  return 0;
}

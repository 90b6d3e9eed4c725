// The regular-expression engine: compiling pick's kind of patterns, and counting the
// matching lines of a mail-like text, side by side with `grep -E -c` on the same lines
// and patterns (wall time, its start included; its count goes to a file, since grep
// told that its output is /dev/null stops at the first match) and with Python's `re`
// (compile and search of every line, timed inside the interpreter).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mailshell/reading/regexp.h"
#include "platform/fs.h"

namespace {

const std::vector<std::string> kPatterns = {
    "invoice",                     // literal: the first-character hint
    ".*invoice",                   // leading repetition: the required-text search
    "^From: .*alice",              // anchored
    "[0-9]+ (Jan|Feb|Mar) ",       // no hint: every start position
    "(re|fwd): .*(modem|line)$",   // choices and groups
};

struct Fixture {
  std::vector<std::string> lines;
  std::string file;
};

const Fixture& fixture() {
  static Fixture f = [] {
    Fixture fx;
    const char* words[] = {"the", "modem", "answered", "at", "2400", "baud", "and", "then",
                           "hung", "up", "invoices", "line", "noise", "Jan", "alice"};
    unsigned seed = 12345;
    std::string text;
    for (int i = 0; i < 50000; ++i) {
      std::string line;
      if (i % 40 == 0) line = "From: Alice <alice@wonder.land>";
      else if (i % 40 == 1) line = "Subject: re: your invoice 12 Feb ";
      else {
        int n = 4 + static_cast<int>(seed % 10);
        for (int w = 0; w < n; ++w) {
          seed = seed * 1103515245u + 12345u;
          if (w) line += ' ';
          line += words[(seed >> 16) % 15];
        }
      }
      fx.lines.push_back(line);
      text += line + "\n";
    }
    char tmpl[] = "/tmp/regexp_bench.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    close(fd);
    fx.file = tmpl;
    if (!platform::write_file(fx.file, text, nullptr)) std::abort();
    return fx;
  }();
  return f;
}

void BM_Compile(benchmark::State& state) {
  const std::string& p = kPatterns[static_cast<size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(zelk::regexp_compile(p.c_str(), nullptr));
}
BENCHMARK(BM_Compile)->DenseRange(0, 4);

void BM_MatchLines(benchmark::State& state) {
  const std::string& p = kPatterns[static_cast<size_t>(state.range(0))];
  std::unique_ptr<zelk::Regexp> re = zelk::regexp_compile(p.c_str(), nullptr);
  const Fixture& f = fixture();
  for (auto _ : state) {
    int count = 0;
    for (const std::string& line : f.lines) count += zelk::regexp_match(re.get(), line, nullptr);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.lines.size()));
  state.SetLabel(p);
}
BENCHMARK(BM_MatchLines)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_GrepE(benchmark::State& state) {
  const std::string& p = kPatterns[static_cast<size_t>(state.range(0))];
  const Fixture& f = fixture();
  std::string cmd = "LC_ALL=C grep -E -c '" + p + "' '" + f.file + "' >'" + f.file + ".count'";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.lines.size()));
  state.SetLabel(p);
}
BENCHMARK(BM_GrepE)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PythonRe(benchmark::State& state) {
  const std::string& p = kPatterns[static_cast<size_t>(state.range(0))];
  const Fixture& f = fixture();
  std::string cmd =
      "python3 -c 'import re, sys, time\n"
      "lines = open(sys.argv[2], \"rb\").read().split(b\"\\n\")[:-1]\n"
      "t = time.perf_counter(); r = re.compile(sys.argv[1].encode())\n"
      "n = sum(1 for l in lines if r.search(l)); print(time.perf_counter() - t)' '" + p + "' '" + f.file + "'";
  for (auto _ : state) {
    std::FILE* out = popen(cmd.c_str(), "r");
    double seconds = -1;
    if (!out || std::fscanf(out, "%lf", &seconds) != 1) state.SkipWithError("no python3");
    if (out) pclose(out);
    state.SetIterationTime(seconds > 0 ? seconds : 0);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.lines.size()));
  state.SetLabel(p);
}
BENCHMARK(BM_PythonRe)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  fixture();  // generated before any timing starts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(fixture().file.c_str());
  std::remove((fixture().file + ".count").c_str());
  return 0;
}

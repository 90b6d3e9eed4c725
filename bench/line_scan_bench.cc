// The loader's line scanner alone: a folder's text taken piece by piece, and with the
// runs of plain body lines that the loader takes whole, next to the separator test on
// the lines that need one. The text is generated once in a temporary directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdlib>
#include <random>
#include <string>

#include "mailshell/folders/line_scan.h"
#include "platform/fs.h"
#include "platform/unique.h"

namespace {

// The text is the same on every run, as the seed is fixed, and all scans read this one file. main
// removes the directory, not a destructor.
struct Fixture {
  std::string dir, path;
  int64_t size = 0;

  Fixture() {
    char tmpl[] = "/tmp/line_scan_bench.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    path = dir + "/folder";
    std::mt19937 rng(1);
    std::string text;
    for (int i = 0; i < 20000; ++i) {
      text += "From user@host.example.org Tue Jan  1 10:00:00 1991\n";
      text += "From: User <user@host.example.org>\nSubject: message " + std::to_string(i) + "\n\n";
      int lines = 5 + static_cast<int>(rng() % 200);
      for (int l = 0; l < lines; ++l) {
        if (l % 50 == 7) text += "From the body, not a separator\n";
        if (l % 97 == 3) text += std::string(900, 'L') + "\n";
        text += std::string(20 + rng() % 60, static_cast<char>('a' + l % 26)) + "\n";
      }
    }
    size = static_cast<int64_t>(text.size());
    if (!platform::write_file(path, text, nullptr)) std::abort();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Reads the whole file through a new reader. With runs set, body_run is asked after every piece
// for the plain lines that follow, and next() goes on behind them; that way fewer lines come
// through the loop one by one.
void scan(bool runs) {
  platform::UniqueFd fd(platform::open_fd(fixture().path, O_RDONLY, nullptr));
  // Declared after the descriptor it reads from, so it is destroyed before the descriptor is.
  zelk::LineReader in(fd.get());
  const char* line;
  size_t len;
  int64_t count = 0;
  while (in.next(zelk::kLinePiece, &line, &len)) {
    ++count;
    if (runs) {
      const char* run;
      size_t run_len;
      int lines;
      in.body_run(&run, &run_len, &lines);
      count += lines;
    }
  }
  // Using the count keeps the compiler from dropping the work of the loop.
  benchmark::DoNotOptimize(count);
}

void BM_PiecesOneByOne(benchmark::State& state) {
  for (auto _ : state) scan(false);
  state.SetBytesProcessed(state.iterations() * fixture().size);
}
BENCHMARK(BM_PiecesOneByOne)->Unit(benchmark::kMillisecond);

void BM_PiecesAndBodyRuns(benchmark::State& state) {
  for (auto _ : state) scan(true);
  state.SetBytesProcessed(state.iterations() * fixture().size);
}
BENCHMARK(BM_PiecesAndBodyRuns)->Unit(benchmark::kMillisecond);

void BM_SeparatorTest(benchmark::State& state) {
  // Two separators with different date forms, one From line without a date and one line that does
  // not start with From at all, each with its newline as the loader sees it.
  const std::string lines[] = {"From user@host.example.org Tue Jan  1 10:00:00 1991\n",
                               "From bob Fri, 5 Jul 2019 08:15:00 +0200\n", "From the body, not a separator\n",
                               "Subject: message 1\n"};
  std::string date;
  for (auto _ : state)
    for (const std::string& l : lines) benchmark::DoNotOptimize(zelk::is_msg_separator(l.data(), l.size(), &date));
  // The 4 is the number of lines in the array above and has to change with it.
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_SeparatorTest);

}  // namespace

int main(int argc, char** argv) {
  fixture();  // generated before any timing starts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The directory is needed until the last case is done. A failed removal makes the exit status 1.
  std::string cmd = "rm -rf '" + fixture().dir + "'";
  return std::system(cmd.c_str()) == 0 ? 0 : 1;
}

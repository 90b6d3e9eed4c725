// What local delivery costs per letter as letters grow (header pass, From quoting, the
// locked append), and the spool-name mapping every transfer step performs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/env.h"
#include "sitecfg/log.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"
#include "transfer/delivery.h"

namespace {

// Makes a complete site in a new temporary directory. The settings file has to be closed and
// VESKSYSRC set before load_site_config runs, since the loader finds the file through that
// variable. The caller gets the root and must remove it.
std::string make_site() {
  char tmpl[] = "/tmp/delivery-bench-XXXXXX";
  std::string root = mkdtemp(tmpl);
  std::string sys = root + "/sys.rc";
  FILE* f = fopen(sys.c_str(), "w");
  fprintf(f,
          "mailbox=b\nname=B\nhome=%s\nmaildir=%s/mail\nnewsdir=%s/news\nconfdir=%s\nspooldir=%s/spool\n"
          "pubdir=%s\ntempdir=%s\ndomain=d\nnodename=here\nmailserv=relay\ntzoffset=0\n",
          root.c_str(), root.c_str(), root.c_str(), root.c_str(), root.c_str(), root.c_str(), root.c_str());
  fclose(f);
  platform::set_env("VESKSYSRC", sys);
  sitecfg::load_site_config();
  sitecfg::run_sequence = 1;
  sitecfg::make_directory_path(root + "/mail");
  // Alice's mailbox is there, empty, before the first letter, so creating it is no part of the
  // timing.
  fclose(fopen((root + "/mail/alice").c_str(), "w"));
  return root;
}

void BM_DeliverLocal(benchmark::State& state) {
  static FILE* sink = fopen("/dev/null", "w");
  sitecfg::set_log_stream(sink);
  std::string root = make_site();
  std::string letter = "From: x@y\nSubject: bench\n\n";
  // Whole 65-byte lines are added to a 26-byte header until the size is reached. For 4096 that
  // makes 63 lines and 4121 bytes, so the rate below uses letter.size() and not the argument.
  while (letter.size() < static_cast<size_t>(state.range(0)))
    letter += "From the body, a line that needs quoting, and one that does not.\n";
  for (auto _ : state) {
    // mdrop reads its input to the end, so each round opens a new stream over the same letter.
    FILE* in = fmemopen(letter.data(), letter.size(), "r");
    int failed = trask::mdrop({"rmail", "alice"}, in);
    fclose(in);
    if (failed) state.SkipWithError("delivery failed");
    state.PauseTiming();
    // Emptied outside the timing. Otherwise the mailbox would grow by one letter a round, up to 8
    // MiB each time.
    truncate((root + "/mail/alice").c_str(), 0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(letter.size()));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_DeliverLocal)->Arg(4 << 10)->Arg(256 << 10)->Arg(8 << 20);

void BM_SpoolToLocalName(benchmark::State& state) {
  const char* names[] = {"C.abcdefg0042", "D.host0001", "X.abcdefghij0123", "data.tar.gz", "README"};
  for (auto _ : state)
    for (const char* n : names) benchmark::DoNotOptimize(sitecfg::spool_to_local_name(n, false));
}
BENCHMARK(BM_SpoolToLocalName);

}  // namespace

BENCHMARK_MAIN();

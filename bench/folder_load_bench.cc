// The folder loader alone, next to copying the same file: what opening a folder costs
// without the summaries and the exit around it. The folder is generated once (size by
// the environment variable FOLDER_LOAD_MESSAGES, default 20000) in a temporary directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/folders/msg_access.h"
#include "mailshell/base/msg_table.h"
#include "platform/fs.h"

namespace {

// Building the one fixture also sets the globals tempfile and cur_folder that the loader works
// with. There is no destructor: main removes the directory after the last case.
struct Fixture {
  std::string dir, folder, copy, cp_target;
  int64_t size = 0;
  int messages = 0;

  Fixture() {
    const char* n = std::getenv("FOLDER_LOAD_MESSAGES");
    messages = n ? std::atoi(n) : 20000;
    char tmpl[] = "/tmp/folder_load_bench.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    folder = dir + "/folder";
    copy = dir + "/copy";
    cp_target = dir + "/cp";
    // A fixed seed, with the raw generator output reduced by %, gives the same folder on every
    // run, so results can be compared between builds.
    std::mt19937 rng(1);
    std::string text;
    const char* seps[] = {"Tue Jan  1 10:00:00 1991", "Fri, 5 Jul 2019 08:15:00 +0200",
                          "Mon Dec 31 23:59:59 EST 1990"};
    for (int i = 0; i < messages; ++i) {
      text += "From user" + std::to_string(i % 97) + "@host.example.org " + seps[i % 3] + "\n";
      // The remainders mix the header shapes. Message 0 gets the >From line and a Status but no
      // Date; message 1 gets a Date and neither of the others. The separator's date form changes
      // with i % 3.
      if (i % 7 == 0) text += ">From relay Tue Jan  1 09:00:00 1991 remote from gw\n";
      text += "From: User <user@host.example.org>\nTo: a@b.example,\n  c@d.example\n";
      text += "Subject: message " + std::to_string(i) + "\n";
      if (i % 5) text += "Date: Tue, 1 Jan 1991 10:00:00 -0500\n";
      if (i % 3 == 0) text += "Status: RO\n";
      text += "\n";
      // Between 5 and 204 body lines of 20 to 79 characters.
      int lines = 5 + static_cast<int>(rng() % 200);
      for (int l = 0; l < lines; ++l) {
        if (l % 50 == 7) text += "From the body, not a separator\n";
        text += std::string(20 + rng() % 60, static_cast<char>('a' + l % 26)) + "\n";
      }
    }
    size = static_cast<int64_t>(text.size());
    if (!platform::write_file(folder, text, nullptr)) std::abort();
    // Written back to disk first, so that no contender pays for it.
    int fd = platform::open_fd(folder, O_RDONLY, nullptr);
    platform::fsync_fd(fd, nullptr);
    platform::close_fd(fd);
    zelk::tempfile = copy;
    zelk::cur_folder = folder;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Brings the global state back to that of a fresh start before each load: stream closed, table
// empty, flags set anew, working copy empty. All of this is inside the timed loop, so it is part
// of the measured cost.
void load(bool read_only) {
  if (zelk::tempfp) std::fclose(zelk::tempfp);
  // Cleared so that the next call does not close the same stream twice if the load leaves tempfp
  // alone.
  zelk::tempfp = nullptr;
  zelk::clear_msg_table();
  zelk::glob_flags = read_only ? zelk::READ_ONLY : 0;
  platform::write_file(fixture().copy, "", nullptr);
  if (zelk::load_folder(fixture().folder, zelk::MODE_LOAD, nullptr) != 1) std::abort();
}

void BM_Copy(benchmark::State& state) {
  for (auto _ : state) {
    std::string err;
    int in = platform::open_fd(fixture().folder, O_RDONLY, &err);
    // O_TRUNC makes each round write the whole target again. Opening and closing both files is
    // timed too.
    int out = platform::open_fd(fixture().cp_target, O_WRONLY | O_CREAT | O_TRUNC, &err);
    platform::copy_file_part(in, 0, out, 0, fixture().size, &err);
    platform::close_fd(in);
    platform::close_fd(out);
  }
  state.SetBytesProcessed(state.iterations() * fixture().size);
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);

void BM_LoadReadOnly(benchmark::State& state) {
  for (auto _ : state) load(true);
  state.SetBytesProcessed(state.iterations() * fixture().size);
  // Taken from the table that the last load left behind.
  state.counters["messages"] = zelk::msg_cnt;
}
BENCHMARK(BM_LoadReadOnly)->Unit(benchmark::kMillisecond);

void BM_LoadWithWorkingCopy(benchmark::State& state) {
  for (auto _ : state) load(false);
  state.SetBytesProcessed(state.iterations() * fixture().size);
}
BENCHMARK(BM_LoadWithWorkingCopy)->Unit(benchmark::kMillisecond);

void BM_FindHeaderEveryMessage(benchmark::State& state) {
  load(true);
  // load() has emptied the working copy, so the messages are read from the folder itself. The
  // stream stays in tempfp, and the next load() closes it.
  zelk::tempfp = zelk::open_message_stream(fixture().folder);
  for (auto _ : state) {
    for (int i = 0; i < zelk::msg_cnt; ++i) {
      benchmark::DoNotOptimize(zelk::find_header(i, "from"));
      benchmark::DoNotOptimize(zelk::find_header(i, "subject"));
    }
  }
  // An item is one message, that is two header lookups.
  state.SetItemsProcessed(state.iterations() * zelk::msg_cnt);
}
BENCHMARK(BM_FindHeaderEveryMessage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  fixture();  // generated before any timing starts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after the last case, since all of them use the directory. The exit status is 0 only if
  // the removal worked.
  std::string cmd = "rm -rf '" + fixture().dir + "'";
  return std::system(cmd.c_str()) == 0 ? 0 : 1;
}

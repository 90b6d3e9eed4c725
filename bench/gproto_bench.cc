// Throughput and processor time of the g protocol between two endpoints on the line
// simulator, and the processor time of an endpoint waiting on a silent line.
// Needs the test tools (linesim, gpeer) of the same build.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/child.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace {

// Each run makes its own directory. The names a, b and out are waited for or read back later, and
// one left by an earlier run would be taken for the new one.
struct Dir {
  std::string root;
  Dir() {
    char t[] = "/tmp/gproto-bench-XXXXXX";
    root = mkdtemp(t) ? t : "/tmp";
    platform::set_env("TRASK_LOCKDIR", root);
  }
  ~Dir() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string path(const std::string& n) const { return root + "/" + n; }
};

// Times are in seconds. wall covers start-up and close as well; data_wall stays 0 if the sender's
// report could not be read, and the users of this struct then fall back to wall. damaged is
// counted only when ok is true.
struct Run {
  bool ok = false;
  double wall = 0, data_wall = 0, cpu_send = 0, cpu_recv = 0;
  size_t damaged = 0;
};

// On false the state is already marked as skipped, and the caller has to return without entering
// its loop.
bool tools_present(benchmark::State& state) {
  if (platform::file_exists(BUILD_DIR "/linesim") && platform::file_exists(BUILD_DIR "/gpeer")) return true;
  state.SkipWithError("linesim and gpeer are built with the tests (ZELK_TESTS)");
  return false;
}

int start_sim(const Dir& d, const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {BUILD_DIR "/linesim", "--a", d.path("a"), "--b", d.path("b"), "--stats", d.path("stats")};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::string err;
  int pid = platform::spawn_child(argv, d.path("linesim.out"), &err);
  // An endpoint can open its line only once it exists, so this waits for b, in 500 steps of 10 ms,
  // 5 seconds at most. The pid is returned whether or not b has appeared.
  for (int i = 0; i < 500 && !platform::file_exists(d.path("b")); ++i) usleep(10000);
  return pid;
}

void stop(int pid) {
  platform::terminate_child(pid);
  // Waiting after the signal collects the child, so that none is left as a zombie between runs.
  platform::wait_child_usage(pid, nullptr, nullptr, nullptr);
}

// Both endpoints offer `packet` bytes (0: their default, 64). On a pty pair, the
// sender holds the master and the receiver opens the slave: no simulator in between.
Run transfer(size_t bytes, int bps, const std::vector<std::string>& faults, int packet = 0, bool pty_pair = false) {
  Dir d;
  // The fixed seed sends the same bytes in every run. They are binary, so the protocol also meets
  // control characters and bytes with the high bit set.
  std::mt19937 r(42);
  std::string data(bytes, '\0');
  for (char& c : data) c = static_cast<char>(r());
  std::string err;
  platform::write_file(d.path("in"), data, &err);
  std::vector<std::string> extra = faults;
  if (bps) {
    extra.push_back("--bps");
    extra.push_back(std::to_string(bps));
  }
  // -1 means that no simulator runs; the test before stop() relies on it.
  int sim = pty_pair ? -1 : start_sim(d, extra);
  // With bps 0 the simulator gets no --bps and does not throttle, while the endpoints are still
  // told 38400.
  std::string speed = std::to_string(bps ? bps : 38400);
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::string> size;
  if (packet) size = {"--packetsize", std::to_string(packet)};
  std::vector<std::string> recv = {BUILD_DIR "/gpeer", d.path("b"), "recv", d.path("out"), "--speed", speed, "--log", d.path("recv.log")};
  std::vector<std::string> send = {BUILD_DIR "/gpeer", d.path("a"), "send", d.path("in"), "--speed", speed, "--log",
                                   d.path("send.log"), "--report", d.path("send.time")};
  recv.insert(recv.end(), size.begin(), size.end());
  send.insert(send.end(), size.begin(), size.end());
  int rp = -1, sp = -1;
  if (pty_pair) {
    // On the pty pair the order matters: the sender has to be up first, because the receiver opens
    // the name a that appears with it. Element 1 of recv is the line, so b is replaced by a there.
    // Through the simulator both lines exist already, and the receiver starts first.
    send.push_back("--pty-master");
    sp = platform::spawn_child(send, "", &err);
    for (int i = 0; i < 500 && !platform::file_exists(d.path("a")); ++i) usleep(10000);
    recv[1] = d.path("a");
    rp = platform::spawn_child(recv, "", &err);
  } else {
    rp = platform::spawn_child(recv, "", &err);
    sp = platform::spawn_child(send, "", &err);
  }
  Run run;
  int ss = -1, rs = -1;
  double u, s;
  platform::wait_child_usage(sp, &ss, &u, &s);
  // User plus system time. u and s are used again for the receiver, so each sum is taken right
  // after its own wait.
  run.cpu_send = u + s;
  platform::wait_child_usage(rp, &rs, &u, &s);
  run.cpu_recv = u + s;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Only now, with both endpoints finished: the simulator carries their line until the close is
  // through.
  if (sim > 0) stop(sim);
  std::string got, times;
  // Throughput counts the data phase; start-up and close are timed by the protocol's own waits.
  if (platform::read_file(d.path("send.time"), &times, &err)) run.data_wall = std::atof(times.c_str());
  // A missing output or one of another length fails the run. Equal length with wrong bytes does
  // not: those are counted in damaged and shown as a counter. The length test also keeps the index
  // below within both strings.
  run.ok = ss == 0 && rs == 0 && platform::read_file(d.path("out"), &got, &err) && got.size() == data.size();
  for (size_t i = 0; run.ok && i < got.size(); ++i) run.damaged += got[i] != data[i];
  return run;
}

void report(benchmark::State& state, size_t bytes, int bps, const Run& run, int packet) {
  // Packets of data needed at the least, without repeats: 128 KiB in packets of 64 is 2048. Time
  // spent on repeats therefore shows up as a higher cost per packet.
  double packets = static_cast<double>(bytes) / (packet ? packet : 64);
  double t = run.data_wall > 0 ? run.data_wall : run.wall;
  state.counters["bytes_per_second"] = bytes / t;
  // 1.0 stands for a tenth of the bit rate in bytes per second: 960 at 9600 bit/s, 3840 at 38400.
  // At that ratio the 32 KiB and the 128 KiB case both take about 34 seconds.
  if (bps) state.counters["line_ratio"] = (bytes / t) / (bps / 10.0);
  state.counters["wall_s_with_startup"] = run.wall;
  state.counters["cpu_s_send"] = run.cpu_send;
  state.counters["cpu_s_recv"] = run.cpu_recv;
  state.counters["cpu_us_per_packet_send"] = run.cpu_send * 1e6 / packets;
  state.counters["cpu_us_per_packet_recv"] = run.cpu_recv * 1e6 / packets;
  state.counters["damaged_bytes"] = static_cast<double>(run.damaged);
}

void BM_Transfer(benchmark::State& state, size_t bytes, int bps, std::vector<std::string> faults, int packet = 0,
                 bool pty_pair = false) {
  if (!tools_present(state)) return;
  for (auto _ : state) {
    Run run = transfer(bytes, bps, faults, packet, pty_pair);
    if (!run.ok) {
      state.SkipWithError("transfer failed");
      return;
    }
    // The time is handed over by hand, so that starting the processes and making the data stay out
    // of it. It counts only for cases registered with UseManualTime.
    state.SetIterationTime(run.data_wall > 0 ? run.data_wall : run.wall);
    report(state, bytes, bps, run, packet);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// A connected receiver whose sender has gone quiet: ggetpkt waits on the line.
void BM_SilentLineWait(benchmark::State& state) {
  if (!tools_present(state)) return;
  for (auto _ : state) {
    Dir d;
    std::string err;
    platform::write_file(d.path("in"), "x", &err);
    int sim = start_sim(d, {});
    int rp = platform::spawn_child({BUILD_DIR "/gpeer", d.path("b"), "recv", d.path("out")}, "/dev/null", &err);
    int sp = platform::spawn_child({BUILD_DIR "/gpeer", d.path("a"), "send", d.path("in"), "--stall", "30"}, "/dev/null", &err);
    auto t0 = std::chrono::steady_clock::now();
    sleep(5);
    // The processor time of a child is known once it has ended and been waited for, so the
    // receiver is stopped before its usage is read. The figure covers its whole life, start-up
    // included.
    platform::terminate_child(rp);
    double u = 0, s = 0;
    platform::wait_child_usage(rp, nullptr, &u, &s);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    platform::terminate_child(sp);
    platform::wait_child_usage(sp, nullptr, nullptr, nullptr);
    stop(sim);
    state.SetIterationTime(wall);
    state.counters["cpu_s_waiting"] = u + s;
    // Share of one processor: 0.05 s used in 5 s of waiting gives 0.01.
    state.counters["cpu_fraction"] = (u + s) / wall;
  }
}

// A single iteration, since one transfer can take a minute or more; the library would otherwise
// choose the number of rounds itself. The empty list adds no simulator options.
BENCHMARK_CAPTURE(BM_Transfer, unthrottled_1MiB, 1 << 20, 0, {})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Transfer, bps38400_128KiB, 128 << 10, 38400, {})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Transfer, bps9600_32KiB, 32 << 10, 9600, {})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Transfer, bit_errors_1e4_1MiB, 1 << 20, 0, {"--flip", "1e-4", "--seed", "11"})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// A long-distance line: 100 ms each way at 38400 bit/s, window 7, in both packet sizes.
BENCHMARK_CAPTURE(BM_Transfer, bps38400_delay100ms_64_256KiB, 256 << 10, 38400, {"--delay", "100"}, 64)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// Seven packets of 64 hold 448 bytes, but in the 200 ms of a round trip the line can carry 768, so
// the small packets leave it idle for part of the time. Seven of 1024 hold 7168, enough to keep it
// busy.
BENCHMARK_CAPTURE(BM_Transfer, bps38400_delay100ms_1024_256KiB, 256 << 10, 38400, {"--delay", "100"}, 1024)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Transfer, unthrottled_1024_32MiB, 32 << 20, 0, {}, 1024)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// The same over one pty pair: what the endpoints reach without the simulator's relay
// and its second pty, each a kernel hand-off more per direction.
BENCHMARK_CAPTURE(BM_Transfer, pty_pair_1024_32MiB, 32 << 20, 0, {}, 1024, true)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// This case sets its own time as well, so it needs UseManualTime too.
BENCHMARK(BM_SilentLineWait)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// linesim: a simulated serial line between two pseudo-terminals, reachable through two
// symbolic links, until SIGTERM or SIGINT. Statistics go to --stats (or standard error).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/linesim.h"

namespace {

// Ends the process with status 2 and never returns, so the callers below need no error path after
// it.
void usage() {
  std::fprintf(stderr,
               "usage: linesim --a LINK --b LINK [--bps N] [--delay MS] [--flip RATE] [--drop RATE] [--dup RATE]\n"
               "               [--garbage RATE] [--seed N] [--record FILE] [--stats FILE]\n"
               "               [--modem] [--modem-silent] [--connect TEXT]\n");
  std::exit(2);
}

}  // namespace

// Statuses: 0 after a signal ended the run, 1 when the line or its links could not be set up, 2
// for bad arguments.
int main(int argc, char** argv) {
  testing_support::LineSimOptions o;
  std::string link_a, link_b, stats_path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the value after an option by moving the loop's own i forward, so the loop does not see
    // that value as an option. With "--bps" as the last argument, i + 1 equals argc and usage()
    // ends the run.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--a") link_a = next();
    else if (a == "--b") link_b = next();
    else if (a == "--bps") o.bps = std::atoi(next().c_str());
    else if (a == "--delay") o.delay_ms = std::atoi(next().c_str());
    else if (a == "--flip") o.flip = std::atof(next().c_str());
    else if (a == "--drop") o.drop = std::atof(next().c_str());
    else if (a == "--dup") o.dup = std::atof(next().c_str());
    else if (a == "--garbage") o.garbage = std::atof(next().c_str());
    else if (a == "--seed") o.seed = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--record") o.record = next();
    else if (a == "--stats") stats_path = next();
    else if (a == "--modem") o.modem = true;
    else if (a == "--modem-silent") o.modem = o.modem_silent = true;
    else if (a == "--connect") o.connect = next();
    else usage();
  }
  if (link_a.empty() || link_b.empty()) usage();

  // Blocked signals stay pending until sigwait below takes them. One that arrives during the setup
  // is therefore not lost, and does not kill the process before the links are removed.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, nullptr);  // before the relay thread starts, so it inherits it

  testing_support::LineSim sim(o);
  std::string err;
  if (!sim.start(&err)) {
    std::fprintf(stderr, "linesim: %s\n", err.c_str());
    return 1;
  }
  ::unlink(link_a.c_str());
  ::unlink(link_b.c_str());
  if (::symlink(sim.a_path().c_str(), link_a.c_str()) != 0 || ::symlink(sim.b_path().c_str(), link_b.c_str()) != 0) {
    std::fprintf(stderr, "linesim: cannot link %s, %s: %s\n", link_a.c_str(), link_b.c_str(), std::strerror(errno));
    return 1;
  }
  // Printed once both links exist, so whoever waits for this line can open them. The flush matters
  // on a pipe, where the text would otherwise sit in the buffer during sigwait.
  std::printf("ready %s %s\n", sim.a_path().c_str(), sim.b_path().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&set, &sig);
  sim.stop();
  ::unlink(link_a.c_str());
  ::unlink(link_b.c_str());

  testing_support::LineSimStats s = sim.stats();
  FILE* out = stats_path.empty() ? stderr : std::fopen(stats_path.c_str(), "w");
  // A statistics file that cannot be opened does not lose the numbers: they go to standard error.
  if (!out) out = stderr;
  // Index 0 counts the direction a to b, index 1 the way back.
  for (int d = 0; d < 2; ++d)
    std::fprintf(out, "%s bytes=%llu flipped=%llu dropped=%llu duplicated=%llu garbage=%llu\n", d ? "b->a" : "a->b",
                 static_cast<unsigned long long>(s.bytes[d]), static_cast<unsigned long long>(s.flipped[d]),
                 static_cast<unsigned long long>(s.dropped[d]), static_cast<unsigned long long>(s.duplicated[d]),
                 static_cast<unsigned long long>(s.garbage[d]));
  // --modem-silent sets o.modem too, so this line appears for both modem options.
  if (o.modem) std::fprintf(out, "connected=%d\n", s.connected ? 1 : 0);
  if (out != stderr) std::fclose(out);
  return 0;
}

/*
 * Relays bytes between two pseudo-terminals on one thread, with optional pacing, damage and a
 * modem on side A. start() opens the terminals and launches the thread; its loop reads each
 * master, lets take() queue the bytes for the other side, and has deliver() write out what is due.
 * Direction 0 runs from A to B and direction 1 back, so direction d is read from master[d] and
 * written to master[1 - d]. After start() only the relay thread touches the queues, while stats()
 * copies the counters under the mutex.
 */
#include "tests/support/linesim.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "platform/serial.h"

namespace testing_support {
namespace {

int64_t now_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

constexpr size_t kBacklog = 16384;

struct Timed {
  int64_t due;
  unsigned char byte;
};

}  // namespace

struct LineSim::Impl {
  LineSimOptions o;
  int master[2] = {-1, -1};
  int slave[2] = {-1, -1};  // held open so the masters never see a hang-up
  std::string path[2];
  int wake[2] = {-1, -1};
  std::thread relay;
  std::atomic<bool> running{false};
  mutable std::mutex mu;
  LineSimStats st;
  std::deque<Timed> q[2];
  std::string fast[2];  // bytes of an untimed, faultless line, after those in q
  int64_t last_due[2] = {0, 0};
  std::mt19937_64 rng;
  std::uniform_real_distribution<double> uni{0.0, 1.0};
  int record_fd = -1;
  std::string modem_line;
  std::string plus_run;
  bool connected = false;

  // Ten bits per byte, in microseconds: 9600 bps gives 10000000 / 9600 = 1041. A rate of 0 means
  // no pacing.
  int64_t byte_us() const { return o.bps > 0 ? 10000000LL / o.bps : 0; }

  void enqueue(int d, unsigned char b, int64_t t) {
    // Like a UART nobody reads, a line whose far end stopped reading loses what overflows.
    if (q[d].size() >= kBacklog) {
      st.overruns[d]++;
      return;
    }
    // A byte starts once the one before it is through: three arriving together at time 0 at 9600
    // bps are sent at 1041, 2082 and 3123. The delay is added only to the due time, so it shifts
    // delivery without slowing the line.
    int64_t sent = std::max(t, last_due[d]) + byte_us();
    last_due[d] = sent;
    q[d].push_back({sent + o.delay_ms * 1000LL, b});
  }

  void modem_reply(const std::string& text, int64_t t) {
    if (o.modem_silent) return;
    // Direction 1 leads to side A, so the answer reaches the caller paced like any other traffic.
    for (char c : "\r\n" + text + "\r\n") enqueue(1, static_cast<unsigned char>(c), t);
  }

  void modem_command(const std::string& line, int64_t t) {
    std::string up;
    for (char c : line) up.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    // Anything before the first "AT" is ignored, and a line without it gets no answer.
    size_t at = up.find("AT");
    if (at == std::string::npos) return;
    {
      std::lock_guard<std::mutex> l(mu);
      st.modem_commands += up.substr(at) + "\n";
    }
    std::string cmd = up.substr(at + 2);
    bool dial = false;
    // A D right after "&" is a setting, not a dial: "AT&D2" just gets OK, while "ATDT123" dials.
    for (size_t i = 0; i < cmd.size(); ++i)
      if (cmd[i] == 'D' && (i == 0 || cmd[i - 1] != '&')) dial = true;
    if (!dial) {
      modem_reply("OK", t);
      return;
    }
    modem_reply(o.connect, t);
    // Only an answer that begins with CONNECT opens the line; after "NO CARRIER" the modem goes on
    // taking commands.
    if (o.connect.rfind("CONNECT", 0) == 0 && !o.modem_silent) {
      connected = true;
      std::lock_guard<std::mutex> l(mu);
      st.connected = true;
    }
  }

  // Bytes side A sends while it talks to the modem.
  void to_modem(unsigned char b, int64_t t) {
    // Dropping the top bit lets commands sent with a parity bit be read as ASCII.
    char c = static_cast<char>(b & 0x7F);
    if (c == '+') {
      plus_run.push_back(c);
      // Three plus signs in a row get OK, without any check of the pauses around them. They never
      // enter the command line.
      if (plus_run.size() == 3) {
        modem_reply("OK", t);
        plus_run.clear();
      }
      return;
    }
    plus_run.clear();
    if (c == '\r' || c == '\n') {
      if (!modem_line.empty()) modem_command(modem_line, t);
      modem_line.clear();
    } else if (modem_line.size() < 256) {
      modem_line.push_back(c);
    }
  }

  void record(int d, const unsigned char* p, ssize_t n) {
    if (record_fd < 0) return;
    std::string r;
    for (ssize_t i = 0; i < n; ++i) {
      r.push_back(static_cast<char>(d + 1));
      r.push_back(static_cast<char>(p[i]));
    }
    if (::write(record_fd, r.data(), r.size()) < 0) {
    }
  }

  void take(int d, const unsigned char* p, ssize_t n, int64_t t) {
    record(d, p, n);
    bool faults = o.flip > 0 || o.drop > 0 || o.dup > 0 || o.garbage > 0;
    std::lock_guard<std::mutex> l(mu);
    st.bytes[d] += static_cast<uint64_t>(n);
    if (!faults && byte_us() == 0 && o.delay_ms == 0 && !(o.modem && !connected)) {
      // Nothing to time or damage: passed on in bulk, so the relay is no bottleneck.
      size_t room = kBacklog > fast[d].size() ? kBacklog - fast[d].size() : 0;
      size_t keep = std::min(room, static_cast<size_t>(n));
      fast[d].append(reinterpret_cast<const char*>(p), keep);
      st.overruns[d] += static_cast<uint64_t>(n) - keep;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      unsigned char b = p[i];
      if (o.modem && !connected) {
        if (d == 0) {
          // modem_command locks mu itself and std::mutex is not recursive, so it is released for
          // the call and taken again before the guard goes on.
          mu.unlock();
          to_modem(b, t);
          mu.lock();
        }
        continue;  // the called side is not on the line yet
      }
      if (!faults) {
        enqueue(d, b, t);
        continue;
      }
      // A dropped byte makes no further draws, and a fault whose rate is 0 makes none, so the same
      // seed and bytes meet the same damage.
      if (o.drop > 0 && uni(rng) < o.drop) {
        st.dropped[d]++;
        continue;
      }
      if (o.flip > 0 && uni(rng) < o.flip) {
        b ^= static_cast<unsigned char>(1u << (rng() % 8));
        st.flipped[d]++;
      }
      enqueue(d, b, t);
      // The copy repeats the byte as already flipped, and takes its own time on the line.
      if (o.dup > 0 && uni(rng) < o.dup) {
        enqueue(d, b, t);
        st.duplicated[d]++;
      }
      if (o.garbage > 0 && uni(rng) < o.garbage) {
        int k = 1 + static_cast<int>(rng() % 8);
        for (int j = 0; j < k; ++j) enqueue(d, static_cast<unsigned char>(rng()), t);
        st.garbage[d] += static_cast<uint64_t>(k);
      }
    }
  }

  // Writes what is due; false when the far pty is full (try again when it drains).
  bool deliver(int d, int64_t t) {
    // The timed queue must empty first: the modem's CONNECT may still be in it when later bytes go
    // straight to fast.
    if (q[d].empty() && !fast[d].empty()) {
      ssize_t w = ::write(master[1 - d], fast[d].data(), fast[d].size());
      if (w > 0) fast[d].erase(0, static_cast<size_t>(w));
      return fast[d].empty();
    }
    unsigned char out[4096];
    size_t n = 0;
    // Due times never fall along the queue, so the first byte not yet due ends the batch.
    while (n < sizeof out && n < q[d].size() && q[d][n].due <= t) {
      out[n] = q[d][n].byte;
      ++n;
    }
    if (n == 0) return true;
    ssize_t w = ::write(master[1 - d], out, n);
    if (w > 0) q[d].erase(q[d].begin(), q[d].begin() + w);
    return w == static_cast<ssize_t>(n);
  }

  void run() {
    unsigned char buf[8192];
    bool blocked[2] = {false, false};
    while (running) {
      int64_t t = now_us();
      int timeout_ms = 1000;
      for (int d = 0; d < 2; ++d) {
        if (!fast[d].empty() && !blocked[d]) timeout_ms = 0;
        if (!q[d].empty() && !blocked[d]) {
          int64_t wait = q[d].front().due - t;
          // Rounded up to whole milliseconds, so that a wait of 300 microseconds becomes 1 and not
          // 0, which would make the loop spin.
          timeout_ms = std::min<int64_t>(timeout_ms, wait <= 0 ? 0 : (wait + 999) / 1000);
        }
      }
      struct pollfd p[3] = {{master[0], POLLIN, 0}, {master[1], POLLIN, 0}, {wake[0], POLLIN, 0}};
      // A full direction waits for its reader to drain; the other keeps flowing.
      if (blocked[0]) p[1].events |= POLLOUT;
      // Direction 1 writes to master[0], so room there is what unblocks it.
      if (blocked[1]) p[0].events |= POLLOUT;
      ::poll(p, 3, timeout_ms);
      if (p[2].revents) break;
      // Read again because poll may have slept, and bytes must be timed from their arrival.
      t = now_us();
      for (int d = 0; d < 2; ++d) {
        if (p[d].revents & POLLIN) {
          ssize_t n = ::read(master[d], buf, sizeof buf);
          if (n > 0) take(d, buf, n, t);
        }
      }
      for (int d = 0; d < 2; ++d) blocked[d] = !deliver(d, t);
    }
  }
};

LineSim::LineSim(const LineSimOptions& opts) : impl_(new Impl) {
  impl_->o = opts;
  impl_->rng.seed(opts.seed);
}

LineSim::~LineSim() {
  stop();
  for (int d = 0; d < 2; ++d) {
    if (impl_->master[d] >= 0) ::close(impl_->master[d]);
    if (impl_->slave[d] >= 0) ::close(impl_->slave[d]);
  }
  if (impl_->record_fd >= 0) ::close(impl_->record_fd);
}

bool LineSim::start(std::string* err) {
  // After a failure here or below, whatever was opened stays in impl_ for the destructor to close.
  for (int d = 0; d < 2; ++d)
    if (!platform::open_pty(&impl_->master[d], &impl_->path[d], &impl_->slave[d], err)) return false;
  if (!impl_->o.record.empty()) {
    impl_->record_fd = ::open(impl_->o.record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (impl_->record_fd < 0) {
      *err = impl_->o.record + ": cannot create";
      return false;
    }
  }
  if (::pipe2(impl_->wake, O_CLOEXEC) != 0) {
    *err = "pipe";
    return false;
  }
  // Set before the thread starts, since run() would otherwise see false and end at once.
  impl_->running = true;
  impl_->relay = std::thread([this] { impl_->run(); });
  return true;
}

void LineSim::stop() {
  // Makes a second call harmless, as when the destructor follows an explicit stop().
  if (!impl_->running) return;
  impl_->running = false;
  // Wakes a poll that could sleep for up to a second. The pipe is closed only after the join,
  // because the thread polls it until then.
  if (::write(impl_->wake[1], "x", 1) < 0) {
  }
  impl_->relay.join();
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
}

const std::string& LineSim::a_path() const { return impl_->path[0]; }
const std::string& LineSim::b_path() const { return impl_->path[1]; }

LineSimStats LineSim::stats() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->st;
}

}  // namespace testing_support

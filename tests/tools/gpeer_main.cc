// gpeer: one end of a g-protocol connection that sends or receives one file, for tests
// and benchmarks that run two endpoints over a simulated line. The receiver keeps the
// file only when its end-of-file mark arrived; either side exits 1 when the connection
// ended before the transfer was confirmed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/serial.h"
#include "sitecfg/log.h"
#include "sitecfg/site_config.h"
#include "transfer/gproto.h"
#include "transfer/serial.h"
#include "transfer/stream_line.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: gpeer DEVICE send|recv FILE [--speed BPS] [--log FILE] [--debug N] [--stall SECONDS] [--report FILE] [--packetsize BYTES] [--pty-master]\n");
  return 2;
}

// Runs the machine until our own packets are acknowledged, so the peer has them.
void drain() {
  while (trask::gstate.outstanding > 0 && !trask::gstate.closed)
    if (trask::gmachine() != -1) break;
}

int send_file(const std::string& path) {
  std::string data, err;
  if (!platform::read_file(path, &data, &err)) {
    std::fprintf(stderr, "gpeer: %s\n", err.c_str());
    return 1;
  }
  size_t block = static_cast<size_t>(trask::gstate.segment);
  for (size_t off = 0; off < data.size(); off += block) {
    int n = static_cast<int>(std::min(block, data.size() - off));
    if (trask::gsendpkt(data.data() + off, n, 0) != 0) return 1;
  }
  if (trask::gsendpkt("", 0, 0) != 0) return 1;
  char buf[trask::kGMaxRead + 1];
  int len = 0;
  if (trask::ggetpkt(buf, &len) != 0) return 1;
  return std::strcmp(buf, "CY") == 0 ? 0 : 1;
}

int receive_file(const std::string& path) {
  std::string part = path + ".part", err;
  int fd = platform::open_fd(part, O_WRONLY | O_CREAT | O_TRUNC, &err);
  if (fd < 0) {
    std::fprintf(stderr, "gpeer: %s\n", err.c_str());
    return 1;
  }
  // Written as it comes, a piece at a time: a file's worth of memory grown while the
  // packets arrive would slow the very reads being measured.
  constexpr size_t kPiece = 64 << 10;
  std::string data;
  data.reserve(kPiece + trask::kGMaxRead);
  char buf[trask::kGMaxRead + 1];
  int len = 0;
  bool ok = true;
  for (;;) {
    if (trask::ggetpkt(buf, &len) != 0) {
      platform::close_fd(fd);
      platform::remove_file(part, nullptr);
      return 1;
    }
    if (len > 0) data.append(buf, static_cast<size_t>(len));
    if (len == 0 || data.size() >= kPiece) {
      ok = ok && platform::write_all(fd, data.data(), data.size(), &err);
      data.clear();
    }
    if (len == 0) break;
  }
  platform::close_fd(fd);
  if (!ok || !platform::rename_file(part, path, &err)) {
    std::fprintf(stderr, "gpeer: %s\n", err.c_str());
    return 1;
  }
  if (trask::gsendpkt("CY", 0, 1) != 0) return 1;
  drain();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  std::string device = argv[1], mode = argv[2], file = argv[3], speed = "38400";
  FILE* log = nullptr;
  int stall = 0;
  const char* report = nullptr;  // gets the seconds from connection set-up to the end of the transfer  // the sender goes quiet this long once connected (an idle line to watch)
  sitecfg::debuglevel = 0;
  // DEVICE becomes a link to the slave of a new pty pair whose master is this end's line.
  bool pty_master = false;
  for (int i = 4; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--pty-master") {
      pty_master = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    if (a == "--speed") speed = argv[++i];
    else if (a == "--log") log = std::fopen(argv[++i], "w");
    else if (a == "--debug") sitecfg::debuglevel = std::atoi(argv[++i]);
    else if (a == "--stall") stall = std::atoi(argv[++i]);
    else if (a == "--report") report = argv[++i];
    else if (a == "--packetsize") sitecfg::set_site_value("packetsize", argv[++i]);
    else return usage();
  }
  if (log) sitecfg::set_log_stream(log);
  if (mode != "send" && mode != "recv") return usage();
  std::unique_ptr<trask::StreamLine> master;
  int slave_fd = -1;  // held open, so that the master sees no hang-up before the peer opens it
  if (pty_master) {
    int fd = -1;
    std::string slave, err;
    if (!platform::open_pty(&fd, &slave, &slave_fd, &err) || ::symlink(slave.c_str(), device.c_str()) != 0) {
      std::fprintf(stderr, "gpeer: %s: %s\n", device.c_str(), err.empty() ? "cannot link" : err.c_str());
      return 1;
    }
    master = std::make_unique<trask::StreamLine>(fd, fd, -1, slave);
    trask::set_line(master.get());
  } else if (trask::openline(device.c_str(), speed.c_str()) != 0) {
    return 1;
  }
  int rc = 1;
  if (trask::ginitpk() == 0) {
    if (stall > 0 && mode == "send") platform::clock().sleep_ms(stall * 1000LL);
    int64_t t0 = platform::clock().monotonic_ms();
    rc = mode == "send" ? send_file(file) : receive_file(file);
    if (report) {
      std::string err;
      platform::write_file(report, std::to_string((platform::clock().monotonic_ms() - t0) / 1000.0) + "\n", &err);
    }
    trask::gclosepk();
  } else {
    sitecfg::log_message(0, "gpeer: no connection");
  }
  trask::dropline();
  if (pty_master) {
    trask::set_line(nullptr);
    platform::close_fd(slave_fd);
    platform::remove_file(device, nullptr);
  }
  if (log) std::fclose(log);
  return rc;
}

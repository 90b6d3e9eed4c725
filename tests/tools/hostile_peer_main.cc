// hostile_peer: a remote site that follows a script, for whole-program tests of what
// trask does with a peer that logs in properly and then misbehaves. It speaks the real
// line and packet code of trask, so everything it sends is well formed; the script
// decides what and when. One command per line ("#" lines and blank lines are skipped):
//
//   say TEXT            send TEXT as it is            message TEXT   send a framed start-up message
//   expect TEXT         wait up to 20 s for TEXT      ginit          start the g protocol
//   command TEXT        send a command text           reply [PREFIX] read a command text (and check it)
//   data BYTES          send that many data bytes     eof            send the end-of-file packet
//   rr EVERY FOR        only RR packets, one every EVERY seconds, for FOR seconds at most
//   close               end the g protocol            sleep SECONDS
//
// DEVICE "-" is standard input and output (the report then goes to standard error).
// TEXT may hold \r, \n, \0, \x10 and \\. Every command reports one line on standard
// output; "data" and "rr" say whether the remote closed the connection and when. The exit
// status is 0 when the script ran to its end, 1 when an expect or reply check failed or
// the protocol would not start, 2 for a bad command line or script.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "sitecfg/log.h"
#include "sitecfg/site_config.h"
#include "transfer/file_transfer.h"
#include "transfer/gproto.h"
#include "transfer/protocol.h"
#include "transfer/serial.h"
#include "transfer/stream_line.h"

namespace {

// Where the commands report: standard output, or standard error when that is the line.
FILE* report = stdout;

int usage() {
  std::fprintf(stderr, "usage: hostile_peer DEVICE SCRIPT [--speed BPS] [--log FILE] [--debug N] [--packetsize BYTES]\n");
  return 2;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == '0') out += '\0';
    else if (c == 'x' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

double seconds_since(int64_t t0_ms) { return (platform::clock().monotonic_ms() - t0_ms) / 1000.0; }

bool expect(const std::string& want) {
  std::string seen;
  int64_t t0 = platform::clock().monotonic_ms();
  while (seen.find(want) == std::string::npos) {
    if (seconds_since(t0) > 20) return false;
    char c;
    if (trask::sread(&c, 1, 1) >= 1) seen += c;
  }
  return true;
}

// Sends data packets until `bytes` went or the remote ended the connection.
void send_data(long long bytes) {
  // In the segment the remote reads, so a window can be cut off in its middle.
  std::string block(static_cast<size_t>(trask::gstate.segment), 'z');
  long long sent = 0;
  int64_t t0 = platform::clock().monotonic_ms();
  while (sent < bytes) {
    int n = static_cast<int>(std::min<long long>(trask::gstate.segment, bytes - sent));
    if (trask::gsendpkt(block.data(), n, 0) != 0) break;
    sent += n;
  }
  if (trask::gstate.closed)
    std::fprintf(report, "data: closed by the remote after %lld bytes, %.1f s\n", sent, seconds_since(t0));
  else
    std::fprintf(report, "data: sent %lld bytes\n", sent);
}

// Keeps the line busy with acknowledgements of nothing new.
void send_rrs(int every, int limit) {
  int64_t t0 = platform::clock().monotonic_ms();
  double last = -every;
  while (!trask::gstate.closed && seconds_since(t0) < limit) {
    if (seconds_since(t0) - last >= every) {
      trask::gwritepacket(trask::G_RR, trask::gstate.rlast, 0, 0, nullptr);
      last = seconds_since(t0);
    }
    trask::gmachine();
  }
  if (trask::gstate.closed)
    std::fprintf(report, "rr: closed by the remote after %.1f s\n", seconds_since(t0));
  else
    std::fprintf(report, "rr: still open after %d s\n", limit);
}

bool stop(int* status, int code) {
  *status = code;
  return false;
}

// Runs one script line; false when the script is to stop there.
bool run(const std::string& cmd, const std::string& arg, int* status) {
  if (cmd == "say") {
    std::string t = unescape(arg);
    trask::linewrite(t.data(), static_cast<int>(t.size()));
    std::fprintf(report, "said %s\n", arg.c_str());
  } else if (cmd == "message") {
    std::string t = std::string("\0\x10", 2) + unescape(arg) + std::string(1, '\0');
    trask::linewrite(t.data(), static_cast<int>(t.size()));
    std::fprintf(report, "message %s\n", arg.c_str());
  } else if (cmd == "expect") {
    bool ok = expect(unescape(arg));
    std::fprintf(report, "expect %s: %s\n", arg.c_str(), ok ? "seen" : "not seen");
    if (!ok) return stop(status, 1);
  } else if (cmd == "ginit") {
    bool ok = trask::ginitpk() == 0;
    std::fprintf(report, "ginit: %s\n", ok ? "started" : "failed");
    if (!ok) return stop(status, 1);
  } else if (cmd == "command") {
    bool ok = trask::send_command(unescape(arg));
    std::fprintf(report, "command %s: %s\n", arg.c_str(), ok ? "sent" : "connection closed");
  } else if (cmd == "reply") {
    std::string text;
    bool ok = trask::read_command(&text);
    std::fprintf(report, "reply: %s\n", ok ? text.c_str() : "(connection closed)");
    if (!ok || text.compare(0, arg.size(), arg) != 0) return stop(status, 1);
  } else if (cmd == "data") {
    send_data(std::atoll(arg.c_str()));
  } else if (cmd == "eof") {
    std::fprintf(report, "eof: %s\n", trask::gsendpkt("", 0, 0) == 0 ? "sent" : "connection closed");
  } else if (cmd == "rr") {
    int every = 1, limit = 30;
    if (std::sscanf(arg.c_str(), "%d %d", &every, &limit) < 1 || every < 1) return stop(status, 2);
    send_rrs(every, limit);
  } else if (cmd == "close") {
    trask::gclosepk();
    std::fprintf(report, "closed\n");
  } else if (cmd == "sleep") {
    platform::clock().sleep_ms(std::atoll(arg.c_str()) * 1000);
  } else {
    std::fprintf(stderr, "hostile_peer: unknown command \"%s\"\n", cmd.c_str());
    return stop(status, 2);
  }
  std::fflush(report);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string device = argv[1], speed = "38400";
  std::ifstream script(argv[2]);
  if (!script) return usage();
  FILE* log = nullptr;
  sitecfg::debuglevel = 0;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--speed") speed = argv[++i];
    else if (a == "--log") log = std::fopen(argv[++i], "w");
    else if (a == "--debug") sitecfg::debuglevel = std::atoi(argv[++i]);
    else if (a == "--packetsize") sitecfg::set_site_value("packetsize", argv[++i]);
    else return usage();
  }
  // The report on standard output is the script's alone.
  sitecfg::set_log_stream(log ? log : stderr);
  // "-": the line is standard input and output, as for a program on a PIPE line.
  if (device == "-") {
    report = stderr;
    if (trask::open_stdio_line() != 0) return 1;
  } else if (trask::openline(device.c_str(), speed.c_str()) != 0) {
    return 1;
  }
  trask::proto = &trask::gprotocol;
  int status = 0;
  std::string line;
  while (std::getline(script, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t sp = line.find(' ');
    if (!run(line.substr(0, sp), sp == std::string::npos ? "" : line.substr(sp + 1), &status)) break;
  }
  trask::dropline();
  if (log) std::fclose(log);
  return status;
}

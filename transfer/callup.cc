#include "transfer/callup.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/clock.h"
#include "sitecfg/log.h"
#include "sitecfg/logins.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"
#include "transfer/file_transfer.h"
#include "transfer/gproto.h"
#include "transfer/protocol.h"
#include "transfer/serial.h"
#include "transfer/stream_line.h"
#include "transfer/tproto.h"

namespace trask {
namespace {

using sitecfg::log_message;

// Room for a device path as long as Linux allows besides the other fields.
constexpr size_t kSystemsLineMax = 511 + sitecfg::kPathMax;
constexpr size_t kMaxFields = 60;
constexpr size_t kRemoteNameMax = 21;
constexpr size_t kDeviceMax = sitecfg::kPathMax;
constexpr size_t kSpeedMax = 15;
constexpr size_t kProtocolMax = 5;
constexpr size_t kMessageMax = 132;
constexpr size_t kOldNameLength = 7;  // what old peers keep of a system name
constexpr size_t kExpectBuffer = 300;
constexpr int kExpectTimeout = 15;
constexpr const char* kOffered = "g";
// On a line that is reliable end to end the stream protocol goes too, g still first for
// callers that take the first letter they know.
constexpr const char* kOfferedOnStreams = "gt";
constexpr int kLoginTries = 3;         // failed logins before the line is hung up
constexpr int kLoginPauseMs = 2000;    // the wait after the n-th failure is n times this

struct ProtocolRow {
  char letter;
  const Protocol* ops;
};
const ProtocolRow protocol_table[] = {{'g', &gprotocol}, {'t', &tprotocol}};

bool on_stream() { return dynamic_cast<StreamLine*>(current_line()) != nullptr; }
const char* offered() { return on_stream() ? kOfferedOnStreams : kOffered; }

FILE* systems = nullptr;
std::string systems_path;
bool line_open = false;
// The other half of the CR LF or LF CR pair that ended the last unframed read.
char pair_of_line_end = 0;
// The login the caller of the called role gave; its binding decides what it may claim.
std::optional<sitecfg::CallerLogin> caller_login;
LineOpener opener = openline;

std::string masked(const std::vector<std::string>& fields, size_t i) {
  return is_secret_field(fields, i) ? "*****" : fields[i];
}

// A systems line as it may appear in the log: as it stands unless it holds a login
// password, which never appears.
std::string shown_line(const std::string& line, const std::vector<std::string>& fields) {
  bool secret = false;
  for (size_t i = 0; i < fields.size(); ++i) secret = secret || is_secret_field(fields, i);
  if (!secret) return line;
  std::string shown;
  for (size_t i = 0; i < fields.size(); ++i) shown += (i ? " " : "") + masked(fields, i);
  return shown;
}

// Reads one line of at most kSystemsLineMax characters; a longer one is consumed whole
// and reported as too long.
bool read_line(FILE* f, std::string* line, bool* too_long) {
  line->clear();
  *too_long = false;
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line->size() < kSystemsLineMax)
      line->push_back(static_cast<char>(c));
    else
      *too_long = true;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

// Lines that are streams: a TCP host and port, or a program and its arguments.
bool stream_dialer(const std::string& dialer) { return dialer == "TCP" || dialer == "PIPE"; }

// Whether an opener's result (0 on success) gave the call its line.
bool took_line(int rc) {
  if (rc == 0) line_open = true;
  return rc == 0;
}

bool open_stream(const SystemsLine& l) {
  return took_line(l.dialer == "TCP" ? open_tcp_line(l.device, l.speed)
                                     : open_command_line(command_words(l.device, l.speed)));
}

// A wait for one byte of a message. It goes in steps of a second, so that a line that
// hangs up meanwhile ends it: a line that has gone lets every read wait out its time, and
// the wait for a caller is 9999 seconds.
bool read_message_byte(char* c) {
  for (int left = message_timeout;;) {
    int step = std::min(left, 1);
    if (sread(c, 1, step) >= 1) return true;
    left -= step;
    if (left <= 0 || (current_line() && current_line()->hung_up())) return false;
  }
}

bool open_line(const char* device, const char* speed) { return took_line(opener(device, speed)); }

}  // namespace

bool calling_role = true;
std::string system_selector = "all";
std::string remote_name;
int message_timeout = 40;
SystemsLine sysline;

void set_line_opener(LineOpener o) { opener = o ? o : openline; }
bool line_is_open() { return line_open; }

bool is_secret_field(const std::vector<std::string>& fields, size_t i) {
  if (i < 7 || i % 2 == 0 || i >= fields.size()) return false;
  std::string expect = fields[i - 1];
  for (auto& ch : expect) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Password prompts as systems word them: "Password:", "passwd:", "asswd:", "Pass:", "PW:".
  for (const char* prompt : {"word", "asswd", "pass", "pw"})
    if (expect.find(prompt) != std::string::npos) return true;
  return false;
}

bool open_systems_file(const std::string& path) {
  systems_path = path;
  systems = std::fopen(path.c_str(), "r");
  if (!systems) {
    log_message(0, "cannot open systems file \"%s\"", path.c_str());
    return false;
  }
  return true;
}

void close_systems_file() {
  if (systems) std::fclose(systems);
  systems = nullptr;
  systems_path.clear();
}

char read_systems_line() {
  std::string line;
  bool too_long = false;
  for (;;) {
    if (!systems || !read_line(systems, &line, &too_long)) return 'A';
    if (line.empty() || line[0] == '#') continue;
    break;
  }
  std::vector<std::string> fields;
  sitecfg::split_words(line, &fields);
  sysline = SystemsLine{};
  sysline.fields = fields;
  log_message(8, "sysline=\"%s\"", shown_line(line, fields).c_str());
  const char* refusal = nullptr;
  if (too_long)
    refusal = "line too long";
  else if (fields.size() > kMaxFields)
    refusal = "more than 60 fields";
  else if (fields.size() < 6)
    refusal = "fewer than 6 fields";
  else if (fields[0].size() > kRemoteNameMax || fields[2].size() > kDeviceMax ||
           fields[4].size() > (stream_dialer(fields[3]) ? sitecfg::kPathMax : kSpeedMax) ||
           fields[5].size() > kProtocolMax)
    refusal = "field too long";
  if (refusal) {
    log_message(0, "systems line for \"%.21s\" refused: %s", fields.empty() ? "" : fields[0].c_str(), refusal);
    return 'G';
  }
  sysline.name = fields[0];
  sysline.time = fields[1];
  sysline.device = fields[2];
  sysline.dialer = fields[3];
  sysline.speed = fields[4];
  sysline.protocol = fields[5];
  remote_name = sysline.name;
  if (sitecfg::debuglevel >= 4) {
    for (size_t i = 6; i < fields.size(); i += 2) {
      std::string send = i + 1 < fields.size() ? masked(fields, i + 1) : "";
      log_message(6, "expect [%02zu]:\t%s\nsend   [%02zu]:\t%s", i, fields[i].c_str(), i + 1, send.c_str());
    }
  }
  log_message(2, "remote=%s, call-time=%s,", sysline.name.c_str(), sysline.time.c_str());
  log_message(2, "device=%s, speed=%s, protocol=%s", sysline.device.c_str(), sysline.speed.c_str(),
              sysline.protocol.c_str());
  log_message(2, "checktime: %s", sysline.time.c_str());
  bool selected;
  if (system_selector == "all") {
    selected = true;
  } else if (system_selector == "any") {
    selected = scandir(remote_name) == 'S';
    close_work_file();
  } else {
    selected = system_selector.compare(0, 7, remote_name, 0, 7) == 0 &&
               std::min<size_t>(system_selector.size(), 7) == std::min<size_t>(remote_name.size(), 7);
  }
  return selected ? 'S' : 'G';
}

int wait_for_text(const std::string& text, int timeout_s) {
  log_message(1, "wanted %s", text.c_str());
  if (text == "\"\"") return 1;
  std::string buf;
  for (;;) {
    if (buf.find(text) != std::string::npos) return 1;
    char c;
    // Nothing more can come from a line that hung up (a program that ended, a reset).
    bool gone = current_line() && current_line()->hung_up();
    if (sread(&c, 1, gone ? 0 : timeout_s) < 1) return 0;
    c = static_cast<char>(c & 0x7f);
    if (c != 0) buf.push_back(c);
    if (buf.size() >= kExpectBuffer) return buf.find(text) != std::string::npos;
  }
}

void send_script_text(const std::string& text, bool secret) {
  log_message(2, "sending %s", secret ? "*****" : text.c_str());
  if (text.compare(0, 5, "BREAK") == 0) {
    int n = std::atoi(text.c_str() + 5);
    if (n <= 0 || n > 10000) n = 500;
    ssendbrk(text.size() > 5 && text[5] == '0' ? n : -n);
    return;
  }
  if (text == "EOT") {
    linewrite("\x04\r\x04\r", 4);
    return;
  }
  std::string out;
  bool cr = true;
  std::string t = text == "\"\"" ? "" : text;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c != '\\' || i + 1 >= t.size()) {
      out.push_back(c);
      continue;
    }
    char e = t[++i];
    switch (std::tolower(static_cast<unsigned char>(e))) {
      case 'b': out.push_back('\b'); break;
      case 'c': cr = false; break;
      case 'd':
        linewrite(out.data(), static_cast<int>(out.size()));
        out.clear();
        sitecfg::wait_seconds(2);
        break;
      case 'm':
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 's': out.push_back(' '); break;
      case 't': out.push_back('\t'); break;
      case 'z': {
        // The speed runs to the next backslash; that backslash and the character after
        // it are skipped with it.
        size_t end = t.find('\\', i + 1);
        std::string speed = t.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        linewrite(out.data(), static_cast<int>(out.size()));
        out.clear();
        linespeed(speed.c_str());
        i = end == std::string::npos ? t.size() : end + 1;
        break;
      }
      default: out.push_back(e); break;
    }
  }
  if (cr) out.push_back('\r');
  linewrite(out.data(), static_cast<int>(out.size()));
}

namespace {

bool expect_chat(const std::string& field) {
  std::string rest = field;
  for (;;) {
    size_t dash = rest.find('-');
    std::string want = rest.substr(0, dash);
    if (wait_for_text(want, kExpectTimeout)) {
      log_message(2, "got that");
      return true;
    }
    log_message(1, "got ???");
    if (dash == std::string::npos) {
      log_message(0, "LOGIN FAILED");
      return false;
    }
    rest = rest.substr(dash + 1);
    size_t next = rest.find('-');
    std::string send = rest.substr(0, next);
    log_message(0, "sending alternate");
    send_script_text(send);
    // An alternate with no expect after it ends the step, as if the expect was seen.
    if (next == std::string::npos) return true;
    rest = rest.substr(next + 1);
  }
}

}  // namespace

int dial() {
  if (sysline.dialer != "HAYES") {
    log_message(0, "dial: unsupported dialer %s", sysline.dialer.c_str());
    return 0;
  }
  log_message(3, "dial: calling host %s", sysline.name.c_str());
  if (!open_line(sysline.device.c_str(), "2400")) return 0;
  auto attention = [] {
    send_script_text("ATZ");
    if (wait_for_text("OK", 2)) return true;
    send_script_text("\\d+++\\d");
    if (!wait_for_text("OK", 2)) return false;
    send_script_text("ATZ");
    return wait_for_text("OK", 2) == 1;
  };
  log_message(0, "hayes: trying 2400");
  if (!attention()) {
    log_message(0, "hayes: trying 1200");
    linespeed("1200");
    if (!attention()) return 0;
  }
  log_message(0, "hayes: got modem response");
  send_script_text("\\d\\dATX4\\c");
  send_script_text(sysline.speed);
  if (!wait_for_text("CONNECT ", 40)) return 0;
  log_message(3, "hayes: got CONNECT");
  char speed[5] = {0};
  if (sread(speed, 4, 4) >= 4) {
    speed[4] = '\0';
    log_message(3, "hayes: speed select %s", speed);
    linespeed(speed);
  }
  return 1;
}

char callup() {
  log_message(0, "callup: calling host \"%s\"", sysline.name.c_str());
  if (sysline.dialer == "DIR") {
    if (!open_line(sysline.device.c_str(), sysline.speed.c_str())) return 'G';
  } else if (stream_dialer(sysline.dialer)) {
    if (!open_stream(sysline)) return 'G';
  } else if (!dial()) {
    return 'G';
  }
  const auto& f = sysline.fields;
  int count = static_cast<int>(f.size());
  for (size_t i = 6; i < f.size(); i += 2) {
    log_message(2, "expecting %zu of %d \"%s\"", i, count, f[i].c_str());
    if (!expect_chat(f[i])) return 'Y';
    if (i + 1 >= f.size()) break;  // an expect with no send after it sends nothing
    std::string shown = masked(f, i + 1);
    log_message(2, "sending %zu of %d \"%s\"", i + 1, count, shown.c_str());
    sitecfg::wait_seconds(1);
    send_script_text(f[i + 1], shown != f[i + 1]);
  }
  return 'P';
}

void send_message(const std::string& text, bool framed) {
  std::string out;
  if (framed) out += std::string("\0\x10", 2);
  out += text;
  if (framed) out.push_back('\0');
  linewrite(out.data(), static_cast<int>(out.size()));
}

int read_message(std::string* text, bool framed) {
  text->clear();
  char c;
  if (current_line() && current_line()->hung_up()) return -1;
  if (framed) {
    pair_of_line_end = 0;
    do {
      if (!read_message_byte(&c)) return -1;
    } while ((c & 0x7f) != 0x10);
  }
  bool first = true;
  while (text->size() < kMessageMax) {
    if (!read_message_byte(&c)) return -1;
    c = static_cast<char>(c & 0x7f);
    // CR LF and LF CR end one line, not two: the second half is dropped where it arrives.
    bool second_half = first && pair_of_line_end && c == pair_of_line_end;
    first = false;
    pair_of_line_end = 0;
    if (second_half) {
      first = true;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (!framed) pair_of_line_end = c == '\r' ? '\n' : '\r';
      break;
    }
    if (c == '\0') break;
    text->push_back(c);
  }
  return static_cast<int>(text->size());
}

int checkname(const std::string& name, std::string* system) {
  // The called role never opened the systems file for calling; it reads the site's own.
  std::string path = systems_path.empty() ? sitecfg::join_path(sitecfg::site_string("confdir"), "systems") : systems_path;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  std::string line;
  bool too_long;
  std::string exact;
  std::vector<std::string> starting;
  while (read_line(f, &line, &too_long)) {
    std::vector<std::string> words;
    sitecfg::split_words(line, &words);
    log_message(3, "checkname: got '%s', want '%s'", shown_line(line, words).c_str(), name.c_str());
    if (words.empty() || line[0] == '#' || words[0].size() > kRemoteNameMax) continue;
    if (words[0] == name) exact = name;
    if (words[0].compare(0, kOldNameLength, name) == 0) starting.push_back(words[0]);
  }
  std::fclose(f);
  // An old peer cuts its name to seven characters; such a name stands for a system only
  // when no other system begins the same way, or one neighbour would get another's work.
  std::string found = exact;
  if (name.size() == kOldNameLength) found = starting.size() == 1 ? starting[0] : std::string();
  if (found.empty()) return -1;
  if (system) *system = found;
  return 0;
}

void setproto(char letter) {
  for (const auto& row : protocol_table) {
    if (row.letter == letter) {
      proto = row.ops;
      log_message(2, "protocol %c", letter);
      return;
    }
    log_message(3, "setproto: wanted '%c', have '%c'", letter, row.letter);
  }
  log_message(0, "setproto: You said I have it but I cant find it!");
  std::exit(1);
}

char handshake() {
  message_timeout = 40;
  std::string msg;
  std::string nodename = sitecfg::site_string("nodename");
  if (calling_role) {
    if (read_message(&msg, true) < 0) return 'Y';
    log_message(2, "1st msg = %s", msg.c_str());
    if (msg.size() >= 6 && msg[5] == '=') {
      std::string named = msg.substr(6), system;
      if (named != remote_name && (checkname(named, &system) != 0 || system != remote_name)) return 'Y';
    }
    send_message("S" + nodename.substr(0, 7), true);
    if (read_message(&msg, true) < 0) return 'Y';
    log_message(2, "2nd msg = %s", msg.c_str());
    if (msg.size() < 3 || msg.compare(1, 2, "OK") != 0) return 'Y';
    if (read_message(&msg, true) < 0) return 'Y';
    log_message(2, "3rd msg = %s", msg.c_str());
    // The systems line's letters in its order of preference; t only on a stream.
    char want = '\0';
    for (char letter : sysline.protocol) {
      if (want || (letter == 't' && !on_stream()) || !std::strchr(offered(), letter)) continue;
      if (!msg.empty() && msg[0] == 'P' && msg.find(letter, 1) != std::string::npos) want = letter;
    }
    if (want) {
      send_message(std::string("U") + want, true);
      setproto(want);
      return 'D';
    }
    send_message("UN", true);
    return 'Y';
  }
  send_message("Shere=" + nodename, true);
  if (read_message(&msg, true) < 0) return 'Y';
  std::vector<std::string> words;
  sitecfg::split_words(msg.size() > 1 ? msg.substr(1) : std::string(), &words);
  std::string claimed = words.empty() ? std::string() : words[0];
  if (words.size() >= 3 && words[2].compare(0, 2, "-x") == 0) {
    char* end = nullptr;
    long level = std::strtol(words[2].c_str() + 2, &end, 10);
    // The remote may neither hide the call from this site's log nor make the site log
    // more than it chose (letters would reach LOGFILE): the level stays the site's own.
    if (end != words[2].c_str() + 2 && level != sitecfg::debuglevel)
      log_message(2, "debuglevel %ld asked for by remote, kept at %d", level, sitecfg::debuglevel);
  }
  log_message(2, "1st msg from remote = %s", msg.c_str());
  remote_name.clear();
  if (checkname(claimed, &remote_name) != 0) return 'Y';
  // Refused as an unknown system is, so that a caller learns nothing of other logins.
  if (!caller_login || !caller_login->may_claim(remote_name)) {
    log_message(1, "login %s may not call as %s", caller_login ? caller_login->name.c_str() : "(none)",
                remote_name.c_str());
    return 'Y';
  }
  send_message("ROK", true);
  send_message(std::string("P") + offered(), true);
  if (read_message(&msg, true) < 0) return 'Y';
  if (msg.size() >= 2 && msg[0] == 'U' && msg[1] && std::strchr(offered(), msg[1])) {
    setproto(msg[1]);
    return 'R';
  }
  return 'Y';
}

namespace {

bool line_gone() { return current_line() && current_line()->hung_up(); }

// A framed start-up or hang-up message (what a refused caller sends as it hangs up) is
// never a login answer: taking it for one puts the prompts out of step, and the next
// caller's password would be read, and logged, as its login name.
bool is_answer(const std::string& text) { return text.find('\x10') == std::string::npos; }

}  // namespace

char login() {
  caller_login.reset();
  int failures = 0;
  auto give_up = [&failures] {
    if (failures) log_message(0, "login: %d failed logins, hanging up", failures);
    return 'A';
  };
  std::string text;
  for (;;) {
    // A line whose far end hung up brings no caller: end instead of waiting for one.
    if (line_gone()) return give_up();
    message_timeout = 9999;
    if (read_message(&text, false) < 0) continue;
    message_timeout = 40;
    send_message("Login:", false);
    std::string name;
    // Callers that wake the line with two carriage returns have sent the second before
    // they saw the prompt: an empty line is no answer to it.
    int got, empty = 0;
    while ((got = read_message(&name, false)) == 0 && ++empty < kLoginTries) {
    }
    if (got <= 0 || !is_answer(name)) continue;
    send_message("Password:", false);
    std::string password;
    if (read_message(&password, false) < 0 || !is_answer(password)) continue;
    caller_login = sitecfg::find_caller_login(name, password);
    if (caller_login) {
      // Only now is the answer known to be a login name and not a password typed early.
      if (failures)
        log_message(0, "login: login=%s after %d failed logins", name.c_str(), failures);
      else
        log_message(0, "login: login=%s", name.c_str());
      log_message(14, "login: logged in");
      return 'I';
    }
    if (++failures == kLoginTries) return give_up();
    platform::clock().sleep_ms(kLoginPauseMs * failures);
  }
}

char hangup_call() {
  if (line_open) {
    message_timeout = 40;
    send_message("OOOOOO", true);
    std::string ignored;
    read_message(&ignored, true);
    send_message("OOOOOO", true);
    dropline();
    line_open = false;
  }
  return calling_role ? 'I' : 'A';
}

int open_answer_line(const char* device, const char* speed) {
  bool ok = std::strcmp(device, "-") == 0 ? took_line(open_stdio_line()) : open_line(device, speed);
  return ok ? 0 : 1;
}

void release_line() {
  if (!line_open) return;
  dropline();
  line_open = false;
}

}  // namespace trask

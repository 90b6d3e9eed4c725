#include "transfer/file_transfer.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/disk_space.h"
#include "platform/fs.h"
#include "sitecfg/log.h"
#include "sitecfg/ndir.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"
#include "transfer/callup.h"
#include "transfer/progress.h"
#include "transfer/protocol.h"
#include "transfer/received_files.h"

namespace trask {
namespace {

using sitecfg::log_message;

// File data per packet unless the protocol says otherwise; texts never take more.
constexpr int kBlock = 64;
constexpr int kMaxBlock = 1024;

int block_size() {
  int n = proto && proto->blocksize ? proto->blocksize() : kBlock;
  return n < 1 ? 1 : n > kMaxBlock ? kMaxBlock : n;
}

struct TransferState {
  FILE* work = nullptr;
  std::string work_name;  // full path of the open work file
  std::string from_spool;  // source spool name of the current request
  std::string command;     // the request text as sent
  std::string local_path;  // the file being sent, or the final name of the file received
  std::string temp_path;   // the file being received, until it is complete
  int fd = -1;             // the file being sent or received
  long line_end = 0;       // where the current request's line ends in the work file
  bool sending = false;
  bool to_public = false;
  std::string spool;       // the spool name of the file being received
  char block[kMaxBlock];
  int block_len = 0;
  int64_t sent = 0;           // bytes of the file being sent
  int64_t received = 0;       // bytes of the file being received
  int64_t space_checked = 0;  // `received` when the free space was last asked
  int64_t max_bytes = 0;      // the largest file the site takes, 0 for any
};

TransferState st;

std::string spooldir() {
  std::string d = sitecfg::site_string("spooldir");
  return d.empty() ? "." : d;
}

// Another spool name for a received file whose own local name is taken: the same name
// with its eighth character changed, so that it maps to a free local name.
bool free_spool_name(const std::string& spool, std::string* alt, std::string* path) {
  if (spool.size() < 8) return false;
  for (char c = 'a'; c <= 'z'; ++c) {
    std::string a = spool;
    a[7] = c;
    std::string p = sitecfg::join_path(spooldir(), sitecfg::spool_to_local_name(a));
    if (a != spool && !platform::file_exists(p)) {
      *alt = a;
      *path = p;
      return true;
    }
  }
  return false;
}

// Reads the next block of the file being sent; -1 on a read error, which must never pass
// for the end of the file (a truncated file would be confirmed and removed).
int read_block() {
  std::string err;
  ssize_t n = 0;
  size_t got = 0;
  size_t want = static_cast<size_t>(block_size());
  while (got < want) {
    n = platform::read_some(st.fd, st.block + got, want - got, &err);
    if (n < 0) {
      log_message(0, "Error reading %s: %s", st.local_path.c_str(), err.c_str());
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  st.block_len = static_cast<int>(got);
  return st.block_len;
}

void close_file() {
  progress_end();
  platform::close_fd(st.fd);
  st.fd = -1;
  st.sending = false;
}

void drop_received() {
  close_file();
  if (!st.temp_path.empty()) platform::remove_file(st.temp_path, nullptr);
  st.temp_path.clear();
}

// A call that ends early starts its work file again at the first line, and a line whose
// file is gone stops every later call there: so a sent line leaves the work file, and the
// requests after it (a letter's execute file after its data) still go at the next call.
void drop_sent_line() {
  if (!st.work) return;
  std::string rest;
  char buf[512];
  int64_t off = st.line_end;
  ssize_t n;
  while ((n = platform::read_at(fileno(st.work), off, buf, sizeof buf, nullptr)) > 0) {
    rest.append(buf, static_cast<size_t>(n));
    off += n;
  }
  if (n < 0) return;  // unread, the file stays whole: a line sent twice is better than one lost
  if (rest.empty()) {
    platform::remove_file(st.work_name, nullptr);
    return;
  }
  std::string tmp, err;
  int fd = platform::create_temp_file(platform::path_dirname(st.work_name), "tm_", &tmp, &err);
  if (fd < 0) return;
  bool ok = platform::write_all(fd, rest.data(), rest.size(), &err) && platform::fsync_fd(fd, &err);
  platform::close_fd(fd);
  if (!ok || !platform::rename_file(tmp, st.work_name, &err)) platform::remove_file(tmp, nullptr);
}

bool reply_ok(const std::string& reply) { return reply.size() >= 2 && reply[1] == 'Y'; }

// A refusal in the form the remote expects for its kind of request.
std::string refusal_for(char kind, const char* code) {
  std::string r(1, kind);
  r += 'N';
  if (kind != 'X') r += code;
  return r;
}

bool lower_prefix(const std::string& name, const std::string& prefix) {
  return name.size() >= prefix.size() && strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// A spool name of a received data or execute file: "D." or "X.", then a name that
// the mapping can keep in the spool directory.
bool is_receivable_spool_name(const std::string& name) {
  if (name.size() < 3 || name[1] != '.') return false;
  return name[0] == 'D' || name[0] == 'X';
}

// Whether the file at `local` is `sent_as` from the calling system, received before with
// the same content: the remote never saw our CY before the line went and sends it again.
bool arrived_again(const std::string& local) {
  std::optional<ReceivedFile> had = received_record(local);
  if (!had || had->system != remote_name || had->sent_as != st.spool) return false;
  std::string have, got;
  return platform::read_file(sitecfg::join_path(spooldir(), local), &have, nullptr) &&
         platform::read_file(st.temp_path, &got, nullptr) && have == got;
}

}  // namespace

bool work_file_is_for(const std::string& dir, const std::string& local_name, const std::string& remote) {
  std::string pattern = "c_" + remote.substr(0, 6);
  if (!lower_prefix(local_name, pattern)) return false;
  FILE* f = std::fopen(sitecfg::join_path(dir, local_name).c_str(), "r");
  if (!f) return true;  // the open in scandir reports it
  // The data file's spool name carries the host cut to seven, then only digits.
  auto names_host = [](const std::string& d, const std::string& host) {
    std::string host7 = host.substr(0, 7);
    bool ok = d.size() > 2 + host7.size() && strncasecmp(d.c_str() + 2, host7.c_str(), host7.size()) == 0;
    for (size_t i = 2 + host7.size(); ok && i < d.size(); ++i) ok = std::isdigit(static_cast<unsigned char>(d[i]));
    return ok;
  };
  std::string node = sitecfg::site_string("nodename");
  char line[kWorkLineMax + 2];
  bool ok = true;
  while (std::fgets(line, sizeof line, f)) {
    std::vector<std::string> words;
    sitecfg::split_words(line, &words);
    if (words.size() < 2 || words[0] != "S" || words[1].size() <= 2 || words[1][0] != 'D' || words[1][1] != '.')
      break;
    // A letter's execute text is named for this site, not for the host: the next line
    // tells (the lines before it may have been sent already).
    if (!node.empty() && !names_host(words[1], remote) && names_host(words[1], node)) continue;
    ok = names_host(words[1], remote);
    break;
  }
  std::fclose(f);
  return ok;
}

char scandir(const std::string& remote) {
  std::string dir = spooldir();
  sitecfg::DIR* d = sitecfg::opendir(dir);
  if (!d) {
    log_message(0, "scandir: couldn't opendir() %s", dir.c_str());
    return 'A';
  }
  std::string pattern = "c_" + remote.substr(0, 6);
  log_message(5, "scandir: \"%s\"", pattern.c_str());
  while (sitecfg::direct* e = sitecfg::readdir(d)) {
    log_message(10, " %s", e->d_name.c_str());
    if (!work_file_is_for(dir, e->d_name, remote)) continue;
    log_message(5, "scandir: matched");
    std::string name = e->d_name;
    sitecfg::closedir(d);
    close_work_file();
    st.work_name = sitecfg::join_path(dir, name);
    st.work = sitecfg::open_site_file(st.work_name, "r", "t");
    return st.work ? 'S' : 'Y';
  }
  log_message(5, "scandir: not matched");
  sitecfg::closedir(d);
  return 'Q';
}

bool work_file_open() { return st.work != nullptr; }

void close_work_file() {
  if (st.work) std::fclose(st.work);
  st.work = nullptr;
}

void abandon_transfers() {
  if (st.sending)
    close_file();
  else
    drop_received();
  close_work_file();
}

int getfile() {
  char line[kWorkLineMax + 2];
  if (!st.work || !std::fgets(line, sizeof line, st.work)) return 1;
  st.line_end = std::ftell(st.work);
  size_t len = std::strlen(line);
  if (len > kWorkLineMax && line[len - 1] != '\n') {
    // Cutting a request would send a file under a wrong name; stop at it instead.
    log_message(0, "getfile: request too long in %s", st.work_name.c_str());
    return -1;
  }
  while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
  std::string text = line;
  std::vector<std::string> words;
  sitecfg::split_words(text.size() > 2 ? text.substr(2) : std::string(), &words);
  st.from_spool = words.empty() ? std::string() : words[0];
  size_t cut = std::string::npos;
  for (const char* mode : {" 0666", " 0664", " 0644"}) {
    size_t p = text.find(mode);
    if (p != std::string::npos && (cut == std::string::npos || p < cut)) cut = p;
  }
  st.command = cut == std::string::npos ? text : text.substr(0, cut + 5);
  log_message(3, "getfile: fromfile=%s, tofile=%s.", st.from_spool.c_str(), st.command.c_str());
  return 0;
}

bool send_command(const std::string& text) {
  // A protocol that reads commands its own way frames the whole text itself.
  if (proto->getcmd) return proto->sendpkt(text.c_str(), static_cast<int>(text.size()) + 1, 1) == 0;
  // Texts travel in 64-byte segments (fewer when the peer takes fewer); the segment that
  // holds the terminating NUL ends it.
  size_t size = static_cast<size_t>(std::min(kBlock, block_size()));
  size_t pos = 0;
  for (;;) {
    std::string part = text.substr(pos, size);
    if (proto->sendpkt(part.c_str(), static_cast<int>(size), 1) != 0) return false;
    pos += part.size();
    if (part.size() < size) return true;
  }
}

bool read_command(std::string* text) {
  text->clear();
  bool too_long = false;
  for (;;) {
    char buf[kMaxPacket + 1];
    int len = 0;
    if ((proto->getcmd ? proto->getcmd : proto->getpkt)(buf, &len) != 0) return false;
    if (len <= 0) continue;
    buf[len] = '\0';
    if (text->size() < kRequestMax)
      text->append(buf, strnlen(buf, static_cast<size_t>(len)));
    else
      too_long = true;
    if (buf[len - 1] == '\0') break;
  }
  if (too_long || text->size() > kRequestMax) {
    log_message(1, "command text longer than %zu bytes cut", kRequestMax);
    text->resize(kRequestMax);
  }
  return true;
}

char send_request() {
  if (st.fd >= 0) return 'A';
  log_message(3, "looking in work file...");
  int got = getfile();
  if (got < 0) {
    // The work file keeps this request and the ones after it for a repaired line.
    close_work_file();
    return 'A';
  }
  if (got != 0) {
    std::string name = st.work_name;
    close_work_file();
    sitecfg::log_message(4, "removing work file %s", name.c_str());
    platform::remove_file(name, nullptr);
    return 'B';
  }
  std::string local = sitecfg::spool_to_local_name(st.from_spool);
  log_message(3, "Opening %s (%s) for sending.", st.from_spool.c_str(), local.c_str());
  st.local_path = sitecfg::join_path(spooldir(), local);
  st.fd = platform::open_fd(st.local_path, O_RDONLY, nullptr);
  if (st.fd < 0) {
    log_message(0, "Cannot open file %s (%s).", st.from_spool.c_str(), local.c_str());
    return 'A';
  }
  st.sending = true;
  log_message(0, "Sending %s (%s) as %s.", st.from_spool.c_str(), local.c_str(), st.command.c_str());
  std::string reply;
  if (!send_command(st.command) || !read_command(&reply)) return 0;
  if (reply_ok(reply)) {
    platform::FileInfo info;
    st.sent = 0;
    progress_start(st.from_spool, platform::fstat_fd(st.fd, &info, nullptr) ? info.size : -1);
    int n = read_block();
    if (n < 0) {
      close_file();
      return 'A';
    }
    // An empty file is the end-of-file packet alone: a data packet of length 0 first
    // would already end it at the remote, and the real end would then be taken for the
    // start of the next request.
    return n == 0 ? 'Z' : 'D';
  }
  log_message(0, "Request rejected, %s (%s) not removed\a", st.from_spool.c_str(), local.c_str());
  close_file();
  // The rest of this send phase is given up, but not the call: the remote may still send
  // its own files (perhaps the very one whose name blocked this one), and a refusal that
  // ended every call would hold both queues for good.
  return 'Q';
}

char send_block() {
  if (proto->sendpkt(st.block, st.block_len, 0) != 0) return 0;
  st.sent += st.block_len;
  progress_update(st.sent);
  int n = read_block();
  if (n < 0) return 0;
  return n == 0 ? 'Z' : 'D';
}

char send_eof() {
  progress_end();
  if (proto->sendpkt(st.block, 0, 0) != 0) return 0;
  std::string reply;
  if (!read_command(&reply)) return 0;
  if (reply.compare(0, 2, "CY") == 0) {
    close_file();
    platform::remove_file(st.local_path, nullptr);
    drop_sent_line();
    log_message(0, "Transfer of %s (%s) completed.", st.from_spool.c_str(),
                sitecfg::spool_to_local_name(st.from_spool).c_str());
    return 'F';
  }
  close_file();
  if (reply.size() >= 2 && reply[0] == 'C' && reply[1] == 'N') {
    log_message(0, "Transfer of %s (%s) refused, %s kept\a", st.from_spool.c_str(),
                sitecfg::spool_to_local_name(st.from_spool).c_str(), st.local_path.c_str());
    return 'Q';
  }
  return 0;
}

namespace {

// Where a received request's file goes: `working` is the name it is received under,
// `path` the file. False for a destination a remote may not write.
bool receive_path(const std::vector<std::string>& words, std::string* working, std::string* path, bool* to_public) {
  const std::string& dest = words[2];
  log_message(3, "rfile: destination \"%s\"", dest.c_str());
  *to_public = dest.compare(0, 2, "~/") == 0;
  *working = *to_public ? dest.substr(1) : dest;
  if (!dest.empty() && dest.back() == '/') {
    log_message(3, "rfile: destination is directory \"%s\"", words[1].c_str());
    std::string last = platform::path_basename(words[1]);
    log_message(3, "rfile: dironly add \"%s\"", last.c_str());
    *working += last;
  }
  log_message(3, "rfile: receive file \"%s\"", working->c_str());
  std::string local = sitecfg::spool_to_local_name(*working);
  log_message(3, "rfile: host file \"%s\"", local.c_str());
  if (*to_public) {
    *path = sitecfg::join_path(sitecfg::site_string("pubdir"), local);
    log_message(3, "rfile: ~/ expansion \"%s\"", path->c_str());
    return true;
  }
  // Outside the public directory a remote may only hand in data and execute files:
  // never a work file, the log, the sequence file or another program's file.
  if (!is_receivable_spool_name(platform::path_basename(*working)) || local.empty()) {
    log_message(0, "rfile: destination \"%s\" refused", dest.c_str());
    return false;
  }
  *path = sitecfg::join_path(spooldir(), local);
  return true;
}

// The size a request announces (the ninth word other implementations send), -1 if none.
int64_t announced_size(const std::vector<std::string>& words) {
  if (words.size() < 9 || words[8].empty() || words[8].size() > 15) return -1;
  for (char c : words[8])
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  return std::stoll(words[8]);
}

// The file is received under a temporary name and appears under its own only when
// complete, so that nothing ever takes a partly received file for a whole one. A name
// that is taken is settled then: the same file sent again (its confirmation was lost
// with the line) is accepted, another one is kept under a free name.
int create_receive_file(const std::string& path, std::string* temp) {
  std::string dir = platform::path_dirname(path), err;
  int fd = platform::create_temp_file(dir, "tm_", temp, &err);
  if (fd < 0 && errno == ENOENT) {
    // A public directory not made yet appears on first use, as spool directories do.
    sitecfg::make_directory_path(dir);
    fd = platform::create_temp_file(dir, "tm_", temp, &err);
  }
  return fd;
}

// The refusal for a file of `size` bytes (-1: not announced), `received` of them here
// already, going to `dir`: "SN7" over maxfilesize, "SN6" when the disk would keep less
// than minfree, null when it fits.
const char* receive_refusal(const std::string& dir, int64_t size, int64_t received) {
  int64_t max_kb = sitecfg::site_count("maxfilesize", 0);
  int64_t have = std::max<int64_t>(size, received);
  if (max_kb > 0 && have > max_kb * 1024) {
    log_message(1, "file of %lld bytes is over maxfilesize (%lld KB)", static_cast<long long>(have),
                static_cast<long long>(max_kb));
    return "SN7";
  }
  int64_t free_bytes = 0;
  std::string err;
  if (!platform::disk_space().available(dir, &free_bytes, &err)) {
    // A disk that cannot be asked is not taken for a full one: the write itself still fails.
    log_message(1, "free space unknown: %s", err.c_str());
    return nullptr;
  }
  int64_t keep = sitecfg::site_count("minfree", kMinFreeKb) * 1024;
  if (free_bytes - std::max<int64_t>(size - received, 0) < keep) {
    log_message(1, "%lld bytes free in %s, minfree is %lld KB", static_cast<long long>(free_bytes), dir.c_str(),
                static_cast<long long>(keep / 1024));
    return "SN6";
  }
  return nullptr;
}

}  // namespace

char rfile() {
  log_message(3, "rfile: entered");
  std::string request;
  if (!read_command(&request)) return 0;
  if (!request.empty() && (request[0] & 0x7f) == 'H') return 'C';
  log_message(3, "rfile: command \"%s\"", request.c_str());
  std::vector<std::string> words;
  sitecfg::split_words(request, &words);
  char kind = request.empty() ? '?' : static_cast<char>(request[0] & 0x7f);
  if (kind != 'S' || words.size() < 3 || words[0] != "S") {
    // Only send requests are served; anything else gets the standard refusal.
    log_message(0, "rfile: request \"%s\" refused", request.c_str());
    return send_command(refusal_for(kind, "2")) ? 'F' : 0;
  }
  std::string working, path;
  bool to_public = false;
  if (!receive_path(words, &working, &path, &to_public)) return send_command("SN2") ? 'F' : 0;
  std::string local = platform::path_basename(path);
  // Refused for now (or for good, when over the largest size): the remote keeps its file.
  if (const char* no = receive_refusal(platform::path_dirname(path), announced_size(words), 0)) {
    log_message(0, "rfile: %s refused, no room for it", words[1].c_str());
    return send_command(no) ? 'F' : 0;
  }
  std::string temp;
  int fd = local.empty() ? -1 : create_receive_file(path, &temp);
  if (fd < 0) {
    log_message(0, "cannot create %s", path.c_str());
    // Refused, and the remote told so: it goes on with what else it has or hands over.
    return send_command("SN4") ? 'F' : 0;
  }
  st.fd = fd;
  st.sending = false;
  st.local_path = path;
  st.temp_path = temp;
  st.to_public = to_public;
  st.spool = platform::path_basename(working);
  st.received = 0;
  st.space_checked = 0;
  st.max_bytes = sitecfg::site_count("maxfilesize", 0) * 1024;
  log_message(1, "Receiving \"%s\" as \"%s\"", words[1].c_str(), local.c_str());
  progress_start(words[1], announced_size(words));
  if (!send_command("SY")) return 0;
  return 'D';
}

namespace {

// A public file keeps the one already there and takes the first free name of its own.
bool place_public(std::string* err) {
  std::string base = st.local_path;
  for (int n = 0; n < 100; ++n) {
    if (n > 0) st.local_path = base + "." + std::to_string(n);
    if (platform::link_open_file(st.fd, st.temp_path, st.local_path, err)) {
      if (st.local_path != base) log_message(1, "%s was taken; kept as %s", base.c_str(), st.local_path.c_str());
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// A spool file whose name is taken is either the same file again (its confirmation was
// lost with the line) or another one (sites whose sequence numbers met), kept under a
// free name so that it is not refused on every call for good.
// Gives a complete spool file its name and the record of who sent it, which remote
// execution needs (in this call or a later one) before it lets an execute file use it.
bool place_in_spool(std::string* err) {
  if (auto again = find_received(remote_name, st.spool); again && arrived_again(again->local)) {
    log_message(1, "%s arrived again", again->local.c_str());
    st.local_path = sitecfg::join_path(spooldir(), again->local);
    return true;
  }
  std::string local = platform::path_basename(st.local_path);
  if (!platform::link_open_file(st.fd, st.temp_path, st.local_path, err)) {
    // Another file has the name (sites whose sequence numbers met): keep this one under
    // a free name, which its record ties to the name it was sent under.
    std::string alt, alt_path;
    if (errno != EEXIST || !free_spool_name(st.spool, &alt, &alt_path) ||
        !platform::link_open_file(st.fd, st.temp_path, alt_path, err))
      return false;
    log_message(1, "%s was taken; %s kept as %s", st.local_path.c_str(), st.spool.c_str(), alt.c_str());
    st.local_path = alt_path;
    local = platform::path_basename(alt_path);
  }
  if (!record_received({local, remote_name, st.spool}, err)) {
    // Without its record the file could never be used: the sender keeps it and tries again.
    platform::remove_file(st.local_path, nullptr);
    return false;
  }
  return true;
}

// The end of a received file: it gets its final name (never replacing another file) and
// the remote its answer.
char finish_received() {
  std::string err;
  // Files for the public directory are there for local users to read; the mode is set
  // before the file has a name anyone else could swap.
  bool ok = platform::fsync_fd(st.fd, &err) && (!st.to_public || platform::set_mode_fd(st.fd, 0644, &err));
  if (ok) ok = st.to_public ? place_public(&err) : place_in_spool(&err);
  close_file();
  platform::remove_file(st.temp_path, nullptr);
  st.temp_path.clear();
  if (!ok) {
    log_message(0, "cannot create %s: %s", st.local_path.c_str(), err.c_str());
    return send_command("CN5") ? 'F' : 0;
  }
  if (!send_command("CY")) return 0;
  log_message(0, "Transfer completed.");
  return 'F';
}

}  // namespace

char receive_block() {
  char buf[kMaxPacket + 1];
  int len = 0;
  if (proto->getpkt(buf, &len) != 0) return 0;
  if (len == 0) return finish_received();
  std::string err;
  if (!platform::write_all(st.fd, buf, static_cast<size_t>(len), &err)) {
    log_message(0, "Error writing data to file.");
    drop_received();
    return 'A';
  }
  st.received += len;
  progress_update(st.received);
  // An endless file is stopped before it fills the disk: the receive phase ends without
  // a confirmation, so the remote keeps its file.
  bool too_big = st.max_bytes > 0 && st.received > st.max_bytes;
  if (too_big || st.received - st.space_checked >= kSpaceCheckBytes) {
    st.space_checked = st.received;
    if (receive_refusal(platform::path_dirname(st.local_path), -1, st.received)) {
      log_message(0, "Receiving %s stopped after %lld bytes, no room for it", st.spool.c_str(),
                  static_cast<long long>(st.received));
      drop_received();
      return 'A';
    }
  }
  return 'D';
}

}  // namespace trask

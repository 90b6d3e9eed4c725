#include "sitecfg/spool.h"

#include <errno.h>
#include <fcntl.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/fs.h"
#include "sitecfg/log.h"
#include "sitecfg/site_config.h"

namespace sitecfg {

bool spool_names_as_is = false;

namespace {

[[noreturn]] void assertion_failed(const char* expr, const char* file, int line) {
  fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
  abort();
}

void check_kind(const char* kind) {
  if (!kind || (strcmp(kind, "t") != 0 && strcmp(kind, "b") != 0))
    assertion_failed("(mode == BINARY) || (mode == TEXT)", "local/host", __LINE__);
}

std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Opens and locks; the file's content is not touched before the lock is held, so a
// writer that loses the race never truncates the winner's file.
int open_locked(const std::string& path, int flags, bool exclusive) {
  int fd = platform::open_fd(path, flags, nullptr, 0600);
  if (fd < 0) return -1;
  if (!platform::try_lock(fd, exclusive ? platform::LockKind::kExclusive : platform::LockKind::kShared,
                          nullptr)) {
    int e = errno;
    platform::close_fd(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace

std::string join_path(const std::string& dir, const std::string& name) { return dir + "/" + name; }

std::string spool_name(char kind, const std::string& host, long seq) {
  char buf[64];
  // "%04ld" writes what "%04.4ld" does for the non-negative numbers getseq hands out.
  snprintf(buf, sizeof buf, "%c.%.7s%04ld", kind, host.c_str(), seq);
  return buf;
}

std::string spool_to_local_name(const std::string& spool) {
  return spool_to_local_name(spool, spool_names_as_is);
}

std::string spool_to_local_name(const std::string& spool, bool as_is) {
  size_t slash = spool.find_last_of('/');
  std::string s = slash == std::string::npos ? spool : spool.substr(slash + 1);
  if (as_is && s != "." && s != "..") {
    size_t point = s.find('.');
    size_t base = point == std::string::npos ? s.size() : point;
    size_t rest = s.size() - base;
    if (base <= 8 && rest <= 4) return s;
  }
  std::string out;
  for (size_t i = 0; i < s.size() && i < 8; ++i) {
    char c = s[i];
    if (c == '.') c = '_';
    out.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
  }
  if (s.size() > 8) {
    std::string ext = s.substr(s.size() - 3);
    for (size_t back = 1; back <= 3; ++back) {
      if (s[s.size() - back] == '.') {
        ext = s.substr(s.size() - back + 1);
        break;
      }
    }
    if (!ext.empty()) out += "." + ext;
  }
  return out;
}

void make_directory_path(const std::string& path) {
  if (path.empty()) return;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' && i > 0) platform::make_directory(path.substr(0, i), nullptr, 0755);
  }
  platform::make_directory(path, nullptr, 0755);
}

int change_directory(const std::string& path) {
  if (path.empty()) return 0;
  std::string dir = path;
  if (dir.size() >= 2 && dir[1] == ':') {
    // A drive letter has no meaning here beyond being valid; the rest is the directory,
    // and only that is made (never a directory named "c:").
    if (!isalpha(static_cast<unsigned char>(dir[0]))) return -1;
    dir = dir.substr(2);
    if (dir.empty()) return 0;
  }
  make_directory_path(dir);
  return platform::change_dir(dir, nullptr) ? 0 : -1;
}

FILE* open_site_file(const std::string& path, const char* mode, const char* kind) {
  check_kind(kind);
  std::string m = mode ? mode : "r";
  int flags;
  const char* stream_mode;
  bool truncate = false;
  if (m == "w") {
    flags = O_RDWR | O_CREAT;
    stream_mode = "w";
    truncate = true;
  } else if (m == "r+") {
    flags = O_RDWR;
    stream_mode = "r+";
  } else if (m == "a") {
    flags = O_WRONLY | O_APPEND | O_CREAT;
    stream_mode = "a";
  } else if (m == "a+") {
    flags = O_RDWR | O_APPEND | O_CREAT;
    stream_mode = "a+";
  } else if (m == "u") {
    flags = O_RDWR | O_APPEND;
    stream_mode = "a";
  } else {
    flags = O_RDONLY;
    stream_mode = "r";
  }
  bool reader = flags == O_RDONLY;
  // A reader opens without waiting, or a FIFO would hold it in open() until someone
  // writes; regular files ignore the flag.
  if (reader) flags |= O_NONBLOCK | O_NOCTTY;
  int fd = open_locked(path, flags, !reader);
  if (fd < 0 && errno == ENOENT && m[0] != 'r') {
    make_directory_path(parent_of(path));
    fd = open_locked(path, flags, !reader);
  }
  if (fd < 0) return nullptr;
  platform::FileInfo info;
  bool known = platform::fstat_fd(fd, &info, nullptr);
  // What is read is a file of data: a FIFO or a device would never end or never begin.
  if (known && (info.is_directory || (reader && !info.is_regular))) {
    platform::close_fd(fd);
    errno = info.is_directory ? EISDIR : EINVAL;
    return nullptr;
  }
  if (truncate && !platform::truncate_fd(fd, 0, nullptr)) {
    int e = errno;
    platform::close_fd(fd);
    errno = e;
    return nullptr;
  }
  FILE* f = fdopen(fd, stream_mode);
  if (!f) platform::close_fd(fd);
  return f;
}

bool wait_while_busy(const std::function<bool()>& attempt) {
  for (int n = 1; n <= 11; ++n) {
    // Only a busy file changes by waiting: a missing one is reported at once, or every
    // letter for a name without a mailbox would cost ten seconds.
    if (attempt() || errno != EAGAIN) return true;
    log_message(3, n == 1 ? "Mailer busy - please wait " : ".");
    if (n < 11) wait_seconds(1);
    errno = EAGAIN;
  }
  return false;
}

FILE* open_when_free(const std::string& path, const char* mode, const char* kind) {
  FILE* f = nullptr;
  wait_while_busy([&] { return (f = open_site_file(path, mode, kind)) != nullptr; });
  return f;
}

int create_file(const std::string& path, const char* kind) {
  check_kind(kind);
  int fd = platform::create_exclusive(path, nullptr, 0600);
  if (fd < 0 && errno == ENOENT) {
    make_directory_path(parent_of(path));
    fd = platform::create_exclusive(path, nullptr, 0600);
  }
  return fd;
}

FILE* create_site_file(const std::string& path, const char* kind) {
  int fd = create_file(path, kind);
  if (fd < 0) return nullptr;
  if (!platform::try_lock(fd, platform::LockKind::kExclusive, nullptr)) {
    int e = errno;
    platform::close_fd(fd);
    platform::remove_file(path, nullptr);
    errno = e;
    return nullptr;
  }
  FILE* f = fdopen(fd, "w");
  if (!f) platform::close_fd(fd);
  return f;
}

bool publish_file(const std::string& path, const std::string& content, std::string* err) {
  std::string dir = parent_of(path);
  make_directory_path(dir);
  std::string tmp;
  // "tm_" is no kind letter, so a scan for work or execute files never picks it up.
  int fd = platform::create_temp_file(dir.empty() ? "." : dir, "tm_", &tmp, err);
  if (fd < 0) return false;
  bool ok = platform::write_all(fd, content.data(), content.size(), err) && platform::fsync_fd(fd, err);
  platform::close_fd(fd);
  if (ok) ok = platform::link_new_name(tmp, path, err);
  int e = errno;
  platform::remove_file(tmp, nullptr);
  errno = e;
  return ok;
}

void wait_seconds(int n) {
  platform::Clock& c = platform::clock();
  int64_t until = c.now() + n;
  while (c.now() < until) c.sleep_ms(100);
}

int split_words(const std::string& line, std::vector<std::string>* words) {
  words->clear();
  size_t i = 0;
  auto blank = [](char c) { return c != '\n' && isspace(static_cast<unsigned char>(c)); };
  while (i < line.size() && line[i] != '\n') {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size() || line[i] == '\n') break;
    size_t start = i;
    while (i < line.size() && line[i] != '\n' && !blank(line[i])) ++i;
    words->push_back(line.substr(start, i - start));
  }
  return static_cast<int>(words->size());
}

bool read_word_lines(const std::string& path, std::vector<std::vector<std::string>>* lines) {
  lines->clear();
  std::string text;
  if (!platform::read_file(path, &text, nullptr)) return false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    lines->emplace_back();
    split_words(line, &lines->back());
  }
  return true;
}

namespace {

// The number at the start of the text, when there is one that can be handed out and
// still be followed by its successor.
bool parse_sequence(const std::string& text, long* out) {
  const char* p = text.c_str();
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  errno = 0;
  char* end;
  long long n = strtoll(p, &end, 10);
  if (errno == ERANGE || n <= 0 || n >= INT32_MAX) return false;
  if (*end != '\0' && *end != '\n' && *end != '\r') return false;
  *out = static_cast<long>(n);
  return true;
}

std::string read_stream(FILE* f) {
  std::string text;
  char buf[256];
  size_t n;
  rewind(f);
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

}  // namespace

long getseq() {
  std::string path = join_path(site_string("confdir"), "SEQF");
  log_message(4, "getseq: opening %s", path.c_str());
  long seq = 0;
  FILE* f = open_when_free(path, "r+", "t");
  if (f) {
    if (!parse_sequence(read_stream(f), &seq)) {
      fclose(f);
      // Going on would give this run the names of an earlier one.
      log_message(0, "getseq: %s holds no usable sequence number; repair or remove it", path.c_str());
      return 0;
    }
  } else {
    log_message(0, "getseq: can't find %s, creating", path.c_str());
    // "a+" creates without truncating: a program that created the file meanwhile keeps its number.
    f = open_when_free(path, "a+", "t");
    if (!f) {
      log_message(0, "\agetseq: can't create %s", path.c_str());
      return 0;
    }
    std::string text = read_stream(f);
    if (text.empty()) {
      seq = 1;
    } else if (!parse_sequence(text, &seq)) {
      fclose(f);
      log_message(0, "getseq: %s holds no usable sequence number; repair or remove it", path.c_str());
      return 0;
    }
  }
  log_message(5, "getseq: seq#=%ld", seq);
  fflush(f);
  bool ok = platform::truncate_fd(fileno(f), 0, nullptr);
  rewind(f);
  ok = ok && fprintf(f, "%ld\n", seq + 1) > 0;
  ok = (fflush(f) == 0) && ok;
  fclose(f);
  if (!ok) {
    log_message(0, "\agetseq: can't create %s", path.c_str());
    return 0;
  }
  return seq;
}

}  // namespace sitecfg

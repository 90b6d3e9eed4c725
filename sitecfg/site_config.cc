#include "sitecfg/site_config.h"

#include <errno.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/env.h"
#include "platform/fs.h"
#include "sitecfg/log.h"
#include "sitecfg/password_hash.h"
#include "sitecfg/spool.h"

namespace sitecfg {

SiteParam site_params[] = {
    {"mailbox", std::nullopt, true, false, true},
    {"name", std::nullopt, true, false},
    {"home", std::nullopt, true, false, true},
    {"maildir", std::nullopt, true, true, true},
    {"newsdir", std::nullopt, true, true, true},
    {"confdir", std::nullopt, true, true, true},
    {"spooldir", std::nullopt, true, true, true},
    {"pubdir", std::nullopt, true, true, true},
    {"tempdir", std::nullopt, true, true, true},
    {"domain", std::nullopt, true, true},
    {"nodename", std::nullopt, true, true},
    {"mailserv", std::nullopt, true, true},
    {"indevice", std::nullopt, false, true, true},
    {"inspeed", std::nullopt, false, true},
    {"editor", std::nullopt, false, false},
    {"pager", std::nullopt, false, false},
    {"tzoffset", std::nullopt, true, true},
    {"tzname", std::nullopt, false, true},
    {"filesent", std::nullopt, false, false, true},
    {"signature", std::nullopt, false, false, true},
    {"folders", std::nullopt, false, false, true},
    // Who may log in when trask answers a call; only the system file may name them.
    {"inlogin", std::nullopt, false, true},
    {"inpasswd", std::nullopt, false, true},
    // Limits against remotes that would hold the line or fill the disk (counts; each has
    // a default where it is used).
    {"maxcalltime", std::nullopt, false, true},  // seconds of one call
    {"minfree", std::nullopt, false, true},      // kilobytes a received file must leave free
    {"maxfilesize", std::nullopt, false, true},  // kilobytes of one received file, 0: any
    {"staledays", std::nullopt, false, true},    // days before orphaned spool files go
    {"packetsize", std::nullopt, false, true},   // bytes of the g segment trask offers
    {nullptr, std::nullopt, false, false},
};

int zone_offset = 0;
long run_sequence = 0;

namespace {

SiteParam* find_param(const std::string& keyword) {
  for (SiteParam* p = site_params; p->keyword; ++p)
    if (keyword == p->keyword) return p;
  return nullptr;
}

// The parameter named by the keyword that a line has before its '=', in any case.
SiteParam* keyword_param(const std::string& line, size_t eq) {
  std::string keyword = line.substr(0, eq);
  for (char& c : keyword) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return find_param(keyword);
}

constexpr size_t kPieceMax = 79;

// Reads the next piece of at most kPieceMax characters (a line, or the first kPieceMax
// characters of a longer one). Returns false at the end of the file.
bool read_piece(FILE* f, std::string* piece, size_t max = kPieceMax) {
  piece->clear();
  int c;
  while (piece->size() < max && (c = getc(f)) != EOF) {
    piece->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !piece->empty();
}

// A piece cut short in a parameter that names a path takes the rest of its line, up to
// the longest path; anything beyond is read in pieces again.
void complete_path_piece(FILE* f, std::string* piece) {
  if (piece->empty() || piece->back() == '\n') return;
  size_t eq = piece->find('=');
  if (eq == std::string::npos) return;
  SiteParam* p = keyword_param(*piece, eq);
  if (!p || !p->names_path) return;
  std::string rest;
  if (read_piece(f, &rest, kPathMax + eq + 1 - piece->size())) *piece += rest;
  if (piece->back() == '\n') return;
  int c = getc(f);
  if (c == '\n')
    piece->push_back('\n');
  else if (c != EOF)
    ungetc(c, f);
}

// A file that cannot be opened as a configuration file: missing, unreadable, or a directory.
FILE* open_config(const std::string& name) {
  if (platform::is_directory(name)) return nullptr;
  return fopen(name.c_str(), "r");
}

}  // namespace

const std::string* site_value(const char* keyword) {
  SiteParam* p = find_param(keyword);
  return p && p->value ? &*p->value : nullptr;
}

std::string site_string(const char* keyword) {
  const std::string* v = site_value(keyword);
  return v ? *v : std::string();
}

long long site_count(const char* keyword, long long fallback) {
  const std::string* v = site_value(keyword);
  if (!v) return fallback;
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(v->c_str(), &end, 10);
  if (v->empty() || *end != '\0' || n < 0 || errno == ERANGE) {
    log_message(0, "configuration parameter \"%s\" is not a count; %lld used", keyword, fallback);
    return fallback;
  }
  // Far beyond any real limit, and small enough to be multiplied into bytes or seconds.
  constexpr long long kCountMax = 1LL << 40;
  return n < kCountMax ? n : kCountMax;
}

void set_site_value(const char* keyword, std::optional<std::string> value) {
  if (SiteParam* p = find_param(keyword)) p->value = std::move(value);
}

int read_config_file(FILE* f, bool system_file) {
  std::string line;
  while (read_piece(f, &line)) {
    complete_path_piece(f, &line);
    if (line[0] == '\n' || line[0] == '#') continue;
    if (line.back() == '\n') {
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    if (line.find('\0') != std::string::npos) {
      // A value cut at the NUL would silently be another value than the one written.
      log_message(0, "configuration line with a NUL byte ignored");
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    SiteParam* p = keyword_param(line, eq);
    if (!p) continue;
    if (p->system_only && !system_file) {
      log_message(0, "user specified system parameter \"%s\" ignored.", p->keyword);
      continue;
    }
    p->value = line.substr(eq + 1);
  }
  return 1;
}

int load_site_config() {
  std::optional<std::string> sysrc = platform::get_env("VESKSYSRC");
  if (!sysrc) {
    printf("environment variable %s must be specified\n", "VESKSYSRC");
    fflush(stdout);
    return 0;
  }
  std::optional<std::string> usrrc = platform::get_env("VESKUSRRC");
  for (SiteParam* p = site_params; p->keyword; ++p) p->value.reset();
  zone_offset = 0;

  FILE* f = open_config(*sysrc);
  if (!f) {
    log_message(0, "cannot open system configuration file \"%s\"", sysrc->c_str());
    return 0;
  }
  read_config_file(f, true);
  fclose(f);

  // Without a user file the checks below still run: a missing parameter must not go
  // unnoticed, and the zone must be the site's whichever files exist.
  if (usrrc) {
    f = open_config(*usrrc);
    if (!f) {
      log_message(0, "cannot open user configuration file \"%s\"", usrrc->c_str());
      return 0;
    }
    read_config_file(f, false);
    fclose(f);
  }

  int ok = 1;
  for (SiteParam* p = site_params; p->keyword; ++p) {
    if (p->required && !p->value) {
      log_message(0, "configuration parameter \"%s\" must be set.", p->keyword);
      ok = 0;
    }
  }
  if (SiteParam* tz = find_param("tzoffset"); tz->value) {
    int n = atoi(tz->value->c_str());
    int sign = n < 0 ? -1 : 1;
    int a = n < 0 ? -n : n;
    zone_offset = sign * ((a % 100) + (a / 100) * 60);
    tz->value.reset();
  }
  return ok;
}

void fatal_open(const char* name) {
  fprintf(stderr, "Can't open: \"%s\"\n", name);
  exit(8);
}

void apply_zone_offset() {
  int west = -zone_offset;
  int a = west < 0 ? -west : west;
  char tz[64];
  // A POSIX zone string: read by the C library itself, no zone file involved.
  snprintf(tz, sizeof tz, "<%c%02d%02d>%s%d:%02d", zone_offset < 0 ? '-' : '+', a / 60, a % 60,
           west < 0 ? "-" : "", a / 60, a % 60);
  platform::set_env("TZ", tz);
  tzset();
}

void site_local_time(long long t, struct tm* out) {
  time_t shifted = static_cast<time_t>(t + static_cast<long long>(zone_offset) * 60);
  gmtime_r(&shifted, out);
}

int site_startup() {
  if (!load_site_config()) return 1;
  run_sequence = getseq();
  if (run_sequence <= 0) return 1;
  apply_zone_offset();
  return 0;
}

int run_in_spool_directory(int (*body)()) {
  std::string start = platform::current_directory();
  std::string spooldir = site_string("spooldir");
  if (change_directory(spooldir) != 0) {
    log_message(0, "cannot change to spool directory \"%s\"", spooldir.c_str());
    return 1;
  }
  int status = body();
  platform::change_dir(start, nullptr);
  return status;
}

bool check_caller_login(const std::string& name, const std::string& password) {
  const std::string* want_name = site_value("inlogin");
  const std::string* want_pass = site_value("inpasswd");
  if (!want_name || !want_pass) return false;
  // Compare every byte whatever differs, so the time taken tells a caller nothing.
  auto same = [](const std::string& a, const std::string& b) {
    unsigned diff = a.size() != b.size();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
  };
  bool name_ok = same(name, *want_name);
  bool pass_ok;
  if (want_pass->compare(0, 3, "$5$") == 0) {
    // A hash, so that a copy of the file gives no login.
    pass_ok = password_matches(password, *want_pass);
  } else {
    // Sites set up before hashes keep working; the called role's start-up tells them.
    pass_ok = same(password, *want_pass);
  }
  return name_ok && pass_ok;
}

}  // namespace sitecfg

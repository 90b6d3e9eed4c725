#include "transfer/spool_cleanup.h"

#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dirscan.h"
#include "platform/fs.h"
#include "sitecfg/log.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"
#include "transfer/received_files.h"

namespace trask {
namespace {

using sitecfg::log_message;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The kind of a spool file by its local name: 'c', 'd', 'x', or 0 for anything else.
char kind_of(const std::string& local) {
  if (local.size() < 3 || (local[1] != '_' && local[1] != '.')) return 0;
  char k = static_cast<char>(std::tolower(static_cast<unsigned char>(local[0])));
  return k == 'c' || k == 'd' || k == 'x' ? k : 0;
}

// The local names of the spool files a work file sends (its S lines) or an execute file
// reads (its F and I lines).
std::vector<std::string> named_files(const std::string& path, char kind) {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> lines;
  sitecfg::read_word_lines(path, &lines);
  for (const std::vector<std::string>& w : lines) {
    if (w.size() < 2) continue;
    bool names_one = kind == 'c' ? w[0] == "S" : (w[0] == "F" || w[0] == "I");
    if (names_one) names.push_back(lower(sitecfg::spool_to_local_name(w[1])));
  }
  return names;
}

// A receiver that was killed leaves its file under the temporary name; one nobody has
// written to for so long belongs to no transfer still running.
void remove_dead_temp_files(const std::string& dir) {
  std::vector<std::string> files;
  if (dir.empty() || !platform::list_regular_files(dir, &files, nullptr)) return;
  int64_t cutoff = platform::clock().now() - kDeadTempSeconds;
  for (const std::string& f : files) {
    std::string path = sitecfg::join_path(dir, f);
    if (f.rfind("tm_", 0) != 0 || platform::stat_or_missing(path).mtime > cutoff) continue;
    log_message(1, "removed %s, left by a transfer that never ended", path.c_str());
    platform::remove_file(path, nullptr);
  }
}

}  // namespace

void remove_stale_files() {
  remove_dead_temp_files(sitecfg::site_string("spooldir"));
  remove_dead_temp_files(sitecfg::site_string("pubdir"));
  long long days = sitecfg::site_count("staledays", kStaleDays);
  if (days <= 0) return;
  std::string dir = sitecfg::site_string("spooldir");
  std::vector<std::string> files;
  if (!platform::list_regular_files(dir, &files, nullptr)) return;
  std::set<std::string> present, referenced;
  for (const std::string& f : files) present.insert(lower(f));
  for (const std::string& f : files) {
    char k = kind_of(f);
    if (k != 'c' && k != 'x') continue;
    for (const std::string& n : named_files(sitecfg::join_path(dir, f), k)) referenced.insert(n);
  }
  int64_t cutoff = platform::clock().now() - days * 24 * 60 * 60;
  for (const std::string& f : files) {
    char k = kind_of(f);
    std::string path = sitecfg::join_path(dir, f);
    if ((k != 'd' && k != 'x') || platform::stat_or_missing(path).mtime > cutoff) continue;
    std::string why;
    if (k == 'd' && !referenced.count(lower(f))) why = "no work or execute file names it";
    for (const std::string& n : k == 'x' ? named_files(path, 'x') : std::vector<std::string>{})
      if (!present.count(n)) why = "its input " + n + " never came";
    if (why.empty()) continue;
    log_message(1, "removed %s after %lld days: %s", f.c_str(), days, why.c_str());
    platform::remove_file(path, nullptr);
    remove_received(f);
  }
}

}  // namespace trask

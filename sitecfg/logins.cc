/*
 * Decides which login a name and password open, first from the lines of the logins file and then
 * from the single inlogin of the configuration. The file is read again for each lookup, so an edit
 * counts from the next one. The lookup and the start-up report share one test of the file's type
 * and mode, so what is reported as refused is also what is refused.
 */
#include "sitecfg/logins.h"

#include <algorithm>

#include "platform/fs.h"
#include "sitecfg/log.h"
#include "sitecfg/password_hash.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"

namespace sitecfg {
namespace {

// What an unknown name is checked against, so that it costs as much as a wrong password.
constexpr const char* kNoSuchLogin = "$5$nosuchlogin$0000000000000000000000000000000000000000000";

std::string logins_path() { return join_path(site_string("confdir"), kLoginsFile); }

// Why the file may not be used, or "" when it may.
std::string unsafe_because(const platform::FileInfo& info) {
  if (!info.is_regular) return "is not a plain file";
  // Only the read and write bits of group and others count: 0640 & 066 is 040, so the file is
  // refused, while 0600 & 066 is 0.
  if (info.mode & 066) return "can be read or written by others";
  return "";
}

struct LoginLine {
  CallerLogin login;
  std::string hash;
};

// Empty parts are dropped: "relaysite,,abc" gives two names, and "" gives none, which makes
// read_logins_file reject the line.
std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// The lines of confdir/"logins": none when it is missing or open to others; unusable
// lines are reported and left out.
std::vector<LoginLine> read_logins_file() {
  std::vector<LoginLine> logins;
  std::string path = logins_path();
  platform::FileInfo info;
  std::string text;
  if (!platform::stat_path(path, &info, nullptr) || !info.exists || !unsafe_because(info).empty() ||
      !platform::read_file(path, &text, nullptr))
    return logins;
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank and comment lines are skipped, so that a reported number is the line's
    // place in the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t c1 = line.find(':');
    size_t c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
    LoginLine l;
    if (c2 != std::string::npos) {
      l.login.name = line.substr(0, c1);
      l.hash = line.substr(c1 + 1, c2 - c1 - 1);
      l.login.systems = split_commas(line.substr(c2 + 1));
    }
    // A line short of two colons leaves the fields empty and fails here too. The message gives
    // only path and number, because the rejected line may hold a password in clear.
    if (l.login.name.empty() || l.hash.compare(0, 3, "$5$") != 0 || l.login.systems.empty()) {
      log_message(0, "%s: line %d is no \"login:hash:system,...\" line; ignored", path.c_str(), number);
      continue;
    }
    logins.push_back(std::move(l));
  }
  return logins;
}

}  // namespace

bool CallerLogin::may_claim(const std::string& system) const {
  return every_system || std::find(systems.begin(), systems.end(), system) != systems.end();
}

// A name may stand on several lines, each with its own password and systems; the first line whose
// hash matches wins. File lines come before inlogin, so where both would match, the caller gets
// the narrower list of systems.
std::optional<CallerLogin> find_caller_login(const std::string& name, const std::string& password) {
  bool tried = false;
  for (const LoginLine& l : read_logins_file()) {
    if (l.login.name != name) continue;
    tried = true;
    if (password_matches(password, l.hash)) return l.login;
  }
  if (const std::string* single = site_value("inlogin"); single && *single == name) {
    tried = true;
    if (check_caller_login(name, password)) {
      CallerLogin login;
      login.name = name;
      login.every_system = true;
      return login;
    }
  }
  // The result is dropped; the call is made for its work alone.
  if (!tried) password_matches(password, kNoSuchLogin);
  return std::nullopt;
}

void report_caller_logins() {
  std::string path = logins_path();
  if (site_value("inlogin"))
    log_message(0, "inlogin lets every caller claim every neighbour and take its work; give each neighbour a login of its own in %s",
                path.c_str());
  if (const std::string* pass = site_value("inpasswd"); pass && pass->compare(0, 3, "$5$") != 0)
    log_message(0, "inpasswd is kept in clear; store its $5$ hash instead");
  platform::FileInfo info;
  if (platform::stat_path(path, &info, nullptr) && info.exists) {
    std::string why = unsafe_because(info);
    if (!why.empty()) log_message(0, "%s %s: none of its logins is accepted", path.c_str(), why.c_str());
  }
}

}  // namespace sitecfg

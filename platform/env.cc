/*
 * Answers questions about the process and its user from the C environment, the password database,
 * the host name call and /proc. Results are returned as copies, so they outlive the system's
 * buffers, and an empty optional stands for "not known". The environment is shared by the whole
 * process, so set_env and unset_env must not run while another thread reads it.
 */
#include "platform/env.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  // Only an unset variable gives nullopt; one set to nothing gives an empty string.
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> get_env_nocase(const std::string& name) {
  // The exact spelling wins over a variant that stands earlier in the environment.
  if (auto v = get_env(name)) return v;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    size_t n = static_cast<size_t>(eq - *e);
    // The length test keeps "PATH" (4) from matching "PATHEXT=..." (7). The value starts after the
    // first '=' and may contain more of them.
    if (n == name.size() && strncasecmp(*e, name.c_str(), n) == 0) return std::string(eq + 1);
  }
  return std::nullopt;
}

void set_env(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }
void unset_env(const std::string& name) { ::unsetenv(name.c_str()); }

std::vector<std::string> environment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

bool user_exists(const std::string& user) {
  struct passwd pw, *res = nullptr;
  char buf[4096];
  // getpwnam_r returns 0 for an unknown user too and only leaves `res` null, so both are tested.
  return !user.empty() && getpwnam_r(user.c_str(), &pw, buf, sizeof buf, &res) == 0 && res;
}

std::optional<std::string> user_home(const std::string& user) {
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (getpwnam_r(user.c_str(), &pw, buf, sizeof buf, &res) != 0 || !res || !res->pw_dir) return std::nullopt;
  return std::string(res->pw_dir);
}

std::optional<std::string> current_user_name() {
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) != 0 || !res || !res->pw_name) return std::nullopt;
  return std::string(res->pw_name);
}

std::string host_name() {
  char buf[256] = {0};
  // The last byte stays zero, so the name is terminated even if it was cut.
  if (gethostname(buf, sizeof buf - 1) != 0) return "localhost";
  return buf;
}

int process_id() { return static_cast<int>(getpid()); }

std::optional<std::string> own_executable() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink adds no terminator and cuts silently, so a completely filled buffer may hold only
  // part of the path and is refused.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace platform

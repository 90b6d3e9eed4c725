// Minimal store so that other modules link; the full variable machinery replaces it.
#include "mailshell/core/variables.h"

#include <map>

#include "platform/env.h"

namespace zelk {
namespace {
std::map<std::string, std::string>& store() {
  static std::map<std::string, std::string> s;
  return s;
}
}  // namespace

std::optional<std::string> get_variable(const std::string& name) {
  auto it = store().find(name);
  if (it != store().end()) return it->second;
  return platform::get_env_nocase(name);
}

int set_variable(const std::string& name, const std::optional<std::string>& value) {
  store()[name] = value.value_or("");
  return 0;
}

int unset_variable(const std::string& name) {
  store().erase(name);
  return 0;
}

}  // namespace zelk

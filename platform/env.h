#ifndef PLATFORM_ENV_H_
#define PLATFORM_ENV_H_

#include <optional>
#include <string>
#include <vector>

/// The process environment and the user's identity, for every program of the suite.
namespace platform {

std::optional<std::string> get_env(const std::string& name);
/// Looks a name up without regard to case (how unset zelk variables fall back).
std::optional<std::string> get_env_nocase(const std::string& name);
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);
/// Every "NAME=value" entry, in the order the system keeps them.
std::vector<std::string> environment();

/// Whether the password database knows the user.
bool user_exists(const std::string& user);
/// The home directory of a named user from the password database.
std::optional<std::string> user_home(const std::string& user);
/// The login name of the real user id, when the password database knows it.
std::optional<std::string> current_user_name();
std::string host_name();
int process_id();
/// The path of the running program's file, when the system tells it.
std::optional<std::string> own_executable();

}  // namespace platform

#endif  // PLATFORM_ENV_H_

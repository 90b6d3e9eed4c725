#ifndef SITECFG_LOGINS_H_
#define SITECFG_LOGINS_H_

#include <optional>
#include <string>
#include <vector>

/// Who may log in when trask answers a call, and which neighbours each login may claim
/// to be. The site keeps one line per login in confdir/"logins", readable by the site
/// alone: "login:hash:system,system" with the password's "$5$" crypt hash. The single
/// inlogin/inpasswd of the system file still works and may claim every neighbour.
namespace sitecfg {

constexpr const char* kLoginsFile = "logins";

struct CallerLogin {
  std::string name;
  bool every_system = false;  // the single inlogin
  std::vector<std::string> systems;
  /// Whether a caller that logged in so may go on as `system` (a full systems-file name).
  bool may_claim(const std::string& system) const;
};

/// The login a caller's name and password open, or nullopt. Takes the same time for an
/// unknown name as for a wrong password.
std::optional<CallerLogin> find_caller_login(const std::string& name, const std::string& password);

/// Logs at start-up of the called role what a site should mend: that inlogin lets every
/// caller claim every neighbour, an inpasswd kept in clear, and a logins file that others
/// could read or change (none of whose logins is then accepted).
void report_caller_logins();

}  // namespace sitecfg

#endif  // SITECFG_LOGINS_H_

#ifndef SITECFG_SITE_CONFIG_H_
#define SITECFG_SITE_CONFIG_H_

#include <cstdio>
#include <optional>
#include <string>

/// The site parameters of trask, mdrop and ketch, read from the system file named by
/// VESKSYSRC and the user file named by VESKUSRRC, and the start-up both programs share.
namespace sitecfg {

/// One row of the parameter table; the table ends with a row whose keyword is null.
struct SiteParam {
  const char* keyword;  // lower case
  std::optional<std::string> value;
  bool required;
  bool system_only;
  bool names_path = false;  // a file, directory or device: as long as Linux allows
};
extern SiteParam site_params[];

/// The longest path Linux takes (PATH_MAX less its NUL); fields that name a file, a
/// device or a host are held to this and nothing shorter.
constexpr size_t kPathMax = 4095;

/// The value of a parameter, or null when it is unset (or no such keyword exists).
const std::string* site_value(const char* keyword);
/// The value, or "" when unset.
std::string site_string(const char* keyword);
/// A parameter that holds a count (decimal digits): its value (at most 2^40), or
/// `fallback` when it is unset or (reported) not a count.
long long site_count(const char* keyword, long long fallback);
/// Sets or (with nullopt) clears a parameter; for programs that set values themselves and tests.
void set_site_value(const char* keyword, std::optional<std::string> value);

/// Minutes east of UTC, from tzoffset.
extern int zone_offset;

/// Reads both files into the table; 1 when the configuration is usable, 0 when it is not
/// (the reasons have been reported).
int load_site_config();
/// Reads one open configuration file into the table; returns 1.
int read_config_file(FILE* f, bool system_file);

/// Reports a file that cannot be opened and ends the program with status 8.
[[noreturn]] void fatal_open(const char* name);

/// The run's one sequence number, taken by site_startup.
extern long run_sequence;

/// The start-up of trask, mdrop and ketch: load the configuration, take the run's
/// sequence number, set the time zone. Returns 0, or the exit status (1) to end with.
int site_startup();

/// trask's last start-up step: runs `body` in spooldir (created when missing), then
/// returns to the directory it started in. Returns the body's status, 1 when spooldir
/// cannot be entered.
int run_in_spool_directory(int (*body)());

/// Makes local-time conversions of this process use zone_offset, without DST.
void apply_zone_offset();
/// Broken-down local time of `t` in the site's zone (independent of the system's zone files).
void site_local_time(long long t, struct tm* out);

/// Whether a caller's login name and password are the ones this site configured for
/// the called role: "inlogin" and "inpasswd", the latter best a "$5$" crypt hash of the
/// password (a clear one is still accepted; report_caller_logins warns of it). False when either is unset.
bool check_caller_login(const std::string& name, const std::string& password);

}  // namespace sitecfg

#endif  // SITECFG_SITE_CONFIG_H_

#ifndef SITECFG_PASSWORD_HASH_H_
#define SITECFG_PASSWORD_HASH_H_

#include <string>

/// Password hashes in the common "$5$" (SHA-256) crypt form, so that the site keeps the
/// callers' password only as a hash that `openssl passwd -5` or `mkpasswd -m sha-256`
/// can make. (The longer "$6$" texts do not fit a 79-character configuration line.)
namespace sitecfg {

/// The crypt text of `key` for a setting "$5$[rounds=N$]salt[$...]"; "" when the
/// setting is not of that form.
std::string sha256_crypt(const std::string& key, const std::string& setting);

/// Whether `key` matches `hash` (compared in constant time).
bool password_matches(const std::string& key, const std::string& hash);

}  // namespace sitecfg

#endif  // SITECFG_PASSWORD_HASH_H_

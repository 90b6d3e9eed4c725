#ifndef MAILSHELL_COMPOSE_SIGNATURE_H_
#define MAILSHELL_COMPOSE_SIGNATURE_H_

#include <cstdint>
#include <cstdio>
#include <string>

/// Signatures (`autosign`, `autosign2`) and fortunes (`fortune`, `fortunates`) appended
/// to a letter just before it is handed over.
namespace zelk {

/// The fortune program when `fortune` names none of its own.
inline constexpr const char* kFortuneProgram = "/usr/games/fortune";
/// The signature file in the home directory when `autosign` gives none.
inline constexpr const char* kSignatureFile = ".signature";

/// `recipients`: the bare To and Cc addresses joined by ", ". Appends the signature when
/// SIGN is in `flags` and the fortune when DO_FORTUNE is. A signature command gets the
/// recipients as separate arguments, each shell-quoted: an address is never shell text.
void sign_letter(const std::string& recipients, uint32_t flags, std::FILE* letter);

/// True when every recipient matches an entry of `list`; otherwise false with the first
/// recipient that matches nothing in `unmatched` (when given).
bool match_recipients(const std::string& recipients, const std::string& list,
                      std::string* unmatched);

/// The command line the fortune step runs, from the variable `fortune`.
std::string fortune_command();

}  // namespace zelk

#endif  // MAILSHELL_COMPOSE_SIGNATURE_H_

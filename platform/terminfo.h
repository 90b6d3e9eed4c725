#ifndef PLATFORM_TERMINFO_H_
#define PLATFORM_TERMINFO_H_

#include <string>
#include <vector>

/// The terminal description of the system's terminfo database, for the line editor's
/// keys: which bytes a terminal of a given type sends for its special keys.
namespace platform {

/// The string capabilities `names` (terminfo names such as "kcub1", or extended ones
/// such as "kLFT5") of terminal type `term`, in the same order; "" for one the type does
/// not have. False, with the reason in *err, when the database does not know the type.
bool terminfo_strings(const std::string& term, const std::vector<std::string>& names,
                      std::vector<std::string>* values, std::string* err);

}  // namespace platform

#endif  // PLATFORM_TERMINFO_H_

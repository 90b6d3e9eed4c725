#ifndef MAILSHELL_CORE_VARIABLES_H_
#define MAILSHELL_CORE_VARIABLES_H_

#include <optional>
#include <string>

/// zelk's variables. Other modules read a variable only through get_variable: "set" is a
/// value present, "empty" is no value or "".
namespace zelk {

/// The variable's value ("" when set without one); a name that is not set falls back to
/// the environment without regard to case; none when neither has it.
std::optional<std::string> get_variable(const std::string& name);
inline bool var_set(const std::string& name) { return get_variable(name).has_value(); }

/// Sets a variable (value none: set without a value) with every side effect of `set`.
int set_variable(const std::string& name, const std::optional<std::string>& value);
int unset_variable(const std::string& name);

}  // namespace zelk

#endif  // MAILSHELL_CORE_VARIABLES_H_

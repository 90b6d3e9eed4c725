#ifndef MAILSHELL_BASE_VAR_CATALOGUE_H_
#define MAILSHELL_BASE_VAR_CATALOGUE_H_

#include <string>

/// The fixed table of documented variables that set ?name and set ?all show.
namespace zelk {

struct VarDoc {
  const char* name;
  /// What the value is, or nullptr for a variable that is only set or unset;
  /// a leading "-" marks the value as optional.
  const char* prompt;
  const char* description;
};

extern const VarDoc var_catalogue[];
extern const int var_catalogue_size;
/// The row of `name` in the table, or in the few variables added to it since.
const VarDoc* find_var_doc(const std::string& name);

}  // namespace zelk

#endif  // MAILSHELL_BASE_VAR_CATALOGUE_H_

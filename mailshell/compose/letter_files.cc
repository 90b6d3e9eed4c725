#include "mailshell/compose/letter_files.h"

// PLACEHOLDER: replaced by the hand-off code.
namespace zelk {

int letter_file_copy(const std::string&, std::FILE*, const char*) { return -1; }
int empty_letter() { return -1; }

}  // namespace zelk

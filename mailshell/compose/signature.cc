#include "mailshell/compose/signature.h"

// PLACEHOLDER: replaced by the signature code.
namespace zelk {

void sign_letter(const std::string&, uint32_t, std::FILE*) {}
bool match_recipients(const std::string&, const std::string&, std::string*) { return false; }

}  // namespace zelk

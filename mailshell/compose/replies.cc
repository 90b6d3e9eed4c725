#include "mailshell/compose/replies.h"

#include "mailshell/compose/letter.h"
#include "mailshell/reading/reply_addr.h"

// PLACEHOLDER: replaced by the reply code.
namespace zelk {

void fill_reply_headers(const std::vector<int>& msgs, bool all, const std::optional<std::string>&) {
  for (int n : msgs) {
    if (!letter.hdr_to.empty()) letter.hdr_to += ", ";
    letter.hdr_to += reply_address(n, all);
  }
}

}  // namespace zelk

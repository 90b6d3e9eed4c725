#include "mailshell/compose/send.h"

#include "mailshell/base/output.h"

// PLACEHOLDER: replaced by the hand-off code.
namespace zelk {

int send_letter() {
  print("sending not built\n");
  return kNotSent;
}

int write_edit_headers(std::FILE*) { return -1; }

void dead_letter(int) {}

}  // namespace zelk

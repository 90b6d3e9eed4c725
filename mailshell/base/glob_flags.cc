#include "mailshell/base/glob_flags.h"

namespace zelk {

uint32_t glob_flags = 0;
int debug = 0;

}  // namespace zelk

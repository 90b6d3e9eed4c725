/*
 * Both atomics are constant-initialised to zero, before any dynamic initialiser runs.
 */
#include "mailshell/base/glob_flags.h"

namespace zelk {

FlagWord glob_flags{0};
std::atomic<int> debug{0};

}  // namespace zelk

/*
 * Holds the shared letter; a reset drops letter_fp without closing it.
 */
#include "mailshell/compose/letter.h"

namespace zelk {

Letter letter;

void reset_letter() { letter = Letter{}; }

}  // namespace zelk

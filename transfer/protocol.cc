#include "transfer/protocol.h"

namespace trask {

const Protocol* proto = nullptr;

}  // namespace trask

// Linked into every zelk unit test: the layers meet through the hooks that start-up
// installs, so the tests install them before any test runs.
#include <gtest/gtest.h>

#include "mailshell/core/wiring.h"

namespace {

class HooksEnvironment : public testing::Environment {
 public:
  void SetUp() override { zelk::install_hooks(); }
};

const testing::Environment* const kHooks = testing::AddGlobalTestEnvironment(new HooksEnvironment);

}  // namespace

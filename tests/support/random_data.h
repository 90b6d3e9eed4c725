#ifndef TESTS_SUPPORT_RANDOM_DATA_H_
#define TESTS_SUPPORT_RANDOM_DATA_H_

#include <random>
#include <string>

/// File contents for transfer tests: every byte value, the same for the same seed.
namespace testing_support {

inline std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_RANDOM_DATA_H_

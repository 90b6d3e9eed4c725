#ifndef TESTS_SUPPORT_TYPED_KEYS_H_
#define TESTS_SUPPORT_TYPED_KEYS_H_

#include <string>

namespace testing_support {

/// The keys a unit test types at zelk's line editor: while one of these lives, the
/// terminal reads come from its text, and end of input follows the last key.
class TypedKeys {
 public:
  TypedKeys();
  ~TypedKeys();
  TypedKeys(const TypedKeys&) = delete;
  TypedKeys& operator=(const TypedKeys&) = delete;
  /// Replaces what is still to be read.
  void type(const std::string& keys);
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_TYPED_KEYS_H_

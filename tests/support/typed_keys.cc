#include "tests/support/typed_keys.h"

#include "platform/terminal.h"

namespace testing_support {

namespace {

// The byte source is a plain function, so the text lives here.
std::string keys;
size_t next_key = 0;

int typed_byte(int) { return next_key < keys.size() ? static_cast<unsigned char>(keys[next_key++]) : -1; }

}  // namespace

TypedKeys::TypedKeys() {
  type("");
  platform::set_byte_source(typed_byte);
}

TypedKeys::~TypedKeys() { platform::set_byte_source(nullptr); }

void TypedKeys::type(const std::string& text) {
  keys = text;
  next_key = 0;
}

}  // namespace testing_support

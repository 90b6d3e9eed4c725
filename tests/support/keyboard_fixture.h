#ifndef TESTS_SUPPORT_KEYBOARD_FIXTURE_H_
#define TESTS_SUPPORT_KEYBOARD_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/history_list.h"
#include "mailshell/base/variables.h"
#include "mailshell/terminal/key_maps.h"
#include "mailshell/terminal/line_input.h"
#include "tests/support/typed_keys.h"

namespace testing_support {

using zelk::discard_macro_input;
using zelk::edit_line;
using zelk::glob_flags;
using zelk::init_terminal_input;
using zelk::REDIRECT;
using zelk::wrapcolumn;

/// Standard input replaced by a pipe, for the test's lifetime, so that it is no terminal
/// (the editing characters are the defaults); the keys come from a terminal's byte
/// source, or with type_piped from the pipe itself. The key maps and the history start
/// and end empty.
class KeyboardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_stdin_ = ::dup(0);
    glob_flags = REDIRECT;
    wrapcolumn = 0;
    init_terminal_input();
    discard_macro_input();
    zelk::line_map.clear();
    zelk::compose_map.clear();
    zelk::clear_history();
  }
  void TearDown() override {
    terminal_.reset();
    ::dup2(saved_stdin_, 0);
    ::close(saved_stdin_);
    glob_flags = 0;
    wrapcolumn = 0;
    discard_macro_input();
    zelk::line_map.clear();
    zelk::compose_map.clear();
    zelk::clear_history();
  }
  void type(const std::string& keys) {
    type_piped("");
    terminal_ = std::make_unique<TypedKeys>();
    terminal_->type(keys);
  }
  void type_piped(const std::string& keys) {
    terminal_.reset();
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ::close(p[1]);
    ::dup2(p[0], 0);
    ::close(p[0]);
  }
  // Reads one line; *echo gets what was shown.
  int read_line(std::string* line, size_t size, std::string* echo, std::string* bell = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int r = edit_line(line, size, line->size());
    *echo = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    if (bell) *bell = err;
    return r;
  }

 private:
  int saved_stdin_ = -1;
  std::unique_ptr<TypedKeys> terminal_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_KEYBOARD_FIXTURE_H_

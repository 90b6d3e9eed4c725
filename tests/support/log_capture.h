#ifndef TESTS_SUPPORT_LOG_CAPTURE_H_
#define TESTS_SUPPORT_LOG_CAPTURE_H_

#include <cstdio>
#include <string>

#include "sitecfg/log.h"

/// Sends the transfer log to a temporary file for the life of the object, so a test can
/// read exactly what was logged. For tests linked with the site library.
namespace testing_support {

class LogCapture {
 public:
  explicit LogCapture(int level = 20) : saved_level_(sitecfg::debuglevel), file_(tmpfile()) {
    sitecfg::debuglevel = level;
    sitecfg::set_log_stream(file_);
  }
  ~LogCapture() {
    sitecfg::set_log_stream(nullptr);
    sitecfg::debuglevel = saved_level_;
    fclose(file_);
  }
  std::string text() const {
    fflush(file_);
    std::string out;
    rewind(file_);
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    fseek(file_, 0, SEEK_END);
    return out;
  }
  bool has(const std::string& s) const { return text().find(s) != std::string::npos; }

 private:
  int saved_level_;
  FILE* file_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_LOG_CAPTURE_H_

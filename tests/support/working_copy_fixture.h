#ifndef TESTS_SUPPORT_WORKING_COPY_FIXTURE_H_
#define TESTS_SUPPORT_WORKING_COPY_FIXTURE_H_

#include <cstdio>
#include <string>
#include <vector>

#include "mailshell/base/session.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/folders/msg_access.h"
#include "tests/support/sandbox.h"

/// Test fixture: a working copy made from message texts with a table that points into it,
/// without going through the folder loader, so that copying is tested on exact bytes.
namespace zelk {

class WorkingCopy {
 public:
  ~WorkingCopy() {
    if (tempfp) std::fclose(tempfp);
    tempfp = nullptr;
    msg_cnt = 0;
  }
  /// Every message starts UNREAD; m_lines counts its lines.
  void load(const std::vector<std::string>& texts) {
    if (tempfp) std::fclose(tempfp);
    std::string all;
    msg.assign(texts.size() + 1, Msg());
    for (size_t i = 0; i < texts.size(); ++i) {
      msg[i].m_offset = static_cast<int64_t>(all.size());
      msg[i].m_size = static_cast<int64_t>(texts[i].size());
      int lines = 0;
      for (char c : texts[i]) lines += c == '\n';
      if (!texts[i].empty() && texts[i].back() != '\n') ++lines;
      msg[i].m_lines = lines;
      msg[i].m_flags = UNREAD;
      msg[i].m_date_recv = msg[i].m_date_sent = "1704189600Tue";
      all += texts[i];
    }
    tempfile = box_.write("working", all);
    tempfp = std::fopen(tempfile.c_str(), "r");
    msg_cnt = static_cast<int>(texts.size());
    current_msg = 0;
    // As a folder load does: header lookups must not answer from the last table's text.
    note_table_changed();
  }
  std::string contents() const { return box_.read("working"); }
  std::string dir() const { return box_.root(); }
  std::string read(const std::string& rel) const { return box_.read(rel); }
  testing_support::Sandbox& box() { return box_; }

 private:
  testing_support::Sandbox box_;
};

}  // namespace zelk

#endif  // TESTS_SUPPORT_WORKING_COPY_FIXTURE_H_

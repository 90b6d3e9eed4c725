#include "mailshell/terminal/pager.h"
#include "mailshell/core/help.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/reading/display.h"

namespace zelk {

namespace {

// The help file is read in pieces of this many characters; a longer line is matched
// and shown piece by piece.
constexpr size_t kPiece = 511;

/// Reads the help file as text: a line at a time, a CR before the LF dropped, and each
/// line handed out in pieces of at most kPiece characters (the last one keeps the LF).
class PieceReader {
 public:
  explicit PieceReader(std::FILE* f) : f_(f) {}

  bool next(std::string* piece) {
    if (at_ >= line_.size() && !fill()) return false;
    *piece = line_.substr(at_, kPiece);
    at_ += piece->size();
    return true;
  }

 private:
  bool fill() {
    line_.clear();
    at_ = 0;
    int c;
    while ((c = std::getc(f_)) != EOF) {
      line_ += static_cast<char>(c);
      if (c == '\n') break;
    }
    if (line_.size() >= 2 && line_[line_.size() - 2] == '\r' && line_.back() == '\n')
      line_.erase(line_.size() - 2, 1);
    return !line_.empty();
  }

  std::FILE* f_;
  std::string line_;
  size_t at_ = 0;
};

}  // namespace

int help_display(const std::vector<std::string>& lines) {
  page_output(PAGE_START, nullptr);
  for (const std::string& l : lines)
    if (page_output(PAGE_LINE, l + "\n") < 0) break;
  page_output(PAGE_FINISH, nullptr);
  return 0;
}

int help_display(const std::string& topic, const std::string& path) {
  int flag = 0;
  std::string file = expand_path(path, &flag);
  if (flag < 0) {
    print("Cannot open help file \"%s\": %s\n", path.c_str(), file.c_str());
    return -1;
  }
  if (flag == 1) {
    print("Help file \"%s\" is a directory?!?\n", file.c_str());
    return -1;
  }
  std::FILE* f = std::fopen(file.c_str(), "re");
  if (!f) {
    print("Cannot open help file \"%s\".\n", file.c_str());
    return -1;
  }
  // An empty topic would make the heading "%%", the line that closes a section.
  const std::string heading = topic.empty() ? std::string() : "%" + topic + "%\n";
  PieceReader in(f);
  std::string piece;
  bool found = false;
  while (!found && in.next(&piece)) found = piece[0] == '%' && piece == heading;
  if (!found) {
    print("There is no help found for \"%s\".\n", topic.c_str());
    std::fclose(f);
    return 0;
  }
  page_output(PAGE_START, nullptr);
  while (in.next(&piece) && piece != "%%\n")
    if (page_output(PAGE_LINE, piece) < 0) break;
  page_output(PAGE_FINISH, nullptr);
  std::fclose(f);
  return 0;
}

int show_command_help(const std::string& topic) { return help_display(topic, cmd_help_path); }

int help_command(Argv& argv, MsgList&) {
  std::string topic = "general";
  if (argv.size() > 1) topic = argv[1][0] == '-' ? "help" : argv[1];
  return command_help(topic);
}

}  // namespace zelk

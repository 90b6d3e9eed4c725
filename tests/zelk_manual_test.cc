// zelk(1) and the command help file must not disagree: every command that the help
// file describes is in the page, and the page lists no command the help file lacks.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace {

std::vector<std::string> lines_of(const std::string& path) {
  std::string text;
  EXPECT_TRUE(platform::read_file(path, &text, nullptr)) << path;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A section opens with the lines that name its commands ("save [-f] ... (also: s)"),
// up to an empty line or the first line of prose.
bool names_commands(const std::string& line, bool first) {
  if (line.empty() || line[0] == ' ' || line[0] == '\t') return false;
  if (first || line.find('[') != std::string::npos || line.find(' ') == std::string::npos) return true;
  static const std::regex column(R"([^.!?:]  +\S)");
  return std::regex_search(line, column);
}

std::set<std::string> help_file_commands(const std::string& path) {
  std::set<std::string> names;
  static const std::regex section("%([^%]+)%");
  static const std::regex also(R"(\(also: ([^)]*)\))");
  std::string topic;
  bool in_section = false, in_usage = false, first = false;
  for (const std::string& l : lines_of(path)) {
    std::smatch m;
    if (!in_section && std::regex_match(l, m, section)) {
      topic = m[1];
      // These are introductions, not commands.
      in_section = true;
      in_usage = topic != "general" && topic != "init" && topic != "mime";
      first = true;
      continue;
    }
    if (!in_section) continue;
    if (l == "%%") {
      in_section = false;
      continue;
    }
    if (in_usage && names_commands(l, first)) {
      names.insert(l.substr(0, l.find(' ')));
      if (std::regex_search(l, m, also)) {
        std::istringstream words(m[1].str());
        for (std::string w; std::getline(words, w, ',');) names.insert(w.substr(w.find_first_not_of(' ')));
      }
    } else {
      in_usage = false;
    }
    first = false;
  }
  return names;
}

std::string unescaped(std::string s) {
  for (size_t p; (p = s.find("\\-")) != std::string::npos;) s.replace(p, 2, "-");
  for (size_t p; (p = s.find("\\e")) != std::string::npos;) s.replace(p, 2, "\\");
  return s;
}

TEST(ZelkManual, NamesEveryCommandOfTheHelpFileAndNoOther) {
  const std::set<std::string> commands = help_file_commands(std::string(SOURCE_DIR) + "/data/cmd_help");
  ASSERT_GT(commands.size(), 50u);  // the parse found the help file's commands at all
  std::set<std::string> bold, entries;
  static const std::regex bold_word(R"(\\fB([^\\ ]+)\\fR)");
  bool in_commands = false, after_tp = false;
  for (const std::string& raw : lines_of(std::string(SOURCE_DIR) + "/man/zelk.1")) {
    const std::string l = unescaped(raw);
    if (l.starts_with(".SH")) in_commands = l == ".SH COMMANDS";
    for (std::sregex_iterator it(l.begin(), l.end(), bold_word), end; it != end; ++it) bold.insert((*it)[1]);
    std::smatch m;
    if (in_commands && after_tp && std::regex_search(l, m, bold_word) && m.position(0) == 0) entries.insert(m[1]);
    after_tp = l == ".TP";
  }
  for (const std::string& c : commands) EXPECT_TRUE(bold.count(c)) << c << " is in the help file, not in zelk.1";
  for (const std::string& e : entries) EXPECT_TRUE(commands.count(e)) << e << " is in zelk.1, not in the help file";
}

}  // namespace

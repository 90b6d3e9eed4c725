#include "mailshell/folders/file_patterns.h"

#include <algorithm>

#include "mailshell/base/patterns.h"
#include "mailshell/base/shell_words.h"
#include "mailshell/folders/file_names.h"
#include "platform/dirscan.h"
#include "platform/fs.h"

namespace zelk {

namespace {

void glob_path(const std::string& path, size_t offset, std::vector<std::string>* names);

// A name beginning with "." is found only by a component that begins with one.
bool match_entry_name(const std::string& name, const std::string& component) {
  if (name[0] == '.' && component[0] != '.') return false;
  return match_pattern(name, component);
}

// The entries of `dir` ("" for the current one) that match `component`, each with the
// rest of the path searched in turn when there is one.
void glob_directory(const std::string& dir, const std::string& component, const std::string* rest,
                    std::vector<std::string>* names) {
  std::vector<std::string> entries;
  if (!platform::list_entry_names(dir, &entries, nullptr)) return;
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  for (const std::string& e : entries) {
    if (!match_entry_name(e, component)) continue;
    std::string path = base + e;
    if (rest) path += "/" + *rest;
    // A name found on disk that does not fit the buffer is left out, not cut.
    if (path.size() >= kPatternBufferSize) continue;
    if (!rest) {
      names->push_back(std::move(path));
      continue;
    }
    // The search goes on after the entry: its name is a name, never a pattern.
    const size_t after = base.size() + e.size() + 1;
    glob_path(path, after, names);
  }
}

// The names of `path`, whose wildcards are searched for from `offset` on.
void glob_path(const std::string& path, size_t offset, std::vector<std::string>* names) {
  const size_t wild = path.find_first_of("?*[{", offset);
  if (wild == std::string::npos) {
    if (platform::file_exists(path)) names->push_back(path);
    return;
  }
  const size_t slash = path.rfind('/', wild);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t end = path.find('/', wild);
  const std::string component = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::string dir;
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  if (end == std::string::npos) {
    glob_directory(dir, component, nullptr, names);
  } else {
    const std::string rest = path.substr(end + 1);
    glob_directory(dir, component, &rest, names);
  }
}

// One alternative: a path by the user's conventions, then the file system's names.
void expand_alternative(const std::string& alternative, std::vector<std::string>* names) {
  int flag = 1;
  std::string path = expand_path(alternative, &flag);
  if (flag < 0) return;
  if (flag == 1 || !has_wildcards(path)) {
    names->push_back(std::move(path));
    return;
  }
  glob_path(path, 0, names);
}

}  // namespace

int expand_file_pattern(const std::string& pattern, std::vector<std::string>* names, std::string* err) {
  if (!names) return -1;
  names->clear();
  if (pattern.empty()) return 0;
  std::vector<std::string> alternatives;
  if (!expand_braces(pattern, &alternatives, err)) return -1;
  for (const std::string& a : alternatives) {
    if (a.size() >= kPatternBufferSize) {
      if (err) *err = "pattern too long";
      names->clear();
      return -1;
    }
    expand_alternative(a, names);
  }
  std::sort(names->begin(), names->end());
  names->erase(std::unique(names->begin(), names->end()), names->end());
  return static_cast<int>(names->size());
}

bool expand_one_name(const std::string& typed, bool must_exist, std::string* name, std::string* err) {
  // A name that came from a message is no pattern.
  if (!has_wildcards(typed) || holds_message_text(typed)) {
    *name = typed;
    return true;
  }
  std::vector<std::string> names;
  if (expand_file_pattern(typed, &names, err) < 0) return false;
  if (must_exist)
    std::erase_if(names, [](const std::string& n) { return !platform::file_exists(n); });
  if (names.empty()) {
    *err = "No match.";
    return false;
  }
  if (names.size() > 1) {
    *err = "Ambiguous:";
    for (size_t i = 0; i < names.size() && i < 5; ++i) *err += " " + display_path(names[i]);
    if (names.size() > 5) *err += " ...";
    return false;
  }
  *name = names[0];
  // A relative name found on disk may begin with a character of the conventions.
  if (!name->empty() && std::string_view("~+%&#\\").find((*name)[0]) != std::string_view::npos) *name = "./" + *name;
  return true;
}

}  // namespace zelk

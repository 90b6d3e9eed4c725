/*
 * Completes or lists file names for the word before the cursor. complete_word cuts the word off
 * the line, expand_word turns it into a pattern and collects the names, and ignore_matches may
 * move unwanted ones to the back. Then either list_names prints columns or complete_names changes
 * the line. A Completion carries the state between these steps, and its found, not names.size(),
 * says how many names count. Typed text is removed from the line directly, but new text arrives as
 * pushed macro input.
 */
#include "mailshell/folders/file_completion.h"

#include <algorithm>
#include <cstdio>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/patterns.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/folders/file_patterns.h"
#include "mailshell/terminal/completion.h"
#include "mailshell/terminal/line_input.h"

namespace zelk {

FileCompletionHooks file_completion_hooks;

// Patterns are tried on the part after the last "/", so "*.o" also matches "src/a.o". With the
// pattern "*.o", {"b.c", "a.o", "a.c"} becomes {"a.c", "b.c", "a.o"} and the result is 2. With no
// patterns the order is left as it was.
int partition_ignored(std::vector<std::string>* names, const std::vector<std::string>& patterns) {
  const int count = static_cast<int>(names->size());
  if (count <= 0 || patterns.empty()) return count;
  auto ignored = [&](const std::string& name) {
    size_t slash = name.rfind('/');
    std::string_view last = slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
    for (const std::string& p : patterns)
      if (match_pattern(last, p)) return true;
    return false;
  };
  auto mid = std::stable_partition(names->begin(), names->end(), [&](const std::string& n) { return !ignored(n); });
  std::sort(names->begin(), mid);
  std::sort(mid, names->end());
  return static_cast<int>(mid - names->begin());
}

int ignore_matches(std::vector<std::string>* names) {
  const int count = static_cast<int>(names->size());
  auto fignore = get_variable("fignore");
  // A single name is never ignored, so a file can still be completed when it is the only match.
  if (count < 2 || !fignore || fignore->empty() || !file_completion_hooks.split_words) return count;
  int argc = 0;
  std::optional<Argv> words = file_completion_hooks.split_words(*fignore, &argc);
  if (argc < 0) return -1;
  if (!words || words->empty()) return count;
  // ".o" leaves out every name that ends in ".o".
  for (std::string& w : *words)
    if (!w.empty() && w[0] == '.' && !has_wildcards(w)) w = "*" + w;
  if (debug != 0) {
    print("ignoring ");
    for (const std::string& w : *words) print("%s ", w.c_str());
    print("\n");
  }
  int kept = partition_ignored(names, *words);
  // When every name matches, nothing has been kept in front, and the whole sorted list is used as
  // if fignore were not set.
  return kept == 0 ? count : kept;
}

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ';' || c == '|'; }
bool is_special(char c) { return c == '+' || c == '~' || c == '%'; }

// What a completion is working with.
struct Completion {
  std::string* line;
  size_t* count;
  bool list;
  size_t start = 0;  // where the word begins
  std::string word;
  // Set when the typed word was itself a pattern with matches; the matches then replace the word
  // instead of extending it.
  bool exact = false;
  bool special = false;
  // Names are found as full paths; this asks shorten to turn them back into "+" or "~" form.
  bool short_form = false;
  std::vector<std::string> names;
  int found = 0;  // names in use (those fignore keeps come first); -1 after an error
};

// A name found for a "+" or "~" word the way the user typed it.
std::string shorten(const Completion& c, const std::string& name) {
  if (!c.short_form) return name;
  // With 1, a folder directory that does not exist yet still gives its path; with 0 the result
  // would be an error text.
  int flag = 1;
  std::string dir = c.word[0] == '+' ? expand_path("+", &flag) : home_dir();
  if (dir.empty() || name.compare(0, dir.size(), dir) != 0) return name;
  if (name.size() == dir.size()) return c.word[0] == '+' ? "+" : "~";
  // The directory must end at a "/": with the home "/home/u", "/home/u/x" becomes "~/x" but
  // "/home/u2/x" stays as it is.
  if (name[dir.size()] != '/') return name;
  return (c.word[0] == '+' ? "+" : "~/") + name.substr(dir.size() + 1);
}

void push_quoted(const std::string& text) {
  // Returns before QUOTE_MACRO is turned on, so the flag is not set when no text is pushed.
  if (text.empty()) return;
  turnon(glob_flags, QUOTE_MACRO);
  push_macro_text(text);
}

// Step 3: the names the word stands for.
void expand_word(Completion& c) {
  const std::string& w = c.word;
  std::string err;
  if (has_wildcards(w)) {
    c.special = true;
    c.short_form = w[0] == '+' || w[0] == '~';
    c.found = expand_file_pattern(w, &c.names, &err);
    if (c.found > 0) {
      c.exact = true;
      return;
    }
    // The pattern as typed found nothing, so it is tried as the beginning of a name: "*.tx"
    // becomes "*.tx*".
    c.found = expand_file_pattern(w + "*", &c.names, &err);
    return;
  }
  c.special = !w.empty() && is_special(w[0]);
  c.short_form = c.special && w.size() >= 2;
  const bool lone_special = w.size() == 1 && c.special;
  // A lone "+" or "~" stands for the directory itself when completing, while listing "+" searches
  // "+*" for the folders in it. An empty word, as after a blank, becomes "*".
  const bool star = !lone_special || (c.list && w == "+");
  c.found = expand_file_pattern(star ? w + "*" : w, &c.names, &err);
}

// Step 9.
void list_names(Completion& c, size_t prefix) {
  size_t skip = prefix;
  if (!c.exact && c.found > 1) {
    // Cuts the directory part shared by the names from the display. For "src/main.c" and
    // "src/map.c" the prefix is 6, the last "/" within it is at 3, and skip becomes 4, which shows
    // "main.c" and "map.c".
    size_t slash = c.names[0].rfind('/', skip == 0 ? 0 : skip - 1);
    skip = skip == 0 || slash == std::string::npos ? 0 : slash + 1;
  }
  print("\n");
  std::fflush(stdout);
  if (print_columns(c.names, static_cast<size_t>(c.found), skip) < 0) ring_bell(-1);
  if (isoff(glob_flags, IS_GETTING) && file_completion_hooks.print_prompt) file_completion_hooks.print_prompt();
  print("%s", c.line->c_str());
}

// Step 10.
void complete_names(Completion& c, size_t prefix) {
  const size_t wordlen = c.word.size();
  // A name no longer than the word has nothing to add: "notes" matching just "notes" rings the
  // bell and leaves the line alone.
  if (!c.exact && c.names[0].size() <= wordlen) {
    if (debug != 0) print("no longer prefix\n%s", c.line->c_str());
    ring_bell(0);
    return;
  }
  if (debug != 0) print("%s", c.line->c_str());
  const bool single = c.found == 1;
  size_t keep = wordlen;
  if ((c.special && prefix > 0) || c.exact || single) {
    const std::string first = shorten(c, c.names[0]);
    // Keeps what the word and the new text have in common and erases the rest. With the home
    // "/home/u", "~/ma" and the single match "/home/u/mail" give "~/mail", so keep is 4 and "il"
    // is pushed below.
    keep = common_prefix({c.word, first}, 2, 0);
    if (c.start + keep == *c.count && !c.exact && first.size() == keep) ring_bell(0);
    while (*c.count > c.start + keep) erase_char(c.line, c.count);
    c.line->resize(*c.count);
  }
  if (c.exact || single) {
    // Pushed text is read last in, first out, so the names go in backwards: for a, b and c the
    // pushes are "c", " ", "b", " ", "a", which reads as "a b c".
    for (int i = c.found - 1; i > 0; --i) {
      push_quoted(shorten(c, c.names[i]));
      push_quoted(" ");
    }
    const std::string first = shorten(c, c.names[0]);
    if (first.size() > keep) push_quoted(first.substr(keep));
    return;
  }
  // For a "+" or "~" word the prefix is measured in the full names; compare the short.
  const std::string first = shorten(c, c.names[0].substr(0, prefix));
  if (prefix > 0 && first.size() > keep) {
    if (debug != 0) print("\ncompletion is (%s)\n%s", first.c_str(), c.line->c_str());
    push_quoted(first.substr(keep));
  } else if (debug != 0) {
    print("\nno longer prefix\n%s", c.line->c_str());
  }
  if (c.word != "+") ring_bell(0);
}

}  // namespace

int complete_word(std::string* line, size_t* count, bool list) {
  if (*count == 0 || line->empty()) return ring_bell(-1);
  line->resize(*count);
  Completion c{line, count, list};
  size_t s = *count;
  while (s > 0 && !is_separator((*line)[s - 1])) --s;
  c.start = s;
  c.word = line->substr(s);
  // Leaves room for the "*" that expand_word may add, since expand_file_pattern refuses an
  // alternative of kPatternBufferSize characters or more.
  if (c.word.size() >= kPatternBufferSize - 1) return ring_bell(-1);
  if (debug != 0) print("\nexpanding (%s) ... ", c.word.c_str());
  expand_word(c);
  // A listing shows ignored names too; fignore affects completion alone.
  if (!list && c.found > 0) c.found = ignore_matches(&c.names);
  if (c.found < 0) {
    if (debug != 0) print("globbing error!\n%s", line->c_str());
    ring_bell(-1);
    return 1;
  }
  if (c.found == 0) {
    if (debug != 0) print("no match\n%s", line->c_str());
    ring_bell(0);
    return 1;
  }
  if (debug != 0) {
    print("result is: ");
    for (int i = 0; i < c.found; ++i) print("%s ", c.names[i].c_str());
    print("\n");
  }
  size_t prefix = 0;
  // Names for a "+", "~" or "%" word hold the expanded path and need not begin with the typed
  // text, so they are compared from 0.
  if (!c.exact && c.found > 1) prefix = common_prefix(c.names, static_cast<size_t>(c.found), c.special ? 0 : static_cast<long>(c.word.size()));
  if (list) {
    list_names(c, prefix);
  } else {
    complete_names(c, prefix);
  }
  return 1;
}

}  // namespace zelk

#include "mailshell/terminal/completion.h"

#include <algorithm>
#include <cstdio>

#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"

namespace zelk {

CompletionHooks completion_hooks;

int ring_bell(int kind) {
  if (kind == -1 || !var_lists_word("quiet", "completion")) {
    std::fputc(7, stderr);
    std::fflush(stderr);
  }
  return kind;
}

size_t common_prefix(const std::vector<std::string>& names, size_t count, long start) {
  if (count == 0 || names.empty() || start < 0) return 0;
  const std::string& first = names[0];
  size_t p = static_cast<size_t>(start);
  for (; p < first.size(); ++p) {
    for (size_t i = 1; i < count; ++i)
      if (p >= names[i].size() || names[i][p] != first[p]) return p;
  }
  return p;
}

namespace {

struct Listing {
  const std::vector<std::string>& names;
  size_t skip;
  std::vector<int> width;

  const char* text(size_t i) const {
    return names[i].size() > skip ? names[i].c_str() + skip : "";
  }
  void list(size_t from, size_t to);
};

// Entries [from, to): as many columns as fit, else split at the widest entry, which
// then has a line of its own. Every entry is measured, the widest ones too, so that
// none is placed by a width nobody took.
void Listing::list(size_t from, size_t to) {
  while (from < to) {
    const size_t count = to - from;
    size_t widest = from;
    int smallest = kListWidth;
    for (size_t i = from; i < to; ++i) {
      if (width[i] > width[widest]) widest = i;
      smallest = std::min(smallest, width[i]);
    }
    size_t columns = std::min<size_t>(count, kListMaxColumns);
    size_t rows = 0;
    std::vector<int> col_width;
    for (; columns > 0; --columns) {
      rows = (count + columns - 1) / columns;
      col_width.assign(columns, 0);
      int sum = 0;
      for (size_t c = 0; c < columns; ++c) {
        for (size_t k = c * rows; k < c * rows + rows && k < count; ++k)
          col_width[c] = std::max(col_width[c], width[from + k]);
        sum += col_width[c];
      }
      if (sum <= kListWidth) break;
    }
    if (columns >= 2 || smallest > 40) {
      if (columns == 0) {
        columns = 1;
        rows = count;
        col_width.assign(1, 0);
      }
      for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c) {
          const size_t k = c * rows + r;
          if (k + rows < count) {
            print("%-*.*s", col_width[c], col_width[c], text(from + k));
          } else {
            print("%s\n", text(from + k));
            break;
          }
        }
      }
      return;
    }
    // Entries before the widest are narrower than it, so this goes only as deep as
    // there are different widths.
    if (widest > from) list(from, widest);
    print("%s\n", text(widest));
    from = widest + 1;
  }
}

}  // namespace

int print_columns(const std::vector<std::string>& names, size_t count, size_t skip) {
  count = std::min(count, names.size());
  if (count == 0) return -1;
  Listing l{names, skip, {}};
  l.width.resize(count);
  for (size_t i = 0; i < count; ++i)
    l.width[i] = std::max<int>(kListMinColumn, static_cast<int>(std::string_view(l.text(i)).size()) + 2);
  l.list(0, count);
  return 0;
}

}  // namespace zelk

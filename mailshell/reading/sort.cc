#include "mailshell/reading/sort.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mailshell/base/dates.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/interrupts.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/output.h"
#include "mailshell/folders/msg_access.h"
#include "mailshell/reading/reply_addr.h"

namespace zelk {
namespace {

struct SortRequest {
  std::string sort_keys;
  bool ignore_case = false;
};

// 0 with the key list filled in; otherwise the letter that is not a key.
char read_keys(const Argv& argv, SortRequest& req) {
  auto add = [&](char c) {
    if (req.sort_keys.empty() || req.sort_keys.back() != c) req.sort_keys += c;
  };
  for (size_t w = 1; w < argv.size(); ++w) {
    std::string_view a = argv[w];
    if (a.size() > 1 && a[0] == '-') a.remove_prefix(1);
    for (char c : a) {
      if (req.sort_keys.size() >= kMaxSortKeys) return 0;
      switch (c) {
        case 'a': case 'd': case 'l': case 's': case 'R': case 'S': case 'r': add(c); break;
        case '-': add('r'); break;
        case 'i': req.ignore_case = true; break;
        default: return c;
      }
    }
  }
  return 0;
}

// Only the A to Z of the header text are folded: the comparison is byte by byte.
void fold_ascii(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The subject a reply would carry, without its "Re:" and the white space after it, so
// that "Re: lunch", "RE:   lunch" and "lunch" come together.
std::string bare_subject(const char* value) {
  std::string_view s = value ? value : "";
  if (s.size() >= 3 && (s[0] == 'R' || s[0] == 'r') && (s[1] == 'E' || s[1] == 'e') && s[2] == ':')
    s.remove_prefix(3);
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return std::string(s);
}

int sign(int64_t d) { return d < 0 ? -1 : d > 0; }

// Each flag in the order it decides, and whether having it goes first.
struct StatusTest {
  uint32_t flag;
  bool first;
};
constexpr StatusTest kStatusOrder[] = {
    {DELETE, false}, {OLD, false},   {UNREAD, true},   {PRESERVE, true},
    {REPLIED, true}, {SAVED, true},  {PRINTED, true},  {FORWARD, true},
};

int compare_status(uint32_t a, uint32_t b) {
  for (const StatusTest& t : kStatusOrder) {
    bool ha = ison(a, t.flag), hb = ison(b, t.flag);
    if (ha != hb) return ha == t.first ? -1 : 1;
  }
  return 0;
}

/// A message's place by the first key alone: the first 16 bytes of a text (big-endian,
/// so that the numbers compare as the bytes do), or a number. Equal ranks leave the
/// order to the keys themselves.
struct Ranked {
  uint64_t hi = 0, lo = 0;
  int k = 0;
};

uint64_t big_endian(std::string_view s, size_t from) {
  uint64_t v = 0;
  for (size_t i = from; i < from + 8; ++i) v = (v << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
  return v;
}

/// The keys of every message of the range, fetched once before sorting: a comparison
/// then reads no header, so n log n comparisons cost no more than n header reads.
struct SortKeys {
  const SortRequest& req;
  int first = 0;  // table index of the range's first message
  std::vector<uint32_t> flags;
  std::vector<int64_t> dates, sizes;
  std::vector<std::string> authors, subjects, written_subjects;

  SortKeys(const SortRequest& r, int start) : req(r), first(start) {}

  bool uses(char key) const { return req.sort_keys.find(key) != std::string::npos; }

  // false when an interrupt stopped the fetching.
  bool fetch(int count) {
    const bool by_recv = ison(glob_flags, DATE_RECV);
    const bool a = uses('a'), s = uses('s'), R = uses('R'), d = uses('d'), l = uses('l'), S = uses('S');
    if (S) flags.resize(count);
    if (d) dates.resize(count);
    if (l) sizes.resize(count);
    if (a) authors.resize(count);
    if (s) subjects.resize(count);
    if (R) written_subjects.resize(count);
    for (int k = 0; k < count; ++k) {
      if (intr_pending()) return false;
      const Msg& m = msg[static_cast<size_t>(first + k)];
      // Only the keys asked for: converting every date took a third of a sort by subject.
      if (S) flags[k] = m.m_flags;
      if (d) dates[k] = date_seconds(by_recv ? m.m_date_recv : m.m_date_sent);
      if (l) sizes[k] = m.m_size;
      if (a) authors[k] = reply_address(first + k, false);
      if (s || R) {
        const char* subject = find_header(first + k, "subject");
        if (s) subjects[k] = bare_subject(subject);
        if (R) written_subjects[k] = subject ? subject : "";
      }
      if (req.ignore_case) {
        if (a) fold_ascii(authors[k]);
        if (s) fold_ascii(subjects[k]);
        if (R) fold_ascii(written_subjects[k]);
      }
    }
    return true;
  }

  int compare_text(const std::vector<std::string>& v, int a, int b, const char* what) const {
    if (debug >= 1) {
      if (&v == &authors)
        print("author: msg %d: %s, msg %d: %s\n", first + a, v[a].c_str(), first + b, v[b].c_str());
      else
        print("%s: (%d): \"%s\" (%d): \"%s\"\n", what, first + a, v[a].c_str(), first + b, v[b].c_str());
    }
    return sign(v[a].compare(v[b]));
  }

  int compare_key(char key, int a, int b) const {
    switch (key) {
      case 'a': return compare_text(authors, a, b, "author");
      case 'd': return sign(dates[a] - dates[b]);
      case 'l':
        if (debug >= 1)
          print("sizes: (%d): %lld, (%d): %lld\"\n", first + a, static_cast<long long>(sizes[a]), first + b,
                static_cast<long long>(sizes[b]));
        return sign(sizes[a] - sizes[b]);
      case 's': return compare_text(subjects, a, b, "subjects");
      case 'R': return compare_text(written_subjects, a, b, "subjects");
      default: return compare_status(flags[a], flags[b]);
    }
  }

  Ranked ranked(int k) const {
    const std::string& keys = req.sort_keys;
    const char key = keys[keys[0] == 'r' ? 1 : 0];
    Ranked r;
    r.k = k;
    auto text = [&](const std::string& t) {
      r.hi = big_endian(t, 0);
      r.lo = big_endian(t, 8);
    };
    switch (key) {
      case 'a': text(authors[k]); break;
      case 's': text(subjects[k]); break;
      case 'R': text(written_subjects[k]); break;
      case 'd': r.hi = static_cast<uint64_t>(dates[k]) ^ (uint64_t{1} << 63); break;
      case 'l': r.hi = static_cast<uint64_t>(sizes[k]) ^ (uint64_t{1} << 63); break;
      default:
        // One bit a test, the first test highest: a 0 is the side that goes first.
        for (const StatusTest& t : kStatusOrder) r.hi = (r.hi << 1) | (ison(flags[k], t.flag) != t.first);
    }
    return r;
  }

  /// Negative when range message a goes before b; later keys break the ties of earlier ones.
  int compare_msgs(int a, int b) const {
    const std::string& keys = req.sort_keys;
    for (size_t pos = 0; pos < keys.size();) {
      int direction = 1;
      if (keys[pos] == 'r') {
        direction = -1;
        if (++pos == keys.size()) break;
      }
      int r = compare_key(keys[pos++], a, b) * direction;
      if (r != 0) return r;
    }
    return 0;
  }
};

// Sorts msg[first .. first+count-1]; false when interrupted (the table is then as it was).
bool sort_range(const SortRequest& req, int first, int count) {
  SortKeys keys(req, first);
  if (!keys.fetch(count)) return false;
  std::vector<Ranked> ranked(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) ranked[k] = keys.ranked(k);
  const bool reversed = req.sort_keys[0] == 'r';
  // The first key's rank settles most comparisons without a look at the keys, whose
  // random reads cost more than the sort itself in a table much larger than the cache.
  std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
    if (debug < 1 && (a.hi != b.hi || a.lo != b.lo))
      return (a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo) != reversed;
    return keys.compare_msgs(a.k, b.k) < 0;
  });
  std::vector<int> order(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) order[k] = ranked[k].k;
  std::vector<Msg> sorted;
  sorted.reserve(order.size());
  for (int k : order) sorted.push_back(std::move(msg[static_cast<size_t>(first + k)]));
  std::move(sorted.begin(), sorted.end(), msg.begin() + first);
  return true;
}

int pipe_result() { return ison(glob_flags, DO_PIPE) || ison(glob_flags, IS_PIPE) ? -1 : 0; }

}  // namespace

int sort(Argv& argv, MsgList& list) {
  const int64_t current_offset =
      current_msg >= 0 && current_msg < msg_cnt ? msg[static_cast<size_t>(current_msg)].m_offset : -1;
  SortRequest req;
  if (read_keys(argv, req) != 0) return command_help("sort");
  if (req.sort_keys.empty() || req.sort_keys.back() == 'r') req.sort_keys += 'S';

  if (msg_cnt < 2) {
    print("Not enough messages to sort.\n");
    return -1;
  }

  FlagScope holding(IGN_SIGS);
  CountingInterrupts counting;
  reset_interrupt();

  int first = 0, end = msg_cnt;
  if (ison(glob_flags, IS_PIPE)) {
    first = list.next(0);
    if (first < 0 || first >= msg_cnt) {
      first = end = 0;
    } else {
      end = first;
      while (end < msg_cnt && list.test(end)) ++end;
    }
  }
  if (end - first < 2) {
    print("Range not broad enough to sort anything\n");
  } else {
    if (debug >= 1) print("Sorting %d messages starting at message %d\n", end - first, first + 1);
    if (!sort_range(req, first, end - first)) print("WARNING: Sorting interrupted: unpredictable order.\n");
    turnon(glob_flags, DO_UPDATE);
    for (int i = 0; i < msg_cnt; ++i)
      if (msg[static_cast<size_t>(i)].m_offset == current_offset) current_msg = i;
  }
  reset_interrupt();
  return pipe_result();
}

}  // namespace zelk

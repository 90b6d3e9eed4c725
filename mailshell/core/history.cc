/*
 * Turns a "!" reference into the words of an earlier command and lists the history.
 * history_reference wraps the text in a Reference; resolve then lets select_event find the
 * command, read_designator choose a range of its words, and joins them. The position in Reference
 * moves forward through these steps, but the caller's position changes only on success. Messages
 * are held back when nonobang is set.
 */
#include "mailshell/core/history.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/history_list.h"
#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"
#include "mailshell/reading/regexp.h"
#include "mailshell/terminal/pager.h"

namespace zelk {

bool print_only = false;

namespace {

// The cast matters because isdigit is undefined for a negative char, which a byte above 127 can
// be.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Reads the digits at s[*i]; a run too long for a line number stays large, not wrapped.
long read_number(const std::string& s, size_t* i) {
  // Without a digit at s[*i] the result is 0 and *i does not move.
  long n = 0;
  while (*i < s.size() && is_digit(s[*i])) {
    // Once n is large enough, further digits are skipped but still counted in *i, so parsing goes
    // on after the whole run.
    if (n < 1000000000) n = n * 10 + (s[*i] - '0');
    ++*i;
  }
  return n;
}

// One reference being resolved: its text, where parsing stands, and the failure
// message, which nonobang keeps to itself.
struct Reference {
  // Held by reference, so the string must outlive the Reference.
  const std::string& text;  // the line, or the inside of "{...}"
  // An index into text, which for a braced reference is not the position in the line.
  size_t i;
  const Argv* previous;
  bool quiet;  // nonobang

  // Returns false in either case, so a caller can report and give up in one statement.
  bool fail(const std::string& message) {
    if (!quiet) print("%s", message.c_str());
    return false;
  }
};

// Words passed in by an alias come before the history, even when the history is empty. The event
// returned here and below points at words owned elsewhere; nothing is copied.
bool previous_event(Reference& r, const Argv** event) {
  if (r.previous) {
    *event = r.previous;
    return true;
  }
  if (history_count() == 0) return r.fail("You haven't done anything yet!\n");
  *event = &history_entry(history_count() - 1).words;
  return true;
}

bool numbered_event(Reference& r, long n, const Argv** event) {
  // "!-5" after four commands arrives here as 4 - 5 + 1 = 0.
  if (n <= 0) return r.fail("You haven't done that many commands, yet.\n");
  if (n > history_counter())
    return r.fail("Event " + std::to_string(n) + " hasn't happened yet.\n");
  // An empty history puts oldest above every number given out so far, so such a number is reported
  // as expired before any entry is looked up.
  const int oldest = history_count() ? history_entry(0).number : history_counter() + 1;
  // The size counts as well as the list: after five commands with a size of 2, events up to 5 - 2
  // = 3 are expired even if entries for them remain. The index n - oldest below needs entry
  // numbers without gaps.
  if (n <= history_counter() - history_size() || n < oldest)
    return r.fail("Event " + std::to_string(n) + " expired.\n");
  *event = &history_entry(static_cast<int>(n - oldest)).words;
  return true;
}

bool found(int i, const Argv** event) {
  if (debug >= 1) print("Found it in history #%d\n", history_entry(i).number);
  *event = &history_entry(i).words;
  return true;
}

bool prefix_event(Reference& r, const std::string& prefix, const Argv** event) {
  // From the newest entry back, so the latest command with this prefix wins.
  for (int i = history_count() - 1; i >= 0; --i) {
    const HistoryEntry& e = history_entry(i);
    const std::string first = e.words.empty() ? "" : e.words[0];
    if (debug >= 1)
      print("Checking for (%s) in (#%d: %*s)\n", prefix.c_str(), e.number,
            static_cast<int>(prefix.size()), first.c_str());
    // Only the first word is compared; a first word shorter than the prefix does not match.
    if (first.compare(0, prefix.size(), prefix) == 0) return found(i, event);
  }
  return r.fail(prefix + ": event not found\n");
}

bool search_event(Reference& r, const std::string& text, const Argv** event) {
  std::string err;
  // Compiled once, before the loop, so a bad pattern is reported without looking at an entry.
  std::unique_ptr<Regexp> re = regexp_compile(text.c_str(), &err);
  if (!re) return r.fail("regcmp error: " + err + "\n");
  for (int i = history_count() - 1; i >= 0; --i) {
    const std::string line = history_line(i);
    if (debug >= 1)
      print("Checking for (%s) in (#%d: %s)\n", text.c_str(), history_entry(i).number, line.c_str());
    // The pattern is tried on the whole line, so unlike a prefix it can match arguments.
    if (regexp_match(re.get(), line, nullptr)) return found(i, event);
  }
  return r.fail(text + ": event not found\n");
}

// "$", "*" and "-" are not among these, so "!pi$" looks for a command that starts with "pi$". A
// last word after a prefix needs the colon, as in "!pi:$".
bool ends_prefix(char c) { return c == ':' || c == ' ' || c == '\t' || c == ';' || c == '|'; }

// The event the reference names; r.i moves past it.
bool select_event(Reference& r, const Argv** event) {
  const std::string& s = r.text;
  if (r.i >= s.size()) return previous_event(r, event);
  const char c = s[r.i];
  if (c == '!') {
    ++r.i;
    return previous_event(r, event);
  }
  // r.i stays on this character because it belongs to the designator that is read next.
  if (c == ':' || c == '$' || c == '*') return previous_event(r, event);
  if (is_digit(c)) return numbered_event(r, read_number(s, &r.i), event);
  if (c == '-' && r.i + 1 < s.size() && is_digit(s[r.i + 1])) {
    ++r.i;
    // Counts back from the newest: with four commands "!-1" is 4 - 1 + 1 = 4 and "!-4" is 1.
    return numbered_event(r, history_counter() - read_number(s, &r.i) + 1, event);
  }
  if (c == '?') {
    // The closing "?" may be missing, and then the pattern takes the rest of the text.
    size_t close = s.find('?', r.i + 1);
    std::string text = s.substr(r.i + 1, close == std::string::npos ? std::string::npos : close - r.i - 1);
    r.i = close == std::string::npos ? s.size() : close + 1;
    return text.empty() ? previous_event(r, event) : search_event(r, text, event);
  }
  size_t end = r.i;
  while (end < s.size() && !ends_prefix(s[end])) ++end;
  std::string prefix = s.substr(r.i, end - r.i);
  r.i = end;
  // The prefix is empty when a blank, ";" or "|" comes first; that means the previous command.
  return prefix.empty() ? previous_event(r, event) : prefix_event(r, prefix, event);
}

// Words `first` to `last` of the event, as a designator at r.text[r.i] names them (all
// words without one). *empty: "*" on an event of one word, which stands for nothing.
// Returns false when the designator is malformed.
bool read_designator(Reference& r, size_t count, size_t* first, size_t* last, bool* empty) {
  const std::string& s = r.text;
  const size_t n = s.size();
  // Signed, because the open range below can bring the end to -1 on an event of one word.
  const long last_word = static_cast<long>(count) - 1;
  long from = 0, to = last_word;
  // Gives a null character past the end, so looking ahead needs no length checks.
  auto at = [&](size_t k) { return k < n ? s[k] : '\0'; };
  // "$", "*" and "-n" work without the colon. A plain word number needs it, since digits right
  // after "!" name the event.
  bool colon = at(r.i) == ':';
  size_t k = colon ? r.i + 1 : r.i;
  char c = at(k);
  if (c == '$') {
    from = to = last_word;
    ++k;
  } else if (c == '*') {
    *empty = count <= 1;
    from = 1;
    ++k;
  } else if (c == '-' && is_digit(at(k + 1))) {
    ++k;
    to = read_number(s, &k);
  } else if (colon && is_digit(c)) {
    from = to = read_number(s, &k);
    if (at(k) == '-') {
      ++k;
      if (is_digit(at(k))) {
        to = read_number(s, &k);
      } else if (at(k) == '$') {
        to = last_word;
        ++k;
      } else {
        // An open range leaves out the last word: on "echo a b c" the designator ":2-" runs from 2
        // to 3 - 1 = 2 and gives "b".
        to = last_word - 1;
      }
    }
  } else if (colon && c == 'p') {
    // All words; the print-only flag is read below with any other :p.
  } else if (colon) {
    return false;
  } else {
    return true;  // no designator: every word
  }
  // For a bare ":p" the position stays on the colon, so that the loop below can consume it.
  if (!(colon && c == 'p')) r.i = k;
  while (at(r.i) == ':' && at(r.i + 1) == 'p') {
    print_only = true;
    r.i += 2;
  }
  if (*empty) return true;
  // Rejects ranges such as "2-1" and numbers past the last word. first and last are written only
  // after this test.
  if (from > to || to > last_word || from > last_word) return false;
  *first = static_cast<size_t>(from);
  *last = static_cast<size_t>(to);
  return true;
}

// The reference's text from its event and designators; false after a failure.
bool resolve(Reference& r, bool whole, std::string* out) {
  const Argv* event = nullptr;
  // The message, if there is one, has already been given by select_event.
  if (!select_event(r, &event)) return false;
  size_t first = 0, last = event->empty() ? 0 : event->size() - 1;
  bool empty = false;
  bool ok = !event->empty() && read_designator(r, event->size(), &first, &last, &empty);
  // Inside braces the designators must take up the rest.
  if (ok && whole && r.i != r.text.size()) ok = false;
  if (!ok) {
    // With nonobang a bad selector counts as replaced by nothing: "echo !1:9 z" becomes "echo  z",
    // with both blanks kept.
    if (r.quiet) {
      out->clear();
      return true;
    }
    print("Bad argument selector.\n");
    return false;
  }
  if (debug >= 4) {
    print("history expanding from ");
    for (const std::string& w : *event) print("%s ", w.c_str());
    print("\n");
  }
  *out = empty ? std::string() : join_words(*event, first, last + 1);
  return true;
}

}  // namespace

BangResult history_reference(const std::string& line, size_t* pos, const Argv* previous,
                             std::string* out) {
  const bool quiet = var_set("nonobang");
  bool ok = false;
  size_t end = *pos;
  if (*pos < line.size() && line[*pos] == '{') {
    // The first "}" ends the reference, so a search pattern in braces cannot contain one.
    size_t close = line.find('}', *pos + 1);
    if (close == std::string::npos) {
      if (!quiet) print("Unmatched '}'\n");
    } else {
      std::string inside = line.substr(*pos + 1, close - *pos - 1);
      Reference r{inside, 0, previous, quiet};
      ok = resolve(r, true, out);
      // Taken from the brace, because r.i counts within inside and not within line.
      end = close + 1;
    }
  } else {
    Reference r{line, *pos, previous, quiet};
    ok = resolve(r, false, out);
    end = r.i;
  }
  // On failure *pos is left alone, so a caller that keeps the "!" can go on with the text right
  // after it.
  if (ok) {
    *pos = end;
    return BangResult::kReplaced;
  }
  return quiet ? BangResult::kKept : BangResult::kFailed;
}

int history_cmd(Argv& argv, MsgList&) {
  bool numbers = true, newest_first = false;
  size_t i = 1;
  for (; i < argv.size() && !argv[i].empty() && argv[i][0] == '-'; ++i) {
    // Letters can be combined, as in "-hr". A lone "-" is accepted and changes nothing.
    for (size_t k = 1; k < argv[i].size(); ++k) {
      if (argv[i][k] == 'h')
        numbers = false;
      else if (argv[i][k] == 'r')
        newest_first = true;
      else
        return command_help("history");
    }
  }
  if (history_count() == 0) {
    print("No history yet.\n");
    return -1;
  }
  long count = history_size();
  if (i < argv.size()) {
    // An empty argument ends up here too, as its first character reads as a null.
    if (!is_digit(argv[i][0])) {
      print("history: badly formed number\n");
      return -1;
    }
    size_t k = 0;
    // Reading stops at the first character that is not a digit, so "5x" counts as 5.
    count = read_number(argv[i], &k);
  }
  if (count > history_size() || count > history_counter())
    count = std::min<long>(history_size(), history_counter());

  int at = newest_first ? history_count() - 1 : 0;
  // Listing backwards needs no skipping, because it starts at the newest entry and the count ends
  // it.
  if (!newest_first) {
    for (; at < history_count() && history_entry(at).number < history_counter() - count; ++at)
      print("skipping %d\n", history_entry(at).number);
  }
  page_output(PAGE_START, nullptr);
  for (long shown = 0; shown < count && at >= 0 && at < history_count(); ++shown) {
    std::string line;
    if (numbers) {
      char num[16];
      std::snprintf(num, sizeof num, "%4.d  ", history_entry(at).number);
      line = num;
    }
    line += history_line(at) + "\n";
    // A negative result ends the listing, but PAGE_FINISH is still sent and the command still
    // returns 0.
    if (page_output(PAGE_LINE, line) < 0) break;
    at += newest_first ? -1 : 1;
  }
  page_output(PAGE_FINISH, nullptr);
  return 0;
}

}  // namespace zelk

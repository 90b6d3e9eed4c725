/*
 * Turns the words after a command into a set of messages, and such a set back into text.
 * get_msg_list joins the words, cuts the text before the first word that cannot belong to a list,
 * and hands the rest to parse_msg_range, whose stopping position it turns back into a count of
 * words. Items take effect from left to right on one MsgList, so braces remove only what is
 * already in it. Text counts messages from 1, the set from 0.
 */
#include "mailshell/base/msg_lists.h"

#include <cctype>
#include <cstring>

#include "mailshell/base/command.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/msg_table.h"

namespace zelk {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
// strchr also finds the zero that ends the set, so '\0', which char_at gives past the end, is
// ruled out first.
bool in_set(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

void mark(MsgList& list, int n, bool exclude) {
  if (exclude)
    list.clear(n - 1);
  else
    list.set(n - 1);
}

// Clears the list as well, so that no caller acts on the part read before the error.
bool fail(MsgList& list, const char* message) {
  print("%s", message);
  list.clear_all();
  return false;
}

// Runs the command between backquotes into `found`; the quoted text ends at `close`.
bool backquote(const std::string& text, size_t open, size_t* close, MsgList& found) {
  size_t q = text.find('`', open + 1);
  if (q == std::string::npos) {
    print("unmatched backquote (`)\n");
    return false;
  }
  *close = q;
  std::string command = text.substr(open + 1, q - open - 1);
  if (command.find_first_not_of(" \t") == std::string::npos) {
    print("Invalid null command\n");
    return false;
  }
  found.clear_all();
  found.resize(msg_cnt);
  // A command that failed leaves nothing to use; going on with its list would act on
  // messages nobody chose.
  return shell_hooks.backquote_list && shell_hooks.backquote_list(command, found);
}

}  // namespace

int check_msg_number(const std::string& digits) {
  long long n = 0;
  for (char c : digits) {
    n = n * 10 + (c - '0');
    // Stopping at the first value past msg_cnt keeps a long row of digits from overflowing: with
    // 10 messages, 99999 stops at 99.
    if (n > msg_cnt) break;
  }
  if (n < 1 || n > msg_cnt) {
    print("Invalid message number: %s\n", digits.c_str());
    return 0;
  }
  return static_cast<int>(n);
}

namespace {

char char_at(const std::string& text, size_t i) { return i < text.size() ? text[i] : '\0'; }

// The message a digits, "^", "." or "$" item names, with *i moved past it; 0 for any other
// item. False after an invalid number (complaint printed).
bool message_item(const std::string& text, size_t* i, int* num) {
  const char c = char_at(text, *i);
  *num = 0;
  if (is_digit(c)) {
    size_t q = *i;
    while (is_digit(char_at(text, q))) ++q;
    *num = check_msg_number(text.substr(*i, q - *i));
    *i = q;
    return *num != 0;
  }
  if (c == '^' || c == '.' || c == '$') {
    *num = c == '^' ? 1 : c == '$' ? msg_cnt : current_msg + 1;
    ++*i;
  }
  return true;
}

// "-" after a number begins a range only when what follows could end or separate one.
bool range_sign_at(const std::string& text, size_t i) {
  // With "2-x" the sign is not taken: 2 is marked alone and parsing stops at the "-".
  const char next = char_at(text, i + 1);
  return char_at(text, i) == '-' &&
         (next == '\0' || is_blank(next) || in_set(next, "{},.*`$") || is_digit(next));
}

}  // namespace

size_t parse_msg_range(const std::string& text, size_t pos, MsgList& list) {
  int pending = 0;  // start of a range waiting for its end
  bool exclude = false;
  size_t i = pos;
  while (true) {
    while (is_blank(char_at(text, i))) ++i;
    const char c = char_at(text, i);
    int num = 0;
    if (!message_item(text, &i, &num)) {
      list.clear_all();
      return std::string::npos;
    }
    if (num > 0) {
      // A number closes the open range, opens one, or stands alone. "2-4" first sets pending to 2
      // and steps over the sign; the next turn reads 4 and marks 2, 3 and 4.
      if (pending) {
        if (pending > num) {
          fail(list, "syntax error: range sequence order reversed.\n");
          return std::string::npos;
        }
        for (int m = pending; m <= num; ++m) mark(list, m, exclude);
        pending = 0;
      } else if (range_sign_at(text, i)) {
        pending = num;
        ++i;
      } else {
        mark(list, num, exclude);
      }
      continue;
    }
    if (pending) {
      // Only a message can end a range; anything else leaves it open.
      fail(list, "syntax error: unfinished range\n");
      return std::string::npos;
    }
    if (c == ',') {
      ++i;
    } else if (c == '*') {
      if (exclude)
        list.clear_all();
      else
        list.set_all(msg_cnt);
      ++i;
    } else if (c == '{') {
      if (exclude) {
        fail(list, "syntax error: unmatched }\n");
        return std::string::npos;
      }
      exclude = true;
      ++i;
    } else if (c == '}') {
      if (!exclude) {
        // Not fatal: the list is kept and parsing ends at the brace, so "2} 3" selects message 2.
        print("syntax error: missing {\n");
        return i;
      }
      exclude = false;
      ++i;
    } else if (c == '`') {
      // The command fills a list of its own, so that its messages can be added or, inside braces,
      // taken away: with 10 messages "* {`2-9`}" leaves 1 and 10.
      MsgList found;
      size_t close = 0;
      if (!backquote(text, i, &close, found)) {
        list.clear_all();
        return std::string::npos;
      }
      for (int m = found.next(0); m >= 0 && m < msg_cnt; m = found.next(m + 1))
        mark(list, m + 1, exclude);
      i = close + 1;
    } else {
      if (exclude && c == '\0') {
        fail(list, "syntax error: unmatched }\n");
        return std::string::npos;
      }
      return i;
    }
  }
}

int get_msg_list(std::span<const std::string> words, MsgList& list) {
  if (msg_cnt <= 0) {
    print("No messages.\n");
    return -1;
  }
  if (words.empty()) {
    if (isoff(glob_flags, IS_PIPE)) list.set(current_msg);
    return 0;
  }
  std::string text;
  std::vector<size_t> starts;
  for (const std::string& w : words) {
    if (!text.empty()) text += ' ';
    starts.push_back(text.size());
    text += w;
  }
  if (debug >= 1) print("get_msg_list: parsing: (%s): ", text.c_str());

  // Finds how far the text could be a list. A backquoted command is passed over whole, since it
  // may hold other characters; one without a closing quote is left for the parser to complain
  // about.
  size_t reach = 0;
  while (reach < text.size()) {
    char c = text[reach];
    if (c == '`') {
      size_t q = text.find('`', reach + 1);
      reach = q == std::string::npos ? text.size() : q + 1;
    } else if (is_digit(c) || in_set(c, "$*.^ \t,-{}")) {
      ++reach;
    } else {
      break;
    }
  }
  if (reach < text.size()) {
    // A word only the start of which looks like a list (3rd) is not a list.
    while (reach > 0 && !is_blank(text[reach - 1])) --reach;
  }

  size_t stop = parse_msg_range(text.substr(0, reach), 0, list);
  if (stop == std::string::npos) return -1;
  while (stop > 0 && is_blank(text[stop - 1])) --stop;
  // Position 0 means that no item was read, as with "joe" or "-5". A list that was read but came
  // out empty, such as "{3}", stays empty.
  if (stop == 0 && isoff(glob_flags, IS_PIPE)) list.set(current_msg);

  int used = 0;
  for (size_t s : starts)
    if (s < stop) ++used;
  if (debug >= 1) print("parsed %d args\n", used);
  return used;
}

bool list_to_str(const MsgList& list, std::string* out, size_t bufsize) {
  std::string text;
  int run_start = 0;  // 0: not in a run
  for (int m = 1; m <= msg_cnt; ++m) {
    if (list.test(m - 1)) {
      if (!run_start) {
        run_start = m;
        text += std::to_string(m);
      }
    } else if (run_start) {
      int len = m - run_start;
      if (len >= 3)
        text += "-" + std::to_string(m - 1);
      else if (len == 2)
        text += " " + std::to_string(m - 1);
      text += ' ';
      run_start = 0;
    }
    // The text only grows, so it can be given up here. Equality is already too long, as bufsize
    // counts the terminating zero.
    if (text.size() >= bufsize) {
      out->clear();
      return false;
    }
  }
  // A run reaching the last message is finished here, with no blank after it: of 10 messages, 9
  // and 10 give "9 10", but 1 and 2 give "1 2 ".
  if (run_start && msg_cnt - run_start + 1 >= 2)
    text += (msg_cnt - run_start + 1 == 2 ? " " : "-") + std::to_string(msg_cnt);
  if (text.size() >= bufsize) {
    out->clear();
    return false;
  }
  *out = std::move(text);
  return true;
}

}  // namespace zelk

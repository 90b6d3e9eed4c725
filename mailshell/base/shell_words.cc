/*
 * Remembers which characters of a word came from a message and shell-quotes just those when a
 * shell line is built. note_message_word fills a table keyed by the word's text, and shell_command
 * sends each word through shell_word, which looks it up there; a word must therefore be noted
 * first and arrive unchanged. quote_value and words_value do not use the table: they quote values
 * for zelk's own command-line reader.
 */
#include "mailshell/base/shell_words.h"

#include <cstring>
#include <deque>
#include <map>

#include "platform/process.h"

namespace zelk {
namespace {

std::map<std::string, std::vector<bool>> message_words;
// Holds the same words as message_words, oldest first; both must change together.
std::deque<std::string> noted_order;

}  // namespace

void note_message_word(const std::string& word, const std::vector<bool>& from_message) {
  auto [it, added] = message_words.try_emplace(word, std::vector<bool>(word.size(), false));
  std::vector<bool>& marks = it->second;
  // The same text made twice keeps every character either time took from a message.
  for (size_t k = 0; k < marks.size() && k < from_message.size(); ++k)
    if (from_message[k]) marks[k] = true;
  // A word noted again keeps its first place in the queue, so its age is not renewed.
  if (!added) return;
  noted_order.push_back(word);
  if (noted_order.size() > kMaxMessageWords) {
    message_words.erase(noted_order.front());
    noted_order.pop_front();
  }
}

bool holds_message_text(const std::string& word) { return message_words.count(word) != 0; }

std::string shell_word(const std::string& word) {
  auto it = message_words.find(word);
  if (it == message_words.end()) return word;
  const std::vector<bool>& marks = it->second;
  std::string out;
  size_t k = 0;
  while (k < word.size()) {
    // Takes the longest run with equal marks: "Re:a|b" with its last three characters marked
    // splits into Re: and 'a|b'.
    size_t end = k;
    while (end < word.size() && marks[end] == marks[k]) ++end;
    std::string piece = word.substr(k, end - k);
    out += marks[k] ? platform::shell_quote(piece) : piece;
    k = end;
  }
  return out;
}

std::string shell_command(std::span<const std::string> words) {
  std::string line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) line += ' ';
    line += shell_word(words[i]);
  }
  return line;
}

void forget_message_words() {
  message_words.clear();
  noted_order.clear();
}

namespace {

// What the command-line reader takes as it stands in a bare word.
bool reads_bare(const std::string& v) {
  // An empty value needs quotes to remain a word, and "~" counts only at the start.
  if (v.empty() || v[0] == '~') return false;
  for (char c : v)
    if (std::strchr(" \t;|'\"$\\#`", c) || c == '\n' || c == '\r') return false;
  return true;
}

// Inside double quotes only "$" (expanded), "\!" (made "!") and the closing quote differ.
bool reads_double_quoted(const std::string& v) {
  return v.find_first_of("\"$") == std::string::npos && v.find("\\!") == std::string::npos;
}

}  // namespace

std::string quote_value(const std::string& value) {
  size_t q = value.find_first_of("'\"");
  if (q != std::string::npos) {
    // An apostrophe first, as in it's, gives "it's"; a "$" or double quote in the value rules this
    // form out.
    if (value[q] == '\'' && reads_double_quoted(value)) return '"' + value + '"';
    if (value.find('\'') == std::string::npos) return "'" + value + "'";
    // Both kinds of quote: single-quoted stretches, each apostrophe between double quotes.
    std::string out = "'";
    // For example, it's "q" becomes 'it'"'"'s "q"'.
    for (char c : value) out += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
    return out + "'";
  }
  return reads_bare(value) ? value : "'" + value + "'";
}

std::string words_value(const std::string& value) {
  size_t i = 0;
  while (i < value.size()) {
    size_t j = value.find(' ', i);
    if (j == std::string::npos) j = value.size();
    // Two blanks in a row give an empty piece here, which is not bare, so the whole value is
    // quoted.
    if (!reads_bare(value.substr(i, j - i))) return quote_value(value);
    i = j + 1;
  }
  // The loop ends before seeing the empty piece after a final blank, so that case is tested here.
  return value.empty() || value.back() == ' ' ? quote_value(value) : value;
}

}  // namespace zelk

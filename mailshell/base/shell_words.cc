#include "mailshell/base/shell_words.h"

#include <deque>
#include <map>

#include "platform/process.h"

namespace zelk {
namespace {

std::map<std::string, std::vector<bool>> message_words;
std::deque<std::string> noted_order;

}  // namespace

void note_message_word(const std::string& word, const std::vector<bool>& from_message) {
  auto [it, added] = message_words.try_emplace(word, std::vector<bool>(word.size(), false));
  std::vector<bool>& marks = it->second;
  // The same text made twice keeps every character either time took from a message.
  for (size_t k = 0; k < marks.size() && k < from_message.size(); ++k)
    if (from_message[k]) marks[k] = true;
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

}  // namespace zelk

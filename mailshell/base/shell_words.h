#ifndef MAILSHELL_BASE_SHELL_WORDS_H_
#define MAILSHELL_BASE_SHELL_WORDS_H_

#include <cstddef>
#include <span>
#include <string>
#include <vector>

/// Message text on the command lines of outside programs. Expansion notes every word
/// that holds text of a message (header summary and prompt codes of the current
/// message) and which of its characters do; the commands that hand their words to
/// /bin/sh (pipe, sh, ls) build the line with these helpers, which shell-quote those
/// characters, so that a header can neither run a command nor split one. zelk's own
/// commands (set, echo) see the words as they are.
namespace zelk {

/// Words remembered; the oldest is forgotten past this.
inline constexpr size_t kMaxMessageWords = 4096;

/// `from_message[k]` is true where word[k] came from a message.
void note_message_word(const std::string& word, const std::vector<bool>& from_message);

/// True when the word holds message text. A word typed the same as one that did counts
/// as one too: quoting only ever makes a word more literal.
bool holds_message_text(const std::string& word);

/// The word for a shell command line: its message characters quoted, the rest as typed.
std::string shell_word(const std::string& word);

/// The words joined by single blanks, each as shell_word gives it.
std::string shell_command(std::span<const std::string> words);

/// Test support: forgets every noted word.
void forget_message_words();

/// One word as saveopts writes it: bare, or quoted so that the command-line reader
/// gives back exactly `value` (quotes, "$", "#", backslashes, blanks and all).
std::string quote_value(const std::string& value);

/// A value written as the rest of a line (personal headers, aliases): unchanged when
/// reading its words back joins them into the same text, else quote_value.
std::string words_value(const std::string& value);

}  // namespace zelk

#endif  // MAILSHELL_BASE_SHELL_WORDS_H_

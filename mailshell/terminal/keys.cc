/*
 * Builds and searches the table of escape sequences that terminals send for editing keys.
 * key_sequences_for fills it from terminfo and then from a fixed ANSI list; terminal_keys keeps
 * one such table for the process. The line editor calls match again after each byte it reads: a
 * listed sequence ends the search, the beginning of one asks for more, and for the rest
 * sequence_complete judges by form alone where the sequence stops.
 */
#include "mailshell/terminal/keys.h"

#include "platform/env.h"
#include "platform/terminfo.h"

namespace zelk {

void KeySequences::add(const std::string& seq, EditKey key) {
  if (seq.size() < 2 || seq[0] != '\033') return;
  // The first meaning added for a sequence wins, so terminfo's entries take precedence over the
  // ANSI list added after them.
  for (const auto& s : seqs_)
    if (s.first == seq) return;
  seqs_.emplace_back(seq, key);
}

bool sequence_complete(const std::string& typed) {
  if (typed.size() < 2) return false;
  // Meta with a key that sends a sequence of its own.
  if (typed[1] == '\033') return sequence_complete(typed.substr(1));
  if (typed[1] == 'O') return typed.size() >= 3;
  if (typed[1] != '[') return true;
  // Without this test the "[" itself (0x5b) would pass below as a final character.
  if (typed.size() < 3) return false;
  // The second "[" would also count as final, ending "\033[[A" early and leaving A to be typed as
  // text.
  if (typed[2] == '[') return typed.size() >= 4;
  const auto last = static_cast<unsigned char>(typed.back());
  // In "\033[1;5D" the bytes 1, ; and 5 lie between 0x20 and 0x3f and continue the sequence; D
  // (0x44) ends it.
  return typed.size() > 2 && (last >= 0x40 || last < 0x20);
}

SeqMatch KeySequences::match(const std::string& typed, EditKey* key) const {
  bool partial = false;
  for (const auto& [seq, k] : seqs_) {
    if (seq == typed) {
      *key = k;
      return SeqMatch::kKey;
    }
    if (seq.size() > typed.size() && seq.compare(0, typed.size(), typed) == 0) partial = true;
  }
  if (partial) return SeqMatch::kPartial;
  // The length limit stops a run of parameters that never reaches a final character.
  if (typed.size() >= kMaxKeySequence || sequence_complete(typed)) return SeqMatch::kUnknown;
  return SeqMatch::kPartial;
}

KeySequences key_sequences_for(const std::string& term) {
  static const std::vector<std::pair<std::string, EditKey>> caps = {
      {"kcub1", EditKey::kLeft}, {"kcuf1", EditKey::kRight}, {"kcuu1", EditKey::kUp},
      {"kcud1", EditKey::kDown}, {"khome", EditKey::kHome},  {"kend", EditKey::kEnd},
      {"kdch1", EditKey::kDelete}, {"kLFT5", EditKey::kWordLeft}, {"kRIT5", EditKey::kWordRight},
  };
  static const std::vector<std::pair<std::string, EditKey>> ansi = {
      {"\033[D", EditKey::kLeft},      {"\033OD", EditKey::kLeft},
      {"\033[C", EditKey::kRight},     {"\033OC", EditKey::kRight},
      {"\033[A", EditKey::kUp},        {"\033OA", EditKey::kUp},
      {"\033[B", EditKey::kDown},      {"\033OB", EditKey::kDown},
      {"\033[H", EditKey::kHome},      {"\033OH", EditKey::kHome},
      {"\033[1~", EditKey::kHome},     {"\033[7~", EditKey::kHome},
      {"\033[F", EditKey::kEnd},       {"\033OF", EditKey::kEnd},
      {"\033[4~", EditKey::kEnd},      {"\033[8~", EditKey::kEnd},
      {"\033[3~", EditKey::kDelete},
      {"\033[1;5D", EditKey::kWordLeft}, {"\033[5D", EditKey::kWordLeft},
      {"\033Od", EditKey::kWordLeft},
      {"\033[1;5C", EditKey::kWordRight}, {"\033[5C", EditKey::kWordRight},
      {"\033Oc", EditKey::kWordRight},
  };
  KeySequences keys;
  std::vector<std::string> names, values;
  for (const auto& c : caps) names.push_back(c.first);
  std::string err;
  // If the lookup fails, the table holds the ANSI forms alone.
  if (platform::terminfo_strings(term, names, &values, &err))
    for (size_t i = 0; i < caps.size(); ++i) keys.add(values[i], caps[i].second);
  for (const auto& [seq, key] : ansi) keys.add(seq, key);
  return keys;
}

const KeySequences& terminal_keys() {
  static const KeySequences keys = [] {
    return key_sequences_for(platform::get_env("TERM").value_or(""));
  }();
  return keys;
}

}  // namespace zelk

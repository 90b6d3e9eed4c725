#ifndef MAILSHELL_TERMINAL_KEYS_H_
#define MAILSHELL_TERMINAL_KEYS_H_

#include <string>
#include <utility>
#include <vector>

/// The editing keys a terminal sends as escape sequences (arrows, Home, End, Delete,
/// Ctrl-arrows), and the matcher the line editor reads them with.
namespace zelk {

enum class EditKey { kNone, kLeft, kRight, kUp, kDown, kHome, kEnd, kDelete, kWordLeft, kWordRight };

/// Where the bytes read so far after an escape stand.
enum class SeqMatch {
  kKey,      // a whole sequence of an editing key
  kPartial,  // not yet whole: read on
  kUnknown,  // a whole sequence that is no editing key (or one too long to be any)
};

/// A longer run of bytes after an escape is no key of any terminal.
inline constexpr size_t kMaxKeySequence = 32;
/// How long the editor waits after an escape for the rest of a sequence.
inline constexpr int kEscapeWaitMs = 100;

/// The sequences of the editing keys, in the order they are tried.
class KeySequences {
 public:
  /// Adds one; sequences that do not start with an escape (a terminal whose Delete sends
  /// DEL) stay the editor's plain keys, and a repeat of one already there is ignored.
  void add(const std::string& seq, EditKey key);
  SeqMatch match(const std::string& typed, EditKey* key) const;
  size_t size() const { return seqs_.size(); }

 private:
  std::vector<std::pair<std::string, EditKey>> seqs_;
};

/// Whether `typed` (an escape and what followed) is a whole sequence by the form every
/// ANSI terminal uses: escape and one character, escape O and one, escape [ up to a
/// final character (escape [ [ and one on the Linux console).
bool sequence_complete(const std::string& typed);

/// The table for terminal type `term`: terminfo's sequences for it, then the ANSI and
/// xterm forms, which cover the cursor-key mode that terminfo does not describe and
/// types the database does not know.
KeySequences key_sequences_for(const std::string& term);
/// The table for $TERM, made the first time it is asked for.
const KeySequences& terminal_keys();

}  // namespace zelk

#endif  // MAILSHELL_TERMINAL_KEYS_H_

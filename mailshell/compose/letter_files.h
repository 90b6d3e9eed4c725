#ifndef MAILSHELL_COMPOSE_LETTER_FILES_H_
#define MAILSHELL_COMPOSE_LETTER_FILES_H_

#include <cstdio>
#include <string>

namespace zelk {

/// The two operations on the letter file of compose mode and signatures.
/// Mode "r" appends the file's lines to `letter`; "w" writes the letter to the file,
/// replacing it; "a" appends the letter to it. Reports "<path>: N lines". 0 or -1.
/// In send mode "-" is standard input or output, except while the letter is being
/// composed; `starting`: the letter is still being set up (its draft or header file).
int letter_file_copy(const std::string& path, std::FILE* letter, const char* mode, bool starting = false);

/// Empties the letter's file (letter.letter_fp is replaced). 0, or -1 when the file
/// cannot be opened again; the old stream then stays the letter, its text untouched.
int empty_letter();

}  // namespace zelk

#endif  // MAILSHELL_COMPOSE_LETTER_FILES_H_

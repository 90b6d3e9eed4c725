#include "mailshell/compose/letter_files.h"

#include <errno.h>

#include <cstring>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/compose/letter.h"
#include "mailshell/folders/file_names.h"
#include "platform/fs.h"

namespace zelk {
namespace {

// Copies `from` to the end of `to` line by line; the count of lines, a last line without
// its newline included. Lines of any length pass whole.
int copy_lines(std::FILE* from, std::FILE* to) {
  char buf[512];
  int lines = 0;
  bool open_line = false;
  while (std::fgets(buf, sizeof buf, from)) {
    size_t n = std::strlen(buf);
    std::fwrite(buf, 1, n, to);
    open_line = n > 0 && buf[n - 1] != '\n';
    if (!open_line) ++lines;
  }
  return lines + (open_line ? 1 : 0);
}

}  // namespace

int letter_file_copy(const std::string& path, std::FILE* letter_stream, const char* mode, bool starting) {
  if (path.empty()) {
    print("specify filename");
    return -1;
  }
  bool reading = mode[0] == 'r';
  std::FILE* file = nullptr;
  bool standard = false;
  if (ison(glob_flags, IS_SENDING) && (starting || isoff(glob_flags, IS_GETTING)) && path == "-") {
    file = reading ? stdin : stdout;
    standard = true;
  } else {
    int flag = reading ? 0 : 1;
    std::string full = expand_path(path, &flag);
    if (flag < 0) {
      print("%s: %s\n", path.c_str(), full.c_str());
      return -1;
    }
    print("%s: ", full.c_str());
    if (flag == 1) {
      print("is a directory.\n");
      return -1;
    }
    file = open_private(full, mode);
    if (!file) {
      print("%s\n", platform::last_error_text().c_str());
      return -1;
    }
  }
  int lines;
  if (reading) {
    std::fseek(letter_stream, 0, SEEK_END);
    lines = copy_lines(file, letter_stream);
    std::fflush(letter_stream);
  } else {
    std::fflush(letter_stream);
    std::rewind(letter_stream);
    lines = copy_lines(letter_stream, file);
    // The letter goes on being written at its end.
    std::fseek(letter_stream, 0, SEEK_END);
  }
  bool failed = !reading && std::fflush(file) != 0;
  int saved = errno;
  if (!standard && std::fclose(file) != 0) {
    failed = true;
    saved = errno;
  }
  if (failed) {
    print("%s\n", platform::errno_text(saved).c_str());
    return -1;
  }
  print("%s%d line%s\n", mode[0] == 'a' ? "added " : "", lines, lines == 1 ? "" : "s");
  return 0;
}

int empty_letter() {
  if (debug >= 1) print("Emptying \"%s\"\n", letter.letter_path.c_str());
  // The old stream stays the letter until the emptied file is open: a letter whose file
  // cannot be opened again is not lost.
  if (letter.letter_fp) std::fflush(letter.letter_fp);
  std::FILE* fresh = open_private(letter.letter_path, "w+");
  if (!fresh) return -1;
  if (letter.letter_fp) std::fclose(letter.letter_fp);
  letter.letter_fp = fresh;
  return 0;
}

}  // namespace zelk

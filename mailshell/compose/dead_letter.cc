/*
 * Saves the text of the current letter, so that a failed send does not lose it. The text comes
 * from the letter's open stream, or from its file when no stream is open, and goes under freshly
 * built headers to the file or command named by the variable dead. The letter's stream is left at
 * its end for further writing. A result of 0 also covers a letter with nothing to save.
 */
#include <cstring>
#include <string>
#include <string_view>

#include "mailshell/base/dates.h"
#include "mailshell/base/output.h"
#include "mailshell/base/pipes.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/letter.h"
#include "mailshell/compose/send.h"
#include "mailshell/compose/send_outputs.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/folders/folder_lock.h"
#include "platform/fs.h"
#include "platform/unique.h"

namespace zelk {
namespace {

// The letter from its start, each line that would open a message in a folder escaped.
void copy_letter(std::FILE* from, std::FILE* to) {
  std::rewind(from);
  char buf[1536];
  bool line_start = true;
  while (std::fgets(buf, sizeof buf, from)) {
    if (line_start && std::string_view(buf).substr(0, 5) == "From ") std::fputc('>', to);
    std::fputs(buf, to);
    size_t n = std::strlen(buf);
    // A line longer than 1535 characters arrives in pieces; only a piece that follows a newline
    // starts a line, so "From " at the head of a later piece stays as it is.
    line_start = n > 0 && buf[n - 1] == '\n';
  }
}

}  // namespace

int dead_letter(int code) {
  // Closes only a stream opened here; letter_fp stays open for the letter.
  platform::UniqueFile own;
  std::FILE* lf = letter.letter_fp;
  if (!lf) {
    if (letter.letter_path.empty() || check_access(letter.letter_path, 4) != 0) return 0;
    own.reset(open_private(letter.letter_path, "r"));
    if (!own) {
      error("can't save dead letter from %s", letter.letter_path.c_str());
      return -1;
    }
    lf = own.get();
  }
  std::fflush(lf);
  std::fseek(lf, 0, SEEK_END);
  // A single byte, such as a lone newline, counts as an empty letter and is not saved.
  if (std::ftell(lf) <= 1) return 0;

  std::string dead = var_nonempty("dead") ? *get_variable("dead") : "~/dead.letter";
  bool command = dead[0] == '|';
  std::string target = command ? dead.substr(1) : dead;
  if (!command) {
    int flag = 1;
    target = expand_path(dead, &flag);
    if (flag != 0) {
      print("%s: %s\n", dead.c_str(), flag == 1 ? "is a directory" : target.c_str());
      print("Letter not saved.\n");
      return -1;
    }
  }
  std::FILE* out = open_file(target, command, !command);
  if (!out) {
    print("Letter not saved.\n");
    return -1;
  }
  std::string head = separator_line() + "From: " + login_name + "\nTo: " + letter.hdr_to +
                     "\nSubject: " + letter.hdr_subject + "\nDate: " + rfc_date() + "\n";
  if (!letter.hdr_cc.empty()) head += "Cc: " + letter.hdr_cc + "\n";
  if (!letter.hdr_bcc.empty()) head += "Bcc: " + letter.hdr_bcc + "\n";
  std::fputs((head + "\n").c_str(), out);
  copy_letter(lf, out);
  std::fputc('\n', out);
  // The letter goes on being written at its end.
  std::fseek(lf, 0, SEEK_END);
  bool written = std::fflush(out) == 0;
  // The output is closed even after a failed flush, by the call that matches how it was opened.
  int closed = command ? pipe_close(out) : close_locked(target, out);
  if (!written || closed != 0) {
    print("Letter not saved in %s.\n", dead.c_str());
    return -1;
  }
  print("Saved%s letter in %s.\n", code > 0 ? " unfinished" : "", dead.c_str());
  return 0;
}

}  // namespace zelk

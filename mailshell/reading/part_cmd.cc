/*
 * Lists the MIME parts of the chosen messages, or decodes one part into a new file. The command
 * words decide which: a part number followed by a file name means saving, and what remains is the
 * message list. Both paths first load the letter whole and split its body from its headers, then
 * leave the MIME structure to the codec functions. Saving uses the first message of the list,
 * while listing goes through them in order.
 */
#include "mailshell/reading/part_cmd.h"

#include <cctype>
#include <cstring>
#include <span>
#include <string>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/mime_codecs.h"
#include "mailshell/base/msg_lists.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/folders/msg_access.h"
#include "mailshell/reading/mime.h"
#include "mailshell/reading/msg_reader.h"
#include "platform/fs.h"

namespace zelk {
namespace {

bool is_part_number(const std::string& w) {
  return !w.empty() && std::isdigit(static_cast<unsigned char>(w[0])) &&
         w.find_first_not_of("0123456789.") == std::string::npos && w.back() != '.';
}

// The letter's MIME headers and its body, read from the working copy.
bool read_letter(int n, MimeTop* top, std::string* body) {
  *top = mime_top_of(n);
  // A zero-length buffer: the call is made for its positioning of `tempfp`, which the reader
  // needs.
  char first[1];
  if (!seek_msg(n, first, 0)) return false;
  MsgReader reader(tempfp, msg[static_cast<size_t>(n)].m_size);
  std::string text;
  std::string_view chunk;
  while (reader.rest(&chunk)) text.append(chunk);
  size_t end = text.find("\n\n");
  size_t crlf = text.find("\n\r\n");
  // The earlier blank line wins. In "A: b\r\n\r\nhi" the match is at 5, `end` becomes 6, and
  // skipping two bytes lands on "hi" at 8.
  if (crlf != std::string::npos && (end == std::string::npos || crlf < end)) end = crlf + 1;
  *body = end == std::string::npos ? "" : text.substr(end + 2);
  return true;
}

void list_parts(int n) {
  MimeTop top;
  std::string body;
  if (!read_letter(n, &top, &body)) return;
  print("Message %d:\n", n + 1);
  for (const MimePart& p : list_mime_parts(top, body)) {
    std::string line = "  " + p.number + "  " + p.type;
    if (!p.name.empty()) line += " \"" + p.name + "\"";
    if (!p.container) line += ", " + std::to_string(mime_part_bytes(p).size()) + " bytes";
    print_text(line + "\n");
  }
}

int save_part(int n, const std::string& number, const std::string& name) {
  MimeTop top;
  std::string body, bytes, err;
  if (!read_letter(n, &top, &body)) return -1;
  // Decoding comes before the file is created, so a failure here leaves nothing on disk.
  if (!decode_mime_part(top, body, number, &bytes, &err)) {
    print("Message %d: %s.\n", n + 1, err.c_str());
    return -1;
  }
  std::string path;
  if (!expand_file_name(name, &path, &err)) {
    print("%s: %s\n", name.c_str(), err.c_str());
    return -1;
  }
  // An attachment is a file of its own: appending it to another would spoil both.
  if (platform::file_exists(path)) {
    print("\"%s\" exists; part not saved.\n", display_path(path).c_str());
    return -1;
  }
  std::FILE* fp = open_private(path, "w");
  if (!fp) {
    error("cannot save in \"%s\"", path.c_str());
    return -1;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
  // The close runs even after a failed write, and its result counts because buffered bytes may
  // reach the disk only then.
  ok = std::fclose(fp) == 0 && ok;
  if (!ok) {
    error("cannot save in \"%s\"", path.c_str());
    return -1;
  }
  print("\"%s\": part %s of message %d, %zu bytes\n", display_path(path).c_str(), number.c_str(), n + 1,
        bytes.size());
  return 0;
}

}  // namespace

int part_cmd(Argv& argv, MsgList& list) {
  if (argv.size() > 1 && argv[1] == "-?") return command_help("part");
  if (msg_cnt <= 0) {
    print("No messages.\n");
    return -1;
  }
  size_t first_list_word = 1;
  // "part 2" alone lists message 2, but with a second word the 2 is a part number and that word a
  // file name.
  bool saving = argv.size() > 2 && is_part_number(argv[1]);
  if (saving) first_list_word = 3;
  std::span<const std::string> words(argv.data() + first_list_word, argv.size() - first_list_word);
  int taken = get_msg_list(words, list);
  if (taken < 0) return -1;
  // A piped-in list stands as it is, even an empty one; only outside a pipe does a missing list
  // mean the current message.
  if (taken == 0 && isoff(glob_flags, IS_PIPE)) {
    list.clear_all();
    list.set(current_msg);
  }
  int first = list.next(0);
  if (first < 0 || first >= msg_cnt) return -1;
  if (saving) return save_part(first, argv[1], argv[2]);
  for (int i = first; i >= 0 && i < msg_cnt; i = list.next(i + 1)) list_parts(i);
  return 0;
}

}  // namespace zelk

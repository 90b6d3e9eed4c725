#include "mailshell/compose/send.h"

#include <unistd.h>

#include <optional>
#include <string_view>
#include <vector>

#include "mailshell/base/addresses.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/mime_codecs.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/output.h"
#include "mailshell/base/pipes.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/letter.h"
#include "mailshell/compose/send_headers.h"
#include "mailshell/compose/send_outputs.h"
#include "mailshell/compose/signature.h"
#include "mailshell/folders/file_names.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace zelk {
namespace {

/// The longest record, log or file-recipient path taken; a longer one is refused.
constexpr size_t kMaxPath = 1537;

struct Address {
  std::string written;  // as it stands in the list
  std::string bare;
};

// The addresses of a list; false when the parser stopped on one it could not read (it
// says so), so that no recipient behind it goes missing unnoticed.
bool split_addresses(std::string_view list, std::vector<Address>* out) {
  out->clear();
  size_t pos = 0;
  while (true) {
    pos = list.find_first_not_of(", \t\r\n", pos);
    if (pos == std::string_view::npos) return true;
    Address a;
    size_t end = parse_address(list, pos, nullptr, &a.bare);
    if (end == std::string_view::npos || end <= pos) return false;
    std::string_view w = list.substr(pos, end - pos);
    while (!w.empty() && (w.back() == ' ' || w.back() == '\t')) w.remove_suffix(1);
    a.written = std::string(w);
    out->push_back(a);
    pos = end;
  }
}

bool is_file_recipient(const std::string& a) {
  if (a.empty()) return false;
  if (std::string_view("+~|/\\").find(a[0]) != std::string_view::npos) return true;
  return a.size() > 2 && a[1] == ':' && (a[2] == '/' || a[2] == '\\');
}

std::string skip_leading_blanks(const std::string& s) {
  size_t i = s.find_first_not_of(" \t");
  return i == std::string::npos ? "" : s.substr(i);
}

// The suite's own delivery program beside the running zelk, else the one on PATH.
std::string default_mdrop() {
  if (auto self = platform::own_executable()) {
    std::string beside = platform::path_join(platform::path_dirname(*self), "mdrop");
    if (platform::can_access(beside, X_OK)) return beside;
  }
  return "mdrop";
}

/// Keeps the header lists as they were until the letter has gone to the delivery command.
class ListsGuard {
 public:
  ListsGuard() : to_(letter.hdr_to), cc_(letter.hdr_cc), bcc_(letter.hdr_bcc) {}
  ~ListsGuard() {
    if (keep_) return;
    letter.hdr_to = to_;
    letter.hdr_cc = cc_;
    letter.hdr_bcc = bcc_;
  }
  ListsGuard(const ListsGuard&) = delete;
  ListsGuard& operator=(const ListsGuard&) = delete;
  void keep() { keep_ = true; }

 private:
  std::string to_, cc_, bcc_;
  bool keep_ = false;
};

struct Handoff {
  bool expand = !var_set("no_expand");
  OutputList outs;
  std::string sendmail;       // the command text
  std::string sendmail_name;  // how the user is told of it
  std::vector<std::string> recipients;  // each one word of the delivery command
  size_t people = 0;                    // how many of them are To and Cc addresses
  std::string to_and_cc;                // their bare addresses, for the signature
  std::FILE* lf = letter.letter_fp;

  // Adds a file recipient (or the log, or a record) to the outputs. False when the
  // outputs are full; a name that cannot be used is reported and skipped.
  bool add_file(const std::string& entry, bool log = false) {
    std::string name = entry;
    if (entry[0] != '|') {
      int flag = 1;
      name = expand_path(entry, &flag);
      if (flag == 1) {
        print("%s: is a directory\n", entry.c_str());
        return true;
      }
      if (flag < 0) {
        print("%s: %s\n", entry.c_str(), name.c_str());
        return true;
      }
    }
    if (name.size() > kMaxPath) {
      print("%.40s...: path longer than %zu characters\n", name.c_str(), kMaxPath);
      return true;
    }
    return outs.add(name, log);
  }

  // The list without its file recipients, which become outputs (every entry is one
  // when `all_files`); nullopt when the list cannot be read.
  std::optional<std::string> move_file_recipients(const std::string& list, bool all_files) {
    std::vector<Address> addrs;
    if (!split_addresses(list, &addrs)) return std::nullopt;
    std::string rest;
    for (const auto& a : addrs) {
      if (all_files || is_file_recipient(a.written)) {
        add_file(a.written);
        continue;
      }
      if (!rest.empty()) rest += ", ";
      rest += a.written;
    }
    return rest;
  }

  // Adds the bare addresses of `list` to the delivery command's words.
  bool add_recipients(const std::string& list) {
    std::vector<Address> addrs;
    if (!split_addresses(list, &addrs)) return false;
    for (const auto& a : addrs) {
      if (a.bare.empty()) {
        print("%s: no address in it\n", a.written.c_str());
        return false;
      }
      if (a.bare[0] == '-') {
        print("%s: not an address (the delivery command would take it for an option)\n", a.bare.c_str());
        return false;
      }
      recipients.push_back(a.bare);
    }
    return true;
  }

  // Step 2: an edited header block decides the lists.
  bool headers_from_file() {
    if (!lf) {
      print("No file for headers!\n");
      return false;
    }
    if (debug >= 1) print("Getting headers from file ... ");
    LetterHeaders h;
    bool ok = read_letter_headers(lf, &h);
    if (debug >= 1) print("\n");
    if (!ok) return false;
    if (!h.to) {
      letter.hdr_to.clear();
      return true;
    }
    letter.hdr_to = *h.to;
    letter.hdr_cc = h.cc.value_or("");
    letter.hdr_bcc = h.bcc.value_or("");
    return !h.fcc || move_file_recipients(*h.fcc, true).has_value();
  }

  // Steps 5 to 7 and 9: aliases expanded, file recipients out, the rest the command's.
  bool take_lists() {
    struct List {
      std::string* text;
      const char* name;
    } lists[] = {{&letter.hdr_to, "To"}, {&letter.hdr_cc, "Cc"}, {&letter.hdr_bcc, "Bcc"}};
    for (const auto& l : lists) {
      if (l.text->empty()) continue;
      auto expanded = expand_aliases(*l.text);
      if (!expanded) {
        print("address expansion failed for %s: list.\n", l.name);
        return false;
      }
      if (l.text == &letter.hdr_bcc) {
        // Bcc shows no alias names to anyone, whatever no_expand says.
        letter.hdr_bcc = *expanded;
        continue;
      }
      auto rest = move_file_recipients(*expanded, false);
      if (!rest || !add_recipients(*rest)) return false;
      if (expand) *l.text = *rest;
      std::string bare = skip_leading_blanks(strip_addrs(*rest));
      if (!bare.empty()) to_and_cc += (to_and_cc.empty() ? "" : ", ") + bare;
    }
    people = recipients.size();
    if (letter.hdr_bcc.empty()) return true;
    auto rest = move_file_recipients(letter.hdr_bcc, false);
    if (!rest || !add_recipients(*rest)) return false;
    letter.hdr_bcc = skip_leading_blanks(strip_addrs(*rest));
    return true;
  }

  // Step 8: signature and fortune, for letters to people. Only once nothing can send
  // the user back to the letter, which would then be signed again at the next try.
  void sign() {
    uint32_t flags = letter.send_flags;
    if (people == 0 || isoff(flags, SIGN | DO_FORTUNE) || ison(glob_flags, REDIRECT) || ison(flags, FORWARD))
      return;
    sign_letter(to_and_cc, flags, lf);
  }

  // Steps 13 and 14: the log and the record, relative names in the current directory.
  void add_log_and_record() {
    const std::pair<const char*, const char*> files[] = {{"logfile", "~/mail.log"}, {"record", "~/record"}};
    for (const auto& [var, fallback] : files) {
      auto v = get_variable(var);
      if (!v) continue;
      std::string path = v->empty() ? fallback : *v;
      if (std::string_view("~|/+").find(path[0]) == std::string_view::npos) {
        auto cwd = get_variable("cwd");
        path = (cwd ? *cwd : platform::current_directory()) + "/" + path;
      }
      add_file(path, var == std::string("logfile"));
    }
  }

  // A write to an output failed: it is dropped (the delivery command's never runs).
  // True when it was the delivery command's.
  bool check_writes() {
    bool lost = false;
    auto& slots = outs.slots();
    for (size_t i = slots.size(); i-- > 0;) {
      Output& o = slots[i];
      if (!o.fp || o.kind == Output::kScreen || !std::ferror(o.fp)) continue;
      if (i == 0) {
        error("Lost connection to MTA");
        lost = true;
      } else if (o.kind == Output::kFile) {
        error("Write failed: %s", o.name.c_str());
      } else {
        error("Write failed");
      }
      outs.drop(i);
    }
    return lost;
  }

  // Steps 17 to 20: headers and body to every output; false when the delivery command
  // did not get the whole letter.
  bool write_letter() {
    std::rewind(lf);
    std::string line;
    if (ison(letter.send_flags, FORWARD | SEND_NOW)) {
      // A draft's or a forward's own separator line is not part of the letter.
      if (!read_body_line(&line) || line.compare(0, 5, "From ") != 0) std::rewind(lf);
    }
    MimeSend mime = mime_for_letter(lf, letter.hdr_subject, letter.send_flags);
    long body = write_headers(lf, outs, letter.send_flags, mime);
    std::fseek(lf, body, SEEK_SET);
    bool lost = check_writes();
    while (read_body_line(&line)) {
      for (char& c : line)
        if (c == '\x1a') c = ' ';
      if (mime.quoted_printable) {
        line = encode_qp(line);
        // Encoded, a line beginning "From " needs no ">" that would stay in the text.
        if (line.compare(0, 5, "From ") == 0) line.replace(0, 1, "=46");
      }
      bool escape = line.compare(0, 5, "From ") == 0;
      for (auto& o : outs.slots()) {
        if (!o.fp || o.log) continue;
        if (escape) std::fputc('>', o.fp);
        std::fwrite(line.data(), 1, line.size(), o.fp);
      }
      lost = check_writes() || lost;
    }
    for (auto& o : outs.slots())
      if (o.fp) std::fflush(o.fp);
    return !(check_writes() || lost);
  }

  // One line with its newline, of any length and whatever bytes it holds.
  bool read_body_line(std::string* line) {
    line->clear();
    int c;
    while ((c = std::getc(lf)) != EOF) {
      line->push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    return !line->empty();
  }

  // The letter did not reach the delivery command: it is kept in the dead-letter file.
  int delivery_failed() {
    return dead_letter(-1) == 0 ? kDeliveryFailed : kNotSent;
  }
};

}  // namespace

int send_letter() {
  ListsGuard lists;
  Handoff h;
  if (ison(letter.send_flags, EDIT_HDRS) && !h.headers_from_file()) return kNotSent;
  if (letter.hdr_to.empty()) {
    print("You must have a To: recipient to send mail.\n");
    return kNotSent;
  }
  if (!h.lf) {
    print("No file for letter!\n");
    return kNotSent;
  }
  if (var_nonempty("sendmail")) {
    h.sendmail = h.sendmail_name = *get_variable("sendmail");
  } else {
    h.sendmail_name = default_mdrop();
    h.sendmail = platform::shell_quote(h.sendmail_name);
    h.outs.bare_delivery = true;
  }
  if (!h.take_lists()) return kNotSent;
  if (h.recipients.empty() && h.outs.extra() == 0) {
    print("There must be at least 1 legal recipient.\n");
    return kNotSent;
  }
  if (debug >= 1) {
    std::string shown = h.sendmail;
    for (const auto& r : h.recipients) shown += " " + platform::shell_quote(r);
    print("mail command: %s\n", shown.c_str());
  }
  lists.keep();
  h.sign();

  if (debug >= 3) {
    h.outs.delivery().kind = Output::kScreen;
    h.outs.delivery().fp = stdout;
  } else if (!h.recipients.empty()) {
    h.outs.delivery().kind = Output::kDelivery;
    h.outs.delivery().fp = wripipe(h.sendmail + " \"$@\"", h.recipients);
    if (!h.outs.delivery().fp) {
      error("Can't execute %s", h.sendmail_name.c_str());
      return h.delivery_failed();
    }
  }
  h.add_log_and_record();
  h.outs.open_extra();
  if (!h.outs.delivery().fp && h.outs.extra() == 0) {
    print("No file or pipe could be opened; letter not sent.\n");
    return h.delivery_failed();
  }
  for (size_t i = 1; i < h.outs.slots().size(); ++i) std::fputs(separator_line().c_str(), h.outs.slots()[i].fp);
  bool whole = h.write_letter();

  while (h.outs.extra() > 0) {
    std::string name = h.outs.slots()[1].name;
    bool pipe = h.outs.slots()[1].kind == Output::kPipe;
    int status = h.outs.close(1);
    if (pipe && status != 0) print("\"%s\" failed (exit status %d)\n", name.c_str(), status);
  }
  if (!whole) return h.delivery_failed();
  Output::Kind kind = h.outs.delivery().kind;
  if (kind == Output::kScreen) {
    h.outs.close(0);
    if (isoff(glob_flags, REDIRECT)) print("\n");
    return kSent;
  }
  if (kind != Output::kDelivery) return kSent;
  int status = h.outs.close(0);
  if (debug >= 1) print("pclose reply_code = %d\n", status);
  if (status == 0) return kSent;
  if (status < 0)
    print("The delivery command \"%s\" could not be run; letter not sent.\n", h.sendmail_name.c_str());
  else
    print("The delivery command \"%s\" failed (exit status %d); letter not sent.\n", h.sendmail_name.c_str(),
          status);
  return h.delivery_failed();
}

}  // namespace zelk

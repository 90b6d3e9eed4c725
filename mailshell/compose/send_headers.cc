/*
 * Builds the header block of an outgoing letter and reads an edited one back. write_edit_headers
 * puts an editable block at the top of the letter file, read_letter_headers collects the recipient
 * lists from it, and write_headers sends the final block to the outputs, either generated from the
 * global letter or copied through copy_header_block. Slot 0 of the output list is the delivery
 * command's place and the later slots are files and pipes; three small writers decide which of
 * them see a line. mime_for_letter has to run before write_headers, which takes its result and
 * leaves the stream where the body starts.
 */
#include "mailshell/compose/send_headers.h"

#include <strings.h>

#include <cstring>

#include <vector>

#include "mailshell/base/addresses.h"
#include "mailshell/base/dates.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/mime_codecs.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/letter.h"
#include "mailshell/compose/letter_files.h"
#include "mailshell/compose/send.h"

namespace zelk {
namespace {

constexpr int kWrapWidth = 80;

// Text made of blanks alone gives "", which lets callers treat such a header as one without a
// value.
std::string skip_blanks(const std::string& s) {
  size_t i = s.find_first_not_of(" \t");
  return i == std::string::npos ? "" : s.substr(i);
}

// One line of the letter without its line end and trailing blanks; false at the end.
bool read_line(std::FILE* fp, std::string* line) {
  line->clear();
  int c;
  while ((c = std::fgetc(fp)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
  // A last line without a line end is still returned; the end is reported only when nothing at all
  // was read.
  if (c == EOF && line->empty()) return false;
  size_t end = line->find_last_not_of("\r\n \t");
  // A line of blanks alone becomes empty here, so it ends a header block just as a truly empty
  // line does.
  line->erase(end == std::string::npos ? 0 : end + 1);
  return true;
}

bool starts_nocase(const std::string& s, const char* prefix) {
  return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Where the name of a header line ends (at its colon); npos for a line that is no header.
size_t header_colon(const std::string& line) {
  // The first blank, tab or colon must be the colon: "Subject: x" gives 7, while "Hello there: x"
  // stops at the blank and counts as body text.
  size_t at = line.find_first_of(" \t:");
  return at != std::string::npos && line[at] == ':' ? at : std::string::npos;
}

void to_all(OutputList& outs, const std::string& text) {
  for (auto& o : outs.slots())
    if (o.fp) std::fputs(text.c_str(), o.fp);
}

// Files and pipes only: what the delivery command must not see.
void to_extra(OutputList& outs, const std::string& text) {
  // Starts at 1 to pass over slot 0, the delivery command.
  for (size_t i = 1; i < outs.slots().size(); ++i)
    if (outs.slots()[i].fp) std::fputs(text.c_str(), outs.slots()[i].fp);
}

// The default From and Date lines: to the delivery program only when it adds none.
void to_files_and_own_delivery(OutputList& outs, const std::string& text) {
  if (outs.bare_delivery)
    to_all(outs, text);
  else
    to_extra(outs, text);
}

// The personal From line of my_hdr_list ("" when there is none to use).
std::string personal_from(const char* prefix) {
  std::string line;
  if (var_set("no_hdrs")) return line;
  // The loop runs to the end of the list, so the last From: entry wins.
  for (const auto& node : my_hdr_list.nodes())
    if (node.name == "From:") line = std::string(prefix) + "From: " + skip_blanks(node.value.value_or("")) + "\n";
  return line;
}

// From: is left out because personal_from handles it: write_headers may replace that line, but not
// these.
std::string personal_headers() {
  std::string lines;
  if (var_set("no_hdrs")) return lines;
  for (const auto& node : my_hdr_list.nodes())
    if (node.name != "From:") lines += node.name + " " + skip_blanks(node.value.value_or("")) + "\n";
  return lines;
}

// What copy_header_block found, so that write_headers can add the lines still lacking and avoid
// doubling those already there.
struct BlockCopy {
  bool from_written = false;
  bool date_written = false;
  std::string subject;            // the edited Subject line, written after To
  bool content_type = false;      // the edited block has its own
  std::optional<std::string> first_body_line;  // the line that ended the block
};

// The header block the user edited, rewritten: regenerated headers dropped, one Date,
// and a From naming someone else replaced by the user's own.
void copy_header_block(std::FILE* lf, OutputList& outs, uint32_t flags, BlockCopy* st) {
  // Under SEND_NOW the block is read from wherever the stream stands, so the caller's position
  // matters.
  if (isoff(flags, SEND_NOW)) std::rewind(lf);
  std::string line;
  // Where the header being copied went, so that its continuation lines follow it.
  enum { kDropped, kEveryOutput, kAsFromLine } went = kDropped;
  while (read_line(lf, &line)) {
    // The empty line has been consumed, so the stream now stands at the first line of the body.
    if (line.empty()) return;
    if (line[0] == ' ' || line[0] == '\t') {
      if (went == kEveryOutput) to_all(outs, line + "\n");
      if (went == kAsFromLine) to_files_and_own_delivery(outs, line + "\n");
      continue;
    }
    went = kDropped;
    size_t colon = header_colon(line);
    if (colon == std::string::npos) {
      // This line is already off the stream and belongs to the body, so it is kept for
      // write_headers to put out; otherwise it would be lost.
      st->first_body_line = line;
      return;
    }
    std::string value = skip_blanks(line.substr(colon + 1));
    // A header without a value is dropped, and `went` is already kDropped, so its continuation
    // lines go too.
    if (value.empty()) continue;
    if (starts_nocase(line, "resent-")) {
      print("You can't use \"Resent-\" headers in edited messages.\n");
      // "Resent-To: x" becomes "To: x" and the colon moves from 9 to 2. The name is taken after
      // this, so the rules below apply to what remains. The prefix holds no colon, so the
      // subtraction cannot wrap.
      line.erase(0, 7);
      colon -= 7;
    }
    std::string name = line.substr(0, colon + 1);
    bool regenerated = false;
    // write_headers produces To, Cc, Bcc, X-Mailer and Status itself, and copies of them would
    // appear twice. Fcc is left out of the block altogether.
    for (const char* n : {"to:", "cc:", "bcc:", "fcc:", "x-mailer:", "status:"})
      if (strcasecmp(name.c_str(), n) == 0) regenerated = true;
    if (regenerated) continue;
    if (strcasecmp(name.c_str(), "date:") == 0) {
      // The first Date line is replaced by the present time, whatever the user typed; later ones
      // are refused with a message.
      if (st->date_written) {
        print("You can't change or add date headers.\n");
        continue;
      }
      to_all(outs, "Date: " + rfc_date() + "\n");
      st->date_written = true;
      continue;
    }
    if (strcasecmp(name.c_str(), "subject:") == 0) {
      st->subject = line;
      continue;
    }
    if (strcasecmp(name.c_str(), "content-type:") == 0) st->content_type = true;
    if (strcasecmp(name.c_str(), "from:") == 0) {
      if (st->from_written) continue;
      // Only the user's own address may stand; anyone else's becomes the user's.
      bool own = take_me_off(value).empty();
      to_files_and_own_delivery(outs, own ? line + "\n" : default_from_line(false));
      st->from_written = true;
      // Continuation lines follow only a From line that was kept. Those of a replaced line would
      // attach to the user's default From.
      if (own) went = kAsFromLine;
      continue;
    }
    to_all(outs, line + "\n");
    went = kEveryOutput;
  }
}

// A list whose names hold text beyond ASCII, those names as encoded words: a header
// carries 7 bits, and readers decode encoded words only outside quotes and comments.
std::string encode_address_names(const std::string& list, const std::string& charset) {
  if (charset.empty() || all_ascii(list)) return list;
  std::vector<AddressEntry> addrs = split_addrs(list);
  for (AddressEntry& a : addrs) {
    // A name in plain ASCII keeps its typed form. An address containing ">" is left alone too,
    // since the rebuilt form below puts it between angle brackets.
    if (all_ascii(a.name) || a.bare.find('>') != std::string::npos) continue;
    std::string name = a.name;
    // Quotes or parentheses around the name are taken off, as encoded words are not decoded inside
    // them. The size test keeps a lone quote from counting as a pair.
    if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') || (name.front() == '(' && name.back() == ')')))
      name = name.substr(1, name.size() - 2);
    std::string plain;
    for (size_t i = 0; i < name.size(); ++i) {
      // Undoes backslash escapes, so \" becomes a plain quote; a backslash at the very end stays.
      if (name[i] == '\\' && i + 1 < name.size()) ++i;
      plain += name[i];
    }
    std::string words = encode_header_text(plain, charset);
    // Folds made by the encoder are undone here, because write_headers wraps the whole list
    // afterwards.
    for (size_t at; (at = words.find("\n ")) != std::string::npos;) words.replace(at, 2, " ");
    a.text = words + " <" + a.bare + ">";
  }
  return join_addrs(addrs);
}

}  // namespace

// `current` points at the list the latest header feeds, or is null for a header not collected, so
// a continuation line knows where it belongs.
bool read_letter_headers(std::FILE* lf, LetterHeaders* out) {
  *out = LetterHeaders();
  std::rewind(lf);
  std::string line;
  std::optional<std::string>* current = nullptr;
  bool first = true;
  while (read_line(lf, &line)) {
    // A mailbox separator is skipped only as the very first line. Further down, the blank after
    // "From" makes it a non-header and ends the block.
    bool separator = first && line.compare(0, 5, "From ") == 0;
    first = false;
    if (separator) continue;
    if (line.empty()) break;
    bool continuation = line[0] == ' ' || line[0] == '\t';
    size_t colon = header_colon(line);
    if (!continuation && colon == std::string::npos) break;  // the body begins
    // Applies to each header line, collected or not: 511 characters pass, 512 refuse the letter.
    if (line.size() > kMaxHeaderLine) {
      print("Header line longer than %zu characters: \"%.40s...\"\n", kMaxHeaderLine, line.c_str());
      return false;
    }
    if (continuation) {
      if (current) **current += " " + skip_blanks(line);
      continue;
    }
    std::string name = line.substr(0, colon + 1);
    current = nullptr;
    if (strcasecmp(name.c_str(), "to:") == 0) current = &out->to;
    if (strcasecmp(name.c_str(), "cc:") == 0) current = &out->cc;
    if (strcasecmp(name.c_str(), "bcc:") == 0) current = &out->bcc;
    if (strcasecmp(name.c_str(), "fcc:") == 0) current = &out->fcc;
    if (!current) continue;
    std::string value = skip_blanks(line.substr(colon + 1));
    // An absent header stays unset, while one without a value gives "". "To: a" and then "To: b"
    // give "a, b"; an empty "To:" and then "To: b" give just "b".
    if (!*current)
      *current = value;
    else if (!value.empty())
      **current += (*current)->empty() ? value : ", " + value;
  }
  const std::pair<const char*, const std::optional<std::string>*> lists[] = {
      {"To", &out->to}, {"Cc", &out->cc}, {"Bcc", &out->bcc}};
  for (const auto& [name, value] : lists) {
    // Checked after joining, so several short headers can together exceed the limit.
    if (*value && (*value)->size() > kMaxHeaderList) {
      print("%s: list longer than %zu characters; letter not sent.\n", name, kMaxHeaderList);
      return false;
    }
  }
  return true;
}

MimeSend mime_for_letter(std::FILE* lf, const std::string& subject, uint32_t flags) {
  MimeSend m;
  if (ison(flags, FORWARD) || !mime_on()) return m;
  long at = std::ftell(lf);
  // Lists, subject and body are examined as one text, because a single charset has to serve them
  // all.
  std::string text = subject + letter.hdr_to + letter.hdr_cc + letter.hdr_bcc;
  char buf[8192];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, lf)) > 0;) text.append(buf, n);
  // Reading to the end set the end-of-file mark; it is cleared and the old position restored, as
  // write_headers goes on from there.
  std::clearerr(lf);
  std::fseek(lf, at, SEEK_SET);
  if (all_ascii(text)) return m;
  m.charset = sending_charset(text);
  m.quoted_printable = var_set("mime_7bit");
  return m;
}

long write_headers(std::FILE* lf, OutputList& outs, uint32_t flags, const MimeSend& mime) {
  bool resent = ison(flags, FORWARD);
  const char* re = resent ? "Resent-" : "";
  BlockCopy st;
  if (isoff(flags, EDIT_HDRS)) {
    std::string from = ison(glob_flags, IGN_SIGS) ? "" : personal_from(re);
    // A From the user configured goes to every output. The default one reaches the delivery
    // command only if that adds none itself.
    if (from.empty())
      to_files_and_own_delivery(outs, default_from_line(resent));
    else
      to_all(outs, from);
    to_files_and_own_delivery(outs, std::string(re) + "Date: " + rfc_date() + "\n");
    // Marks both lines as done, so the two fallbacks below act only for an edited block that
    // lacked them.
    st.from_written = st.date_written = true;
    if (!letter.hdr_in_reply_to.empty()) to_all(outs, "In-Reply-To: " + letter.hdr_in_reply_to + "\n");
    to_all(outs, personal_headers());
  } else {
    copy_header_block(lf, outs, flags, &st);
  }
  if (!st.from_written) to_files_and_own_delivery(outs, default_from_line(resent));
  if (!st.date_written) to_files_and_own_delivery(outs, std::string(re) + "Date: " + rfc_date() + "\n");
  to_all(outs, "X-Mailer: " + version_string() + "\n");
  to_all(outs, std::string(re) + "To: " + wrap_list(encode_address_names(letter.hdr_to, mime.charset), kWrapWidth) + "\n");
  auto subject = [&mime](const std::string& value) {
    return mime.charset.empty() ? value : encode_header_text(value, mime.charset);
  };
  // In edit mode the Subject comes from the block alone and hdr_subject is not consulted. A
  // forward gets no new Subject.
  if (ison(flags, EDIT_HDRS)) {
    if (st.subject.size() > 9)
      to_all(outs, st.subject.substr(0, 9) + subject(st.subject.substr(9)) + "\n");
  } else if (!resent && !letter.hdr_subject.empty()) {
    to_all(outs, "Subject: " + subject(letter.hdr_subject) + "\n");
  }
  if (!letter.hdr_cc.empty()) to_all(outs, std::string(re) + "Cc: " + wrap_list(encode_address_names(letter.hdr_cc, mime.charset), kWrapWidth) + "\n");
  // Kept from the delivery command so that recipients do not see the blind copies; records still
  // show them.
  if (!letter.hdr_bcc.empty()) to_extra(outs, std::string(re) + "Bcc: " + wrap_list(encode_address_names(letter.hdr_bcc, mime.charset), kWrapWidth) + "\n");
  if (!mime.charset.empty() && !st.content_type)
    to_all(outs, "MIME-Version: 1.0\nContent-Type: text/plain; charset=" + mime.charset +
                     "\nContent-Transfer-Encoding: " + (mime.quoted_printable ? "quoted-printable" : "8bit") + "\n");
  // Marks the stored copy as old and read, so a record folder does not present it as new mail.
  to_extra(outs, "Status: OR\n");
  if (st.first_body_line)
    to_all(outs, *st.first_body_line + "\n");
  else if (!resent)
    to_all(outs, "\n");
  // After an edited block this is just past the lines copy_header_block consumed; otherwise the
  // stream has not moved.
  return std::ftell(lf);
}

int write_edit_headers(std::FILE* lf) {
  if (letter.header_file) {
    std::string path = *letter.header_file;
    // Cleared before the copy, so the header file serves once even if reading it fails.
    letter.header_file.reset();
    return letter_file_copy(path, lf, "r", true) < 0 ? -1 : 1;
  }
  std::string block = personal_from("");
  if (block.empty()) block = default_from_line(false);
  if (!letter.hdr_in_reply_to.empty()) block += "In-Reply-To: " + letter.hdr_in_reply_to + "\n";
  block += personal_headers();
  std::string lists[3] = {letter.hdr_to, letter.hdr_cc, letter.hdr_bcc};
  const char* names[3] = {"To", "Cc", "Bcc"};
  for (int i = 0; i < 3; ++i) {
    if (lists[i].empty()) continue;
    auto expanded = expand_aliases(lists[i]);
    // A list whose aliases cannot be expanded is kept as typed, and the user is told; the block is
    // still written.
    if (expanded)
      lists[i] = *expanded;
    else
      print("%s: list unmodified.\n", names[i]);
    lists[i] = wrap_list(lists[i], kWrapWidth);
  }
  block += "X-Mailer: " + version_string() + "\n";
  block += "To: " + lists[0] + "\n";
  // An empty Subject or Cc line is offered when the asking variables are set, To is there even
  // when empty, and Bcc appears only with content.
  if (!letter.hdr_subject.empty() || var_set("ask") || var_set("asksub"))
    block += "Subject: " + letter.hdr_subject + "\n";
  if (!lists[1].empty() || var_set("askcc")) block += "Cc: " + lists[1] + "\n";
  if (!lists[2].empty()) block += "Bcc: " + lists[2] + "\n";
  // This empty line is where both readers of the block stop.
  block += "\n";
  std::fputs(block.c_str(), lf);
  std::fflush(lf);
  return 1;
}

}  // namespace zelk

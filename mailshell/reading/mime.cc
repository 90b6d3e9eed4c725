/*
 * Turns the body of a letter into text for the screen, or into a numbered list of parts from which
 * one can be saved. Both come from one recursive walk: the top headers make the first part, a
 * multipart body is cut at its boundary lines, and the headers found in each piece make the parts
 * below it. A Walker carries the shared state down the tree: the text so far, the part list and
 * whether a text was just shown. Part bodies stay encoded views into the caller's text, so that
 * text must outlive the list.
 */
#include "mailshell/reading/mime.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "mailshell/base/mime_codecs.h"
#include "mailshell/folders/msg_access.h"

namespace zelk {
namespace {

// Folds ASCII letters alone and leaves other bytes as they are, whatever the locale, so types,
// encodings and header names compare alike everywhere.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool is_blank_line(std::string_view line) { return trim(line).empty(); }

// The next line of `text` from *pos, its line end included; empty at the end.
std::string_view next_line(std::string_view text, size_t* pos) {
  if (*pos >= text.size()) return {};
  size_t nl = text.find('\n', *pos);
  // A last line without a newline still counts: *pos then becomes the size of the text, which ends
  // the callers' loops.
  size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
  std::string_view line = text.substr(*pos, end - *pos);
  *pos = end;
  return line;
}

// The headers a part's reading depends on, from the header lines at the start of `text`.
struct PartHead {
  std::string content_type, encoding, disposition;
  std::string from, to, cc, date, subject;  // for an enclosed letter's short header
  std::string_view body;
};

PartHead read_part_head(std::string_view text) {
  PartHead h;
  size_t pos = 0;
  // A part that does not begin with a header line (or a blank line) has no headers.
  std::string_view first = text.substr(0, text.find('\n'));
  // The name before the colon must be non-empty and without blanks. "From: x" starts the headers,
  // while "Well then: x" or ": x" makes the whole text the body, so its first line is not lost.
  size_t colon = first.find(':');
  if (!is_blank_line(first) && (colon == std::string_view::npos || colon == 0 ||
                                first.substr(0, colon).find_first_of(" \t") != std::string_view::npos)) {
    h.body = text;
    return h;
  }
  std::string* current = nullptr;
  while (pos < text.size()) {
    std::string_view line = next_line(text, &pos);
    if (is_blank_line(line)) break;
    if ((line[0] == ' ' || line[0] == '\t')) {
      // A folded line joins the header it continues with a single space. After a header that is
      // not kept, current is null and the line is dropped.
      if (current) *current += " " + std::string(trim(line));
      continue;
    }
    current = nullptr;
    size_t c = line.find(':');
    if (c == std::string_view::npos) continue;
    std::string name = lower(trim(line.substr(0, c)));
    std::string value(trim(line.substr(c + 1)));
    if (name == "content-type") current = &h.content_type;
    else if (name == "content-transfer-encoding") current = &h.encoding;
    else if (name == "content-disposition") current = &h.disposition;
    else if (name == "from") current = &h.from;
    else if (name == "to") current = &h.to;
    else if (name == "cc") current = &h.cc;
    else if (name == "date") current = &h.date;
    else if (name == "subject") current = &h.subject;
    // A repeated header replaces the earlier value, continuation lines included.
    if (current) *current = value;
  }
  // The loop stopped just past the blank line, or at the end of the text when there was none,
  // which leaves an empty body.
  h.body = text.substr(std::min(pos, text.size()));
  return h;
}

MimePart make_part(const std::string& number, const std::string& content_type, const std::string& encoding,
                   const std::string& disposition, std::string_view body, std::string_view default_type) {
  MimePart p;
  p.number = number;
  std::string_view t = trim(std::string_view(content_type).substr(0, content_type.find(';')));
  // "Text/HTML; charset=x" becomes "text/html"; a value without a slash, or an empty one, takes
  // the type the enclosing part prescribes.
  p.type = t.find('/') == std::string_view::npos ? std::string(default_type) : lower(t);
  p.charset = header_param(content_type, "charset");
  p.name = header_param(disposition, "filename");
  // The disposition's file name wins; the content type's name is the fallback.
  if (p.name.empty()) p.name = header_param(content_type, "name");
  p.name = decode_header_text(p.name);
  p.encoding = lower(trim(encoding));
  p.body = body;
  p.container = p.type.starts_with("multipart/") || p.type == "message/rfc822";
  // Boundary lines cannot be found in a body that is itself encoded, and child bodies must be
  // views into the original text. Such a part is therefore a leaf: it is noted and can be saved,
  // but not opened.
  if (p.container && (p.encoding == "base64" || p.encoding == "quoted-printable")) p.container = false;
  return p;
}

std::string child_number(const std::string& parent, size_t k) {
  return parent.empty() ? std::to_string(k) : parent + "." + std::to_string(k);
}

// State of one pass over a letter. With render false, out stays empty and nothing is decoded;
// parts is filled either way.
struct Walker {
  bool render = true;
  std::string out;
  std::vector<MimePart> parts;
  // True once a text has been printed, so that the next one gets a note marking where it begins.
  // It is reset where a header or a note already introduces the text that follows.
  bool shown_text = false;

  void note(const MimePart& p, const std::string& what) { out += "[Part " + p.number + ": " + what + "]\n"; }
  void walk(const MimePart& p, const std::string& content_type, const std::string& disposition, int depth);
  void text(const MimePart& p);
  void attachment_note(const MimePart& p);
};

std::string decoded(const MimePart& p, bool* clean) {
  std::string out;
  *clean = true;
  // Only base64 can report damage. Any encoding not named here, such as 7bit or 8bit, passes the
  // bytes through unchanged.
  if (p.encoding == "base64") *clean = decode_base64(p.body, &out);
  else if (p.encoding == "quoted-printable") decode_qp(p.body, &out);
  else out.assign(p.body);
  return out;
}

void Walker::attachment_note(const MimePart& p) {
  if (!render) return;
  bool clean;
  std::string what = p.type;
  if (!p.name.empty()) what += ", \"" + p.name + "\"";
  // The size is that of the decoded bytes, so the whole part is decoded just to count them: "AAEC"
  // in base64 is 3 bytes.
  what += ", " + std::to_string(decoded(p, &clean).size()) + " bytes";
  note(p, what);
}

void Walker::text(const MimePart& p) {
  if (!render) return;
  if (shown_text) note(p, p.type);
  shown_text = true;
  bool clean;
  std::string bytes = decoded(p, &clean);
  bool unknown = false;
  std::string shown = to_locale(bytes, p.charset.empty() ? "us-ascii" : p.charset, &unknown);
  if (unknown) note(p, "unknown charset " + p.charset + ", its other characters marked");
  // Lines of the screen end in a newline alone.
  size_t w = 0;
  // Compacts in place: w never passes r, so no unread byte is overwritten. A carriage return goes
  // only when a newline follows it; a lone one stays.
  for (size_t r = 0; r < shown.size(); ++r)
    if (!(shown[r] == '\r' && r + 1 < shown.size() && shown[r + 1] == '\n')) shown[w++] = shown[r];
  shown.resize(w);
  out += shown;
  // Splitting takes the last line end away from a part, so it is put back here to keep the next
  // note or text on its own line.
  if (!shown.empty() && shown.back() != '\n') out += '\n';
  if (!clean) note(p, "damaged " + p.encoding + " text, shown as far as it could be read");
}

bool boundary_line(std::string_view line, std::string_view boundary, bool* closing) {
  if (line.size() < boundary.size() + 2 || line[0] != '-' || line[1] != '-' ||
      line.compare(2, boundary.size(), boundary) != 0)
    return false;
  // What follows the boundary must be blank, apart from the closing dashes. With boundary "b1",
  // the line "--b10" leaves "0" and is not a match, so boundaries that begin alike stay apart.
  std::string_view rest = line.substr(2 + boundary.size());
  *closing = rest.starts_with("--");
  if (*closing) rest.remove_prefix(2);
  return trim(rest).empty();
}

// The parts of a multipart body between its boundary lines; false when no boundary
// line is there at all.
bool split_parts(std::string_view body, std::string_view boundary, std::vector<std::string_view>* parts) {
  if (boundary.empty()) return false;
  // start is where the current part begins, npos until the first boundary line; that is how the
  // preamble is skipped.
  size_t pos = 0, start = std::string_view::npos;
  bool found = false;
  while (pos < body.size()) {
    size_t line_start = pos;
    std::string_view line = next_line(body, &pos);
    bool closing = false;
    if (!boundary_line(line, boundary, &closing)) continue;
    found = true;
    if (start != std::string_view::npos) {
      // The line end before a boundary line belongs to the boundary.
      size_t end = line_start;
      // In "--b\n\nhello\n--b--\n" the part starts at 4 and the closing line at 11, so end drops
      // to 10 and the part is "\nhello". The tests against start keep an empty part from reaching
      // back into the boundary line before it.
      if (end > start && body[end - 1] == '\n') --end;
      if (end > start && body[end - 1] == '\r') --end;
      parts->push_back(body.substr(start, end - start));
    }
    // Returning here leaves out whatever follows the closing line.
    if (closing) return true;
    start = pos;
  }
  // A letter cut short has no closing line; the rest of the body then counts as the last part.
  if (start != std::string_view::npos && start < body.size()) parts->push_back(body.substr(start));
  return found;
}

// Records the part, then opens it as an enclosed letter or a multipart, or shows it as a leaf. The
// raw header values come along because MimePart does not keep the boundary or the disposition.
void Walker::walk(const MimePart& p, const std::string& content_type, const std::string& disposition, int depth) {
  // An enclosed letter's multipart body shares the number of the letter's part.
  if ((!p.number.empty() || !p.container) && (parts.empty() || parts.back().number != p.number)) parts.push_back(p);
  // The top is depth 0, so depth 9 is the first refused. This bounds the recursion however deeply
  // a letter is nested, and since the part was recorded above, it is still listed.
  if (depth > kMimeDepthMax) {
    if (render) note(p, p.type + ", parts nested too deep, not shown");
    return;
  }
  if (p.type == "message/rfc822" && p.container) {
    PartHead h = read_part_head(p.body);
    if (render) {
      note(p, "message/rfc822");
      for (auto [label, value] : {std::pair{"From: ", &h.from}, {"To: ", &h.to}, {"Cc: ", &h.cc},
                                  {"Date: ", &h.date}, {"Subject: ", &h.subject}})
        if (!value->empty()) out += label + decode_header_text(*value) + "\n";
      out += "\n";
      // The short header already introduces the letter's first text, so that text needs no note.
      shown_text = false;
    }
    MimePart inner = make_part(child_number(p.number, 1), h.content_type, h.encoding, h.disposition, h.body,
                               "text/plain");
    // Letter 2 holding a multipart then has the parts 2.1 and 2.2, not 2.1.1 and 2.1.2. A body
    // that is not multipart keeps the number 2.1.
    if (inner.container && inner.type.starts_with("multipart/")) inner.number = p.number;
    walk(inner, h.content_type, h.disposition, depth + 1);
    return;
  }
  if (p.container) {
    std::vector<std::string_view> bodies;
    if (!split_parts(p.body, header_param(content_type, "boundary"), &bodies)) {
      // A copy posing as plain text lets text() print the body as it stands, boundary-like lines
      // included.
      MimePart raw = p;
      raw.type = "text/plain";
      raw.container = false;
      if (raw.number.empty()) raw.number = "1";
      if (render) note(raw, p.type + " without its boundary lines, shown as it stands");
      // The note just written stands for the one text() would add.
      shown_text = false;
      text(raw);
      return;
    }
    // Parts of a digest are letters unless their headers say otherwise.
    std::string sub_default = p.type == "multipart/digest" ? "message/rfc822" : "text/plain";
    std::vector<std::pair<MimePart, PartHead>> kids;
    for (size_t k = 0; k < bodies.size(); ++k) {
      PartHead h = read_part_head(bodies[k]);
      MimePart kid = make_part(child_number(p.number, k + 1), h.content_type, h.encoding, h.disposition, h.body,
                               sub_default);
      kids.emplace_back(std::move(kid), std::move(h));
    }
    // kids.size() means that no choice was made, and then every part is walked.
    size_t chosen = kids.size();
    if (p.type == "multipart/alternative") {
      // The plainest form the sender offered: the last text/plain, else the first one.
      for (size_t k = kids.size(); k-- > 0 && chosen == kids.size();)
        if (kids[k].first.type == "text/plain") chosen = k;
      if (chosen == kids.size() && !kids.empty()) chosen = 0;
    }
    for (size_t k = 0; k < kids.size(); ++k) {
      auto& [kid, h] = kids[k];
      if (chosen != kids.size() && k != chosen) {
        // walk() is not called for this form, so it has to be recorded here to stay in the list
        // and be saved by its number.
        parts.push_back(kid);
        if (render) note(kid, kid.type + ", an alternative form not shown");
        continue;
      }
      walk(kid, h.content_type, h.disposition, depth + 1);
    }
    return;
  }
  // A text sent as an attachment is noted rather than printed. The prefix test ignores parameters,
  // as in "Attachment; filename=x".
  bool attachment = lower(trim(disposition)).starts_with("attachment");
  if (p.type.starts_with("text/") && !attachment)
    text(p);
  else
    attachment_note(p);
}

MimePart top_part(const MimeTop& top, std::string_view body) {
  MimePart p = make_part("", top.content_type, top.encoding, "", body, "text/plain");
  // A multipart top keeps an empty number, so its parts are 1, 2 and so on and it is not listed
  // itself. Any other letter is its own part 1.
  if (!p.container || p.type == "message/rfc822") p.number = "1";
  return p;
}

Walker walk_letter(const MimeTop& top, std::string_view body, bool render) {
  Walker w;
  w.render = render;
  w.walk(top_part(top, body), top.content_type, "", 0);
  return w;
}

}  // namespace

std::string header_param(std::string_view value, std::string_view param) {
  size_t pos = value.find(';');
  while (pos != std::string_view::npos && pos < value.size()) {
    size_t start = value.find_first_not_of(" \t\r\n;", pos);
    if (start == std::string_view::npos) break;
    size_t eq = value.find_first_of("=;", start);
    // A parameter without "=" is skipped: in "a/b; x; y=1" the search stops at the second
    // semicolon and goes on with y.
    if (eq == std::string_view::npos || value[eq] == ';') {
      pos = eq;
      continue;
    }
    std::string_view name = trim(value.substr(start, eq - start));
    bool extended = name.ends_with("*");
    if (extended) name.remove_suffix(1);
    size_t v = value.find_first_not_of(" \t", eq + 1);
    std::string result;
    if (v != std::string_view::npos && value[v] == '"') {
      // Inside quotes a semicolon is part of the value and a backslash takes the next character
      // literally. The search for the next parameter starts only after the closing quote.
      size_t k = v + 1;
      for (; k < value.size() && value[k] != '"'; ++k) {
        if (value[k] == '\\' && k + 1 < value.size()) ++k;
        result += value[k];
      }
      pos = value.find(';', k);
    } else {
      size_t end = v == std::string_view::npos ? value.size() : value.find(';', v);
      if (v != std::string_view::npos) result = trim(value.substr(v, end - v));
      pos = end;
    }
    // Views have no terminating null, so the lengths are compared first and bound the comparison.
    // The first parameter that matches wins.
    if (name.size() == param.size() && strncasecmp(name.data(), param.data(), param.size()) == 0) {
      if (extended) {
        // charset'language'percent-encoded text
        size_t q = result.find('\'');
        size_t q2 = q == std::string::npos ? q : result.find('\'', q + 1);
        std::string charset = q == std::string::npos ? "" : result.substr(0, q);
        std::string raw = q2 == std::string::npos ? result : result.substr(q2 + 1);
        std::string bytes;
        for (size_t k = 0; k < raw.size(); ++k) {
          // A percent sign without two hex digits after it stays as it is, so stoi only sees valid
          // digits: "%C3" gives the byte 0xC3.
          if (raw[k] == '%' && k + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[k + 1])) &&
              std::isxdigit(static_cast<unsigned char>(raw[k + 2]))) {
            bytes += static_cast<char>(std::stoi(raw.substr(k + 1, 2), nullptr, 16));
            k += 2;
          } else {
            bytes += raw[k];
          }
        }
        return to_locale(bytes, charset.empty() ? "us-ascii" : charset);
      }
      return result;
    }
  }
  return {};
}

MimeTop mime_top_of(int n) {
  auto header = [n](const char* name) {
    const char* v = find_header(n, name);
    return std::string(v ? v : "");
  };
  MimeTop top;
  top.content_type = header("content-type");
  top.encoding = header("content-transfer-encoding");
  return top;
}

bool needs_rendering(const MimeTop& top) {
  if (top.content_type.empty() && top.encoding.empty()) return false;
  // Any transfer encoding that changes the bytes, or one not known here, requires rendering
  // whatever the type is.
  std::string enc = lower(trim(top.encoding));
  if (!enc.empty() && enc != "7bit" && enc != "8bit" && enc != "binary") return true;
  std::string_view type = trim(std::string_view(top.content_type).substr(0, top.content_type.find(';')));
  if (!type.empty() && lower(type) != "text/plain") return true;
  std::string cs = lower(header_param(top.content_type, "charset"));
  // An absent charset counts as ASCII. Both spellings of UTF-8 are accepted on a UTF-8 terminal,
  // whatever name the locale gives it.
  return !cs.empty() && cs != "us-ascii" && cs != lower(locale_charset()) &&
         !(locale_is_utf8() && (cs == "utf-8" || cs == "utf8"));
}

std::string render_mime(const MimeTop& top, std::string_view body) { return walk_letter(top, body, true).out; }

std::vector<MimePart> list_mime_parts(const MimeTop& top, std::string_view body) {
  return walk_letter(top, body, false).parts;
}

std::string mime_part_bytes(const MimePart& p) {
  bool clean;
  return decoded(p, &clean);
}

bool decode_mime_part(const MimeTop& top, std::string_view body, const std::string& number, std::string* out,
                      std::string* err) {
  // Walks the letter anew on each call and takes the first part with that number. On failure *out
  // is left alone, and on success *err is.
  for (const MimePart& p : list_mime_parts(top, body)) {
    if (p.number != number) continue;
    if (p.container) {
      *err = "part " + number + " holds other parts";
      return false;
    }
    *out = mime_part_bytes(p);
    return true;
  }
  *err = "no part " + number;
  return false;
}

}  // namespace zelk

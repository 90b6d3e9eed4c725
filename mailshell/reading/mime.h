#ifndef MAILSHELL_READING_MIME_H_
#define MAILSHELL_READING_MIME_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// The structure of a MIME letter's body and its text for the screen: emit_msg shows a
/// letter through render_mime when it goes to the screen, and the part command saves
/// one part decoded. Malformed structure is shown as far as it can be read.
namespace zelk {

/// Parts inside parts deeper than this are noted, not opened.
inline constexpr int kMimeDepthMax = 8;

/// One part of a letter, as the part list and the notes show it.
struct MimePart {
  std::string number;  // "1", "2.1": the place in the tree, counted from 1
  std::string type;    // lower case, "text/plain" when the part says nothing
  std::string charset;
  std::string name;  // the file name the sender gave, or empty
  std::string encoding;
  std::string_view body;  // still encoded; points into the text given to the parser
  bool container = false;  // multipart or message/rfc822: its parts follow it
};

/// The top of a letter: the values of its Content-Type and Content-Transfer-Encoding
/// headers (empty when absent).
struct MimeTop {
  std::string content_type;
  std::string encoding;
};

/// The MIME headers of message n (table index) of the folder.
MimeTop mime_top_of(int n);

/// Whether a letter with these headers needs rendering to be read: false for a letter
/// that is plain text in ASCII or the terminal's charset, which is shown as it stands.
bool needs_rendering(const MimeTop& top);

/// The body's text for the screen: text parts decoded and in the terminal's charset, a
/// one-line note for every other part ("[Part 2: image/png, \"a.png\", 512 bytes]").
std::string render_mime(const MimeTop& top, std::string_view body);

/// Every part of the body, in order, containers included.
std::vector<MimePart> list_mime_parts(const MimeTop& top, std::string_view body);

/// The bytes of part p decoded from its transfer encoding (not converted).
std::string mime_part_bytes(const MimePart& p);

/// The bytes of part `number` decoded from its transfer encoding (not converted);
/// false with *err set when there is no such part or it holds other parts.
bool decode_mime_part(const MimeTop& top, std::string_view body, const std::string& number, std::string* out,
                      std::string* err);

/// The value of parameter `param` of a header value such as a Content-Type
/// ("text/plain; charset=\"utf-8\""), unquoted; empty when absent.
std::string header_param(std::string_view value, std::string_view param);

}  // namespace zelk

#endif  // MAILSHELL_READING_MIME_H_

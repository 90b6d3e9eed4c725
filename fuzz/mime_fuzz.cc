// Feeds arbitrary bytes to the MIME parser as a letter's headers and body, and to the
// encoded-word decoder: they must end, stay in bounds, and find every part they list.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mailshell/base/mime_codecs.h"
#include "mailshell/reading/mime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  zelk::decode_header_text(in);
  // The first line is the Content-Type, the second the transfer encoding, the rest the body.
  size_t a = in.find('\n');
  size_t b = a == std::string_view::npos ? a : in.find('\n', a + 1);
  zelk::MimeTop top{std::string(in.substr(0, a)),
                    a == std::string_view::npos ? "" : std::string(in.substr(a + 1, b - a - 1))};
  std::string_view body = b == std::string_view::npos ? std::string_view() : in.substr(b + 1);
  zelk::render_mime(top, body);
  for (const zelk::MimePart& p : zelk::list_mime_parts(top, body)) {
    std::string out, err;
    if (!p.container && !zelk::decode_mime_part(top, body, p.number, &out, &err)) std::abort();
  }
  std::string text;
  zelk::decode_qp(in, &text);
  zelk::decode_base64(in, &text);
  return 0;
}

/*
 * Checks the MIME reader through its public functions, on letters written out as strings. Most
 * tests are tables whose rows pair an input with the exact result, so a change in the wording of a
 * note shows up here. The expected texts are UTF-8, which is why the locale is set before the
 * tests run. Nested and multipart letters get their top headers from one helper.
 */
#include "mailshell/reading/mime.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace zelk {
namespace {

// Set during static initialization, ahead of the tests. The comma operator drops setenv's result,
// so the value is true; the assertion in the first test uses it.
const bool utf8_terminal = (setenv("LC_ALL", "C.UTF-8", 1), true);

// The boundary is quoted, as in multipart/mixed; boundary="b", and the transfer encoding is left
// empty.
MimeTop multipart(const std::string& subtype, const std::string& boundary = "b") {
  return {"multipart/" + subtype + "; boundary=\"" + boundary + "\"", ""};
}

// False is expected only where type, encoding and charset all allow showing the bytes unchanged;
// the other rows each break one of these. Mixed case in the rows checks that comparison ignores
// it.
TEST(Mime, NeedsRendering) {
  ASSERT_TRUE(utf8_terminal);
  struct Case {
    MimeTop top;
    bool render;
  } cases[] = {
      {{"", ""}, false},
      {{"text/plain", "7bit"}, false},
      {{"text/plain; charset=us-ascii", ""}, false},
      {{"TEXT/PLAIN; charset=UTF-8", "8bit"}, false},  // already the terminal's
      {{"text/plain; charset=iso-8859-1", "8bit"}, true},
      {{"", "quoted-printable"}, true},
      {{"text/plain", "BASE64"}, true},
      {{"multipart/mixed; boundary=x", ""}, true},
      {{"text/html", ""}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.render, needs_rendering(c.top)) << c.top.content_type << " / " << c.top.encoding;
}

// Each row covers one path through the walk. In the first, "=" at a line end joins two lines and
// the remaining CRLF becomes a newline. In the mixed row the first text has no note while the
// second has one, because a text was shown before it; preamble and epilogue do not appear.
TEST(Mime, Rendering) {
  struct Case {
    const char* what;
    MimeTop top;
    std::string body;
    std::string shown;
  } cases[] = {
      {"qp with CRLF lines", {"text/plain; charset=utf-8", "quoted-printable"}, "caf=C3=A9=\r\n au lait\r\n",
       "caf\xc3\xa9 au lait\n"},
      {"base64 without a final newline", {"text/plain; charset=utf-8", "base64"}, "w6k=\n", "\xc3\xa9\n"},
      {"bad base64", {"text/plain", "base64"}, "TWFu!!\n",
       "Man\n[Part 1: damaged base64 text, shown as far as it could be read]\n"},
      {"unknown charset", {"text/plain; charset=x-klingon", "8bit"}, "a\xe9\n",
       "[Part 1: unknown charset x-klingon, its other characters marked]\na\xef\xbf\xbd\n"},
      {"alternative: text/plain preferred wherever it is", multipart("alternative"),
       "--b\nContent-Type: text/html\n\n<p>h</p>\n--b\nContent-Type: text/plain\n\nplain\n--b--\n",
       "[Part 1: text/html, an alternative form not shown]\nplain\n"},
      {"mixed: texts in order, a note for the rest", multipart("mixed"),
       "preamble\n--b\n\nfirst\n--b\nContent-Type: image/png; name=dot.png\nContent-Transfer-Encoding: base64\n\n"
       "AAEC\n--b\nContent-Type: text/plain\n\nsecond\n--b--\nepilogue\n",
       "first\n[Part 2: image/png, \"dot.png\", 3 bytes]\n[Part 3: text/plain]\nsecond\n"},
      {"a text attachment is noted, an encoded file name decoded", multipart("mixed"),
       "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"=?UTF-8?Q?r=C3=A9sum=C3=A9.txt?=\"\n"
       "\nx\n--b--\n",
       "[Part 1: text/plain, \"r\xc3\xa9sum\xc3\xa9.txt\", 1 bytes]\n"},
      {"no closing boundary", multipart("mixed"), "--b\n\nonly part, never closed\n", "only part, never closed\n"},
      {"no boundary parameter", {"multipart/mixed", ""}, "--b\n\nx\n",
       "[Part 1: multipart/mixed without its boundary lines, shown as it stands]\n--b\n\nx\n"},
      {"a part without headers or blank line", multipart("mixed"), "--b\nstraight text\n--b--\n", "straight text\n"},
      {"enclosed letter", multipart("mixed"),
       "--b\nContent-Type: message/rfc822\n\nFrom: x@y\nSubject: =?UTF-8?Q?s=C3=BBr?=\n\ninner body\n--b--\n",
       "[Part 1: message/rfc822]\nFrom: x@y\nSubject: s\xc3\xbbr\n\ninner body\n"},
  };
  // The row's description is printed on a mismatch, since the bodies are hard to tell apart.
  for (const Case& c : cases) EXPECT_EQ(c.shown, render_mime(c.top, c.body)) << c.what;
}

TEST(Mime, DeepNestingStops) {
  std::string body = "x\n";
  MimeTop top{"text/plain", ""};
  // Builds from the inside out: each round wraps the previous body in a new multipart, so b49 is
  // the outermost boundary. The walk opens depths 0 to 8, b49 down to b41, and refuses the part at
  // depth 9.
  for (int i = 0; i < 50; ++i) {
    std::string b = "b" + std::to_string(i);
    // This must use the previous content type, which names the inner boundary, before top is
    // replaced below.
    body = "--" + b + "\nContent-Type: " + top.content_type + "\n\n" + body + "--" + b + "--\n";
    top = multipart("mixed", b);
  }
  std::string shown = render_mime(top, body);
  EXPECT_NE(std::string::npos, shown.find("parts nested too deep, not shown]\n"));
  // The innermost text lies far below the limit and must not be reached.
  EXPECT_EQ(std::string::npos, shown.find("x\n"));
}

TEST(Mime, PartsAndSavingOne) {
  MimeTop top = multipart("mixed");
  std::string body =
      "--b\n\nhello\n--b\nContent-Type: multipart/alternative; boundary=c\n\n--c\n\nalt\n--c\n"
      "Content-Type: text/html\n\n<i>alt</i>\n--c--\n--b\nContent-Type: application/pdf\n"
      "Content-Transfer-Encoding: base64\n\nJVBERg==\n--b--\n";
  std::string numbers;
  for (const MimePart& p : list_mime_parts(top, body)) numbers += p.number + "=" + p.type + " ";
  // The top multipart has no number and is absent. The nested one is listed ahead of its parts,
  // and both alternative forms appear, though only the plain one would be shown.
  EXPECT_EQ("1=text/plain 2=multipart/alternative 2.1=text/plain 2.2=text/html 3=application/pdf ", numbers);
  std::string out, err;
  ASSERT_TRUE(decode_mime_part(top, body, "3", &out, &err));
  EXPECT_EQ("%PDF", out);
  // Part 2 exists but is a container, so its error differs from that of a number not in the list.
  EXPECT_FALSE(decode_mime_part(top, body, "2", &out, &err));
  EXPECT_EQ("part 2 holds other parts", err);
  EXPECT_FALSE(decode_mime_part(top, body, "9", &out, &err));
  EXPECT_EQ("no part 9", err);
  // A letter that is not multipart is its own part 1.
  ASSERT_TRUE(decode_mime_part({"text/plain", "quoted-printable"}, "a=3Db\n", "1", &out, &err));
  EXPECT_EQ("a=b\n", out);
}

// The rows cover letter case, a folded header, a semicolon and escaped quotes inside a quoted
// value, and the extended form with a charset and percent signs. A parameter without a value and a
// missing one both give an empty string.
TEST(Mime, HeaderParams) {
  struct Case {
    const char* value;
    const char* param;
    const char* out;
  } cases[] = {
      {"text/plain; charset=utf-8", "charset", "utf-8"},
      {"text/plain; CHARSET=\"utf-8\"; format=flowed", "charset", "utf-8"},
      {"multipart/mixed;\n boundary=\"--=_a;b\"", "boundary", "--=_a;b"},
      {"attachment; filename=\"a \\\"q\\\".txt\"", "filename", "a \"q\".txt"},
      {"attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf", "filename", "r\xc3\xa9sum\xc3\xa9.pdf"},
      {"text/plain; charset", "charset", ""},
      {"text/plain", "charset", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, header_param(c.value, c.param)) << c.value;
}

}  // namespace
}  // namespace zelk

#include "mailshell/base/mime_codecs.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace zelk {
namespace {

// The terminal is read once, at the first conversion: a UTF-8 one for these cases.
const bool utf8_terminal = (setenv("LC_ALL", "C.UTF-8", 1), true);

TEST(MimeCodecs, Base64) {
  struct Case {
    const char* in;
    std::string out;
    bool clean;
  } cases[] = {
      {"", "", true},
      {"TQ==", "M", true},
      {"TWE=", "Ma", true},
      {"TWFu", "Man", true},
      {"TWFu\r\nTWFu\n", "ManMan", true},
      {"T W\tF u", "Man", true},
      {"TWFu!TWE=", "ManMa", false},   // a stray byte is skipped and noted
      {"TWFuT", "Man", false},          // one letter alone is no byte
      {"TWE=TWFu", "MaMan", true},      // chunks joined end to end
      {"AAEC/w==", std::string("\x00\x01\x02\xff", 4), true},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    EXPECT_EQ(c.clean, decode_base64(c.in, &out)) << c.in;
    EXPECT_EQ("x" + c.out, out) << c.in;
  }
  for (std::string s : {std::string(), std::string("a"), std::string("ab"), std::string("abc"), std::string("abcd"), std::string("\xff\x00\x80", 3)}) {
    std::string back;
    EXPECT_TRUE(decode_base64(encode_base64(s), &back));
    EXPECT_EQ(s, back);
  }
}

TEST(MimeCodecs, QuotedPrintable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain\n", "plain\n"},
      {"caf=C3=A9\n", "caf\xc3\xa9\n"},
      {"caf=c3=a9", "caf\xc3\xa9"},
      {"soft=\nbreak\n", "softbreak\n"},
      {"soft=\r\nbreak", "softbreak"},
      {"soft=  \nbreak", "softbreak"},
      {"bad =ZZ and =4", "bad =ZZ and =4"},
      {"end=", "end"},
  };
  for (const Case& c : cases) {
    std::string out;
    decode_qp(c.in, &out);
    EXPECT_EQ(c.out, out) << c.in;
  }
  std::string text = "a long line " + std::string(100, 'x') + " caf\xc3\xa9 = sign \nnext\t\n";
  std::string enc = encode_qp(text);
  for (size_t start = 0, nl; start < enc.size(); start = nl + 1) {
    nl = enc.find('\n', start);
    EXPECT_LE(nl - start, 76u);
  }
  std::string back;
  decode_qp(enc, &back);
  EXPECT_EQ(text, back);
}

TEST(MimeCodecs, EncodedWords) {
  ASSERT_TRUE(utf8_terminal && locale_is_utf8());
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain subject", "plain subject"},
      {"=?UTF-8?B?Y2Fmw6k=?=", "caf\xc3\xa9"},
      {"=?utf-8?q?caf=C3=A9_au_lait?=", "caf\xc3\xa9 au lait"},
      {"=?ISO-8859-1?Q?Andr=E9?= <a@b>", "Andr\xc3\xa9 <a@b>"},
      {"Re: =?UTF-8?B?w6k=?= =?UTF-8?B?w6k=?= end", "Re: \xc3\xa9\xc3\xa9 end"},
      // a character split between two words of one charset, the words on folded lines
      {"=?UTF-8?B?ww==?=\n =?UTF-8?B?qQ==?=", "\xc3\xa9"},
      {"=?UTF-8?Q?a?=\n\t=?UTF-8?Q?b?=", "ab"},
      {"=?UTF-8*en?Q?tag?=", "tag"},
      {"a =?*en?Q?tag?= b", "a =?*en?Q?tag?= b"},  // a language but no charset
      {"=?UTF-8?X?nope?=", "=?UTF-8?X?nope?="},
      {"=?UTF-8?Q?unterminated", "=?UTF-8?Q?unterminated"},
      {"=?no-such-charset?Q?a=E9?=", "a\xef\xbf\xbd"},
      {"=?UTF-8?Q?bad=FF?=", "bad\xef\xbf\xbd"},
      // bytes above F4 start no character, so each one is marked
      {"=?UTF-8?Q?=F8=88=80x?=", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx"},
      {"a =?UTF-8?Q?x?= b", "a x b"},
      {"=?", "=?"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, decode_header_text(c.in)) << c.in;
}

TEST(MimeCodecs, HeaderEncodingRoundTrip) {
  EXPECT_EQ("plain", encode_header_text("plain", "UTF-8"));
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "\xc3\xa9t\xc3\xa9 ";
  std::string enc = encode_header_text(long_text, "UTF-8");
  for (size_t start = 0, nl; start < enc.size(); start = nl + 2) {
    nl = enc.find('\n', start);
    if (nl == std::string::npos) nl = enc.size();
    EXPECT_LE(nl - start, 75u);
  }
  EXPECT_EQ(long_text, decode_header_text(enc));
  EXPECT_EQ("Andr\xc3\xa9", decode_header_text(encode_header_text("Andr\xe9", "ISO-8859-1")));
}

TEST(MimeCodecs, Charsets) {
  EXPECT_EQ("UTF-8", sending_charset("caf\xe9"));  // the terminal's, whatever the text
  EXPECT_EQ("Andr\xc3\xa9", to_locale("Andr\xe9", "iso-8859-1"));
  EXPECT_EQ("ok\xef\xbf\xbd", to_locale("ok\xe9", "us-ascii"));
  bool unknown = false;
  EXPECT_EQ("x\xef\xbf\xbd", to_locale("x\xe9", "x-unheard-of", &unknown));
  EXPECT_TRUE(unknown);
  std::string out;
  EXPECT_TRUE(from_locale("Andr\xc3\xa9", "ISO-8859-1", &out));
  EXPECT_EQ("Andr\xe9", out);
  EXPECT_FALSE(from_locale("\xe2\x82\xac", "ISO-8859-1", &out));
}

TEST(MimeCodecs, Columns) {
  struct Case {
    const char* text;
    size_t width;
    size_t cols;    // a column budget
    size_t prefix;  // bytes that fit in it
  } cases[] = {
      {"abc", 3, 2, 2},
      {"caf\xc3\xa9", 4, 4, 5},
      {"\xe6\x97\xa5\xe6\x9c\xac", 4, 3, 3},   // two wide characters: the second does not fit
      {"e\xcc\x81x", 2, 1, 3},                 // a combining accent stays with its letter
      {"\xff" "a", 2, 1, 1},                   // a stray byte counts one
      {"\xf8\x88\x80", 3, 2, 2},               // so does each byte of a false start
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.width, display_width(c.text)) << c.text;
    EXPECT_EQ(c.prefix, prefix_for_columns(c.text, c.cols)) << c.text;
  }
  EXPECT_EQ(2u, cut_at_char("ab\xc3\xa9", 3));
  EXPECT_EQ(4u, cut_at_char("ab\xc3\xa9", 4));
  EXPECT_EQ(2u, cut_at_char("ab\xe6\x97\xa5", 4));
}

}  // namespace
}  // namespace zelk

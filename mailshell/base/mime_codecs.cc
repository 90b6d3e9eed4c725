#include "mailshell/base/mime_codecs.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wchar.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include "mailshell/base/variables.h"

namespace zelk {
namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct B64Table {
  signed char v[256];
  B64Table() {
    std::memset(v, -1, sizeof v);
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kB64[i])] = static_cast<signed char>(i);
  }
};
const B64Table b64;

struct HexTable {
  signed char v[256];
  HexTable() {
    std::memset(v, -1, sizeof v);
    for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) v['A' + i] = v['a' + i] = static_cast<signed char>(10 + i);
  }
};
const HexTable hex;

int hex_value(char c) { return hex.v[static_cast<unsigned char>(c)]; }

// "UTF-8", "utf8" and "Utf_8" name one charset. Compared in place: summaries compare a
// few names for every message.
bool charset_eq(std::string_view a, std::string_view b) {
  if (a == b) return true;
  size_t i = 0, k = 0;
  for (;;) {
    while (i < a.size() && (a[i] == '-' || a[i] == '_')) ++i;
    while (k < b.size() && (b[k] == '-' || b[k] == '_')) ++k;
    if (i == a.size() || k == b.size()) return i == a.size() && k == b.size();
    char x = a[i++], y = b[k++];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
}

bool is_ascii_name(std::string_view cs) {
  return cs.empty() || charset_eq(cs, "us-ascii") || charset_eq(cs, "ascii") || charset_eq(cs, "ANSI_X3.4-1968");
}

// The terminal's locale, as an object of its own: setting it for the whole program
// would change how every byte of letters and words is classed (isupper, tolower ...).
struct TermLocale {
  locale_t ctype = nullptr;    // the terminal's, for wcwidth
  std::string charset;
  bool utf8 = false;
  TermLocale() {
    locale_t l = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (!l) l = newlocale(LC_CTYPE_MASK, "C", nullptr);
    charset = l ? nl_langinfo_l(CODESET, l) : "ANSI_X3.4-1968";
    utf8 = charset_eq(charset, "utf8");
    ctype = l;
  }
};
const TermLocale& term() {
  static const TermLocale t;
  return t;
}

// Converters stay open: a summary listing converts a few words per message. A letter
// may name any charsets it likes, so only a few are kept.
class Converters {
 public:
  static constexpr size_t kKept = 16;
  Converters() = default;
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
  ~Converters() { close_all(); }
  iconv_t get(const std::string& to, const std::string& from) {
    auto key = std::make_pair(to, from);
    auto it = open_.find(key);
    if (it != open_.end()) return it->second;
    if (open_.size() >= kKept) close_all();
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    open_.emplace(std::move(key), cd);
    return cd;
  }

 private:
  void close_all() {
    for (auto& [key, cd] : open_)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    open_.clear();
  }
  std::map<std::pair<std::string, std::string>, iconv_t> open_;
};

iconv_t converter(const std::string& to, const std::string& from) {
  static Converters converters;
  return converters.get(to, from);
}

size_t utf8_long_char(const unsigned char* s, size_t n) {
  size_t len = s[0] >= 0xf0 ? (s[0] <= 0xf4 ? 4 : 0) : s[0] >= 0xe0 ? 3 : 0;
  if (len == 0 || len > n) return 0;
  for (size_t i = 1; i < len; ++i)
    if ((s[i] & 0xc0) != 0x80) return 0;
  if (len == 3 && ((s[0] == 0xe0 && s[1] < 0xa0) || (s[0] == 0xed && s[1] >= 0xa0))) return 0;
  if (len == 4 && ((s[0] == 0xf0 && s[1] < 0x90) || (s[0] == 0xf4 && s[1] >= 0x90))) return 0;
  return len;
}

// The length of the valid UTF-8 character at s, or 0. Two bytes, the most common
// length in European text, are checked in line.
inline size_t utf8_char(const unsigned char* s, size_t n) {
  if (s[0] < 0x80) return 1;
  if (s[0] >= 0xc2 && s[0] < 0xe0) return n >= 2 && (s[1] & 0xc0) == 0x80 ? 2 : 0;
  return utf8_long_char(s, n);
}

char32_t utf8_value(const unsigned char* s, size_t len) {
  if (len == 1) return s[0];
  char32_t c = s[0] & (0x7f >> len);
  for (size_t i = 1; i < len; ++i) c = (c << 6) | (s[i] & 0x3f);
  return c;
}

// Headers are scanned eight bytes at a time, the first byte lowest: `marks` has the top
// bit set of each byte sought, and the lowest such bit is exact (a false one only ever
// follows a true one).
constexpr uint64_t kOnes = 0x0101010101010101u, kTops = 0x8080808080808080u;

uint64_t load8(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

uint64_t marks_of(uint64_t w, unsigned char c) {
  uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kTops;
}

// The place of the first marked byte in the eight, `marks` not 0.
size_t first_marked(uint64_t marks) { return static_cast<size_t>(std::countr_zero(marks)) / 8; }

// The length of the start of s that is ASCII.
size_t ascii_prefix(const unsigned char* s, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (uint64_t m = load8(s + i) & kTops) return i + first_marked(m);
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

// The length of the start of s that is valid: ASCII, or UTF-8 when `utf8`.
size_t valid_prefix(const unsigned char* s, size_t n, bool utf8) {
  size_t i = ascii_prefix(s, n);
  if (!utf8) return i;
  for (size_t len; i < n && (len = utf8_char(s + i, n - i)) != 0;) {
    i += len;
    i += ascii_prefix(s + i, n - i);
  }
  return i;
}

// Appends the bytes that are valid in `from` as they are, the others marked.
void append_valid(std::string_view text, bool utf8, std::string* out) {
  auto s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    size_t len = valid_prefix(s + i, text.size() - i, utf8);
    out->append(text.data() + i, len);
    i += len;
    if (i < text.size()) {
      *out += unshowable_mark();
      ++i;
    }
  }
}

// Latin-1 to UTF-8 needs no converter: every byte is the character of that number.
void append_latin1_as_utf8(std::string_view text, std::string* out) {
  size_t start = out->size();
  out->resize(start + 2 * text.size());
  char* o = out->data() + start;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      *o++ = ch;
    } else {
      *o++ = static_cast<char>(0xc0 | c >> 6);
      *o++ = static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  out->resize(static_cast<size_t>(o - out->data()));
}

bool is_latin1_name(std::string_view cs) { return charset_eq(cs, "iso-8859-1") || charset_eq(cs, "latin1"); }

// Converts with iconv; a character that cannot be converted becomes `mark` (or fails).
// In UTF-8 text (`from`) such a character is passed over whole, so that it gets one mark.
bool convert(iconv_t cd, std::string_view text, std::string_view mark, std::string* out, std::string_view from = {}) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buf[4096];
  while (in_left > 0) {
    char* o = buf;
    size_t o_left = sizeof buf;
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out->append(buf, static_cast<size_t>(o - buf));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (mark.empty()) return false;
    *out += mark;
    size_t skip = charset_eq(from, "utf8") ? utf8_char(reinterpret_cast<const unsigned char*>(in), in_left) : 0;
    skip = std::max<size_t>(skip, 1);
    in += skip;
    in_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* o = buf;
  size_t o_left = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &o_left);
  out->append(buf, static_cast<size_t>(o - buf));
  return true;
}

struct EncodedWord {
  size_t end = 0;  // just after "?="
  std::string_view charset;  // in the text parsed
  bool base64 = false;
  std::string_view data;  // still encoded
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The first "?" or blank in text from i on, or its end.
size_t find_word_stop(std::string_view text, size_t i) {
#ifdef __SSE2__
  for (; i + 16 <= text.size(); i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    __m128i hit = _mm_or_si128(_mm_or_si128(is('?'), is(' ')), _mm_or_si128(is('\t'), is('\n')));
    if (int m = _mm_movemask_epi8(hit)) return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(m)));
  }
#endif
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w = load8(text.data() + i);
    if (uint64_t m = marks_of(w, '?') | marks_of(w, ' ') | marks_of(w, '\t') | marks_of(w, '\n'))
      return i + first_marked(m);
  }
  while (i < text.size() && text[i] != '?' && !is_blank(text[i])) ++i;
  return i;
}

// Parses one encoded word that starts at text[i] ("=?"); false when it is none.
bool parse_encoded_word(std::string_view text, size_t i, EncodedWord* w) {
  size_t q1 = find_word_stop(text, i + 2);
  if (q1 + 2 >= text.size() || text[q1] != '?' || text[q1 + 2] != '?') return false;
  std::string_view cs = text.substr(i + 2, q1 - i - 2);
  cs = cs.substr(0, cs.find('*'));  // a language tag
  if (cs.empty()) return false;
  char enc = text[q1 + 1];
  if (enc != 'B' && enc != 'b' && enc != 'Q' && enc != 'q') return false;
  // One pass for the end and the blanks that would make it none.
  size_t stop = q1 + 3;
  for (;; ++stop) {
    stop = find_word_stop(text, stop);
    if (stop + 1 >= text.size() || is_blank(text[stop])) return false;
    if (text[stop + 1] == '=') break;
  }
  w->charset = cs;
  w->base64 = enc == 'B' || enc == 'b';
  w->data = text.substr(q1 + 3, stop - q1 - 3);
  w->end = stop + 2;
  return true;
}

// Appends the bytes of a parsed word to *out.
void decode_word(const EncodedWord& w, std::string* out) {
  if (w.base64) {
    decode_base64(w.data, out);
    return;
  }
  std::string_view data = w.data;
  size_t start = out->size();
  out->resize(start + data.size());
  char* o = out->data() + start;
  for (size_t k = 0; k < data.size(); ++k) {
    char c = data[k];
    if (c == '=' && k + 2 < data.size()) {
      int hi = hex_value(data[k + 1]), lo = hex_value(data[k + 2]);
      if ((hi | lo) >= 0) {
        *o++ = static_cast<char>(hi * 16 + lo);
        k += 2;
        continue;
      }
    }
    *o++ = c == '_' ? ' ' : c;
  }
  out->resize(static_cast<size_t>(o - out->data()));
}

}  // namespace

bool all_ascii(std::string_view text) {
  return ascii_prefix(reinterpret_cast<const unsigned char*>(text.data()), text.size()) == text.size();
}

bool mime_on() { return !var_set("no_mime"); }

bool decode_base64(std::string_view in, std::string* out) {
  bool clean = true;
  size_t start = out->size();
  out->resize(start + in.size() / 4 * 3 + 3);
  char* o = out->data() + start;
  uint32_t acc = 0;
  int have = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* end = p + in.size();
  while (p < end) {
    // Four letters at a time while the text is clean: the common path of a big part.
    if (have == 0 && end - p >= 4) {
      int a = b64.v[p[0]], b = b64.v[p[1]], c = b64.v[p[2]], d = b64.v[p[3]];
      if ((a | b | c | d) >= 0) {
        uint32_t v = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
        o[0] = static_cast<char>(v >> 16);
        o[1] = static_cast<char>(v >> 8);
        o[2] = static_cast<char>(v);
        o += 3;
        p += 4;
        continue;
      }
    }
    unsigned char ch = *p++;
    int v = b64.v[ch];
    if (v < 0) {
      if (ch == '=') {
        // Padding ends a group: what follows starts afresh (chunks joined end to end).
        if (have == 2) *o++ = static_cast<char>(acc >> 4);
        if (have == 3) {
          *o++ = static_cast<char>(acc >> 10);
          *o++ = static_cast<char>(acc >> 2);
        }
        if (have == 1) clean = false;
        have = 0;
        acc = 0;
      } else if (ch != '\n' && ch != '\r' && ch != ' ' && ch != '\t') clean = false;
      continue;
    }
    acc = acc << 6 | static_cast<uint32_t>(v);
    if (++have == 4) {
      *o++ = static_cast<char>(acc >> 16);
      *o++ = static_cast<char>(acc >> 8);
      *o++ = static_cast<char>(acc);
      have = 0;
      acc = 0;
    }
  }
  if (have == 2) *o++ = static_cast<char>(acc >> 4);
  if (have == 3) {
    *o++ = static_cast<char>(acc >> 10);
    *o++ = static_cast<char>(acc >> 2);
  }
  if (have == 1) clean = false;
  out->resize(static_cast<size_t>(o - out->data()));
  return clean;
}

std::string encode_base64(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(s[i] << 16 | s[i + 1] << 8 | s[i + 2]);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  if (size_t rest = in.size() - i; rest > 0) {
    uint32_t v = static_cast<uint32_t>(s[i] << 16 | (rest == 2 ? s[i + 1] << 8 : 0));
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += rest == 2 ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

void decode_qp(std::string_view in, std::string* out) {
  out->reserve(out->size() + in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '=') {
      *out += c;
      continue;
    }
    // A soft line break: "=", perhaps blanks a sender left, then the line end.
    size_t k = i + 1;
    while (k < in.size() && (in[k] == ' ' || in[k] == '\t')) ++k;
    if (k < in.size() && (in[k] == '\n' || in[k] == '\r')) {
      if (in[k] == '\r' && k + 1 < in.size() && in[k + 1] == '\n') ++k;
      i = k;
      continue;
    }
    if (k == in.size()) {
      i = k;
      continue;
    }
    int hi = i + 1 < in.size() ? hex_value(in[i + 1]) : -1;
    int lo = i + 2 < in.size() ? hex_value(in[i + 2]) : -1;
    if (hi >= 0 && lo >= 0) {
      *out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      *out += c;
    }
  }
}

std::string encode_qp(std::string_view in) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  size_t col = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '\n') {
      out += '\n';
      col = 0;
      continue;
    }
    bool at_line_end = i + 1 == in.size() || in[i + 1] == '\n';
    bool plain = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !at_line_end);
    size_t need = plain ? 1 : 3;
    if (col + need > 75) {
      out += "=\n";
      col = 0;
    }
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
    col += need;
  }
  return out;
}

const std::string& locale_charset() { return term().charset; }
bool locale_is_utf8() { return term().utf8; }

std::string_view unshowable_mark() { return locale_is_utf8() ? "\xef\xbf\xbd" : "?"; }

namespace {

// What a charset is to the terminal's: the same, plain ASCII, Latin-1 into UTF-8, or one
// for iconv.
enum class Charset { kLocale, kAscii, kLatin1, kOther };

// The answer for the last name asked is kept: a folder's letters mostly name one charset
// and spell it alike.
Charset charset_of(std::string_view name) {
  static std::string last;
  static Charset last_kind;
  static bool asked = false;
  if (asked && name == last) return last_kind;
  asked = true;
  last.assign(name);
  if (charset_eq(name, locale_charset())) last_kind = Charset::kLocale;
  else if (is_ascii_name(name)) last_kind = Charset::kAscii;
  else if (locale_is_utf8() && is_latin1_name(name)) last_kind = Charset::kLatin1;
  else last_kind = Charset::kOther;
  return last_kind;
}

void append_locale(std::string_view text, std::string_view from, std::string* out, bool* unknown) {
  if (all_ascii(text)) {
    out->append(text);
    return;
  }
  switch (charset_of(from)) {
    case Charset::kLocale: append_valid(text, locale_is_utf8(), out); return;
    case Charset::kAscii: append_valid(text, false, out); return;
    case Charset::kLatin1: append_latin1_as_utf8(text, out); return;
    case Charset::kOther: break;
  }
  if (iconv_t cd = converter(locale_charset(), std::string(from)); cd == reinterpret_cast<iconv_t>(-1)) {
    if (unknown) *unknown = true;
    append_valid(text, false, out);
  } else {
    convert(cd, text, unshowable_mark(), out, from);
  }
}

bool starts_word(std::string_view text, size_t i) {
  return i + 1 < text.size() && text[i] == '=' && text[i + 1] == '?';
}

// decode_header_text appending to *out, with its buffers kept from call to call; `at` is
// the first "=?" when the caller has found it.
void decode_header_into(std::string_view text, std::string* out, size_t at = std::string_view::npos) {
  static EncodedWord w;
  static std::string run_bytes;
  // Adjacent words of one charset join before conversion: their bytes go to the end of
  // *out, and stay there when they are valid in the terminal's charset as they are.
  std::string_view run_charset;
  size_t run_start = 0;
  if (at == std::string_view::npos) at = text.find("=?");
  out->append(text.substr(0, at));
  if (at == std::string_view::npos) return;
  auto flush = [&] {
    if (run_charset.empty()) return;
    auto run = reinterpret_cast<const unsigned char*>(out->data()) + run_start;
    size_t n = out->size() - run_start;
    if (valid_prefix(run, n, locale_is_utf8() && charset_of(run_charset) == Charset::kLocale) != n) {
      run_bytes.assign(out->data() + run_start, n);
      out->resize(run_start);
      append_locale(run_bytes, run_charset, out, nullptr);
    }
    run_charset = {};
  };
  std::string_view blanks;  // after an encoded word: dropped if another one follows
  size_t i = at;
  while (i < text.size()) {
    if (starts_word(text, i) && parse_encoded_word(text, i, &w)) {
      if (!run_charset.empty() && !charset_eq(w.charset, run_charset)) flush();
      if (run_charset.empty()) run_start = out->size();
      run_charset = w.charset;
      decode_word(w, out);
      i = w.end;
      size_t k = i;
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '\r' || text[k] == '\n')) ++k;
      blanks = text.substr(i, k - i);
      if (starts_word(text, k)) {
        i = k;
        continue;
      }
      blanks = {};
      continue;
    }
    flush();
    out->append(blanks);
    blanks = {};
    size_t next = text.find("=?", i + 1);
    if (next == std::string_view::npos) next = text.size();
    out->append(text.substr(i, next - i));
    i = next;
  }
  flush();
}

}  // namespace

std::string to_locale(std::string_view text, std::string_view from, bool* unknown) {
  std::string out;
  append_locale(text, from, &out, unknown);
  return out;
}

bool from_locale(std::string_view text, std::string_view to, std::string* out) {
  out->clear();
  if (all_ascii(text) || charset_eq(to, locale_charset())) {
    out->assign(text);
    return true;
  }
  iconv_t cd = converter(std::string(to), locale_charset());
  return cd != reinterpret_cast<iconv_t>(-1) && convert(cd, text, "", out);
}

std::string decode_header_text(std::string_view text) {
  std::string out;
  decode_header_into(text, &out);
  return out;
}

void decode_header_in_place(std::string& text) {
  static std::string scratch;
  size_t at = text.find("=?");
  if (at == std::string::npos) return;
  scratch.clear();
  decode_header_into(text, &scratch, at);
  text.swap(scratch);
}

std::string_view header_for_match(const char* value) {
  static std::string decoded;
  if (!std::strstr(value, "=?") || !mime_on()) return value;
  decoded.clear();
  decode_header_into(value, &decoded);
  return decoded;
}

std::string sending_charset(std::string_view text) {
  if (!is_ascii_name(locale_charset())) return locale_charset();
  auto s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0, len; i < text.size(); i += len)
    if ((len = utf8_char(s + i, text.size() - i)) == 0) return "ISO-8859-1";
  return "UTF-8";
}

std::string encode_header_text(std::string_view text, std::string_view charset) {
  if (all_ascii(text)) return std::string(text);
  std::string cs(charset);
  bool utf8 = charset_eq(cs, "utf8");
  const size_t max_bytes = (75 - 7 - cs.size() - 5) / 4 * 3;
  std::string out;
  auto s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    size_t take = 0;
    // A character is never split between two words.
    while (i + take < text.size()) {
      size_t len = utf8 ? std::max<size_t>(1, utf8_char(s + i + take, text.size() - i - take)) : 1;
      if (take + len > max_bytes && take > 0) break;
      take += len;
    }
    if (!out.empty()) out += "\n ";
    out += "=?" + cs + "?B?" + encode_base64(text.substr(i, take)) + "?=";
    i += take;
  }
  return out;
}

namespace {

// Columns of one character; controls count one, as they are shown made visible.
size_t char_columns(char32_t c) {
  if (c < 0x300) return 1;  // Latin letters, before the first combining marks
  locale_t old = uselocale(term().ctype);
  int w = wcwidth(static_cast<wchar_t>(c));
  uselocale(old);
  return w < 0 ? 1 : static_cast<size_t>(w);
}

}  // namespace

size_t display_width(std::string_view text) {
  if (!locale_is_utf8()) return text.size();
  auto s = reinterpret_cast<const unsigned char*>(text.data());
  size_t cols = 0;
  for (size_t i = 0; i < text.size();) {
    if (s[i] < 0x80) {
      ++cols;
      ++i;
      continue;
    }
    size_t len = utf8_char(s + i, text.size() - i);
    if (len == 0) {
      ++cols;
      ++i;
      continue;
    }
    cols += char_columns(utf8_value(s + i, len));
    i += len;
  }
  return cols;
}

size_t prefix_for_columns(std::string_view text, size_t columns) {
  if (!locale_is_utf8()) return std::min(text.size(), columns);
  auto s = reinterpret_cast<const unsigned char*>(text.data());
  size_t cols = 0, i = 0;
  while (i < text.size()) {
    size_t len = s[i] < 0x80 ? 1 : utf8_char(s + i, text.size() - i);
    size_t w = len == 0 ? 1 : len == 1 ? 1 : char_columns(utf8_value(s + i, len));
    if (len == 0) len = 1;
    if (cols + w > columns) break;
    cols += w;
    i += len;
  }
  // Combining characters after the last one kept belong to it.
  while (i < text.size() && s[i] >= 0x80) {
    size_t len = utf8_char(s + i, text.size() - i);
    if (len == 0 || char_columns(utf8_value(s + i, len)) != 0) break;
    i += len;
  }
  return i;
}

size_t cut_at_char(std::string_view text, size_t bytes) {
  if (bytes >= text.size()) return text.size();
  if (!locale_is_utf8()) return bytes;
  size_t i = bytes;
  // Back over continuation bytes to the start of the character that would be cut.
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80 && bytes - i < 4) --i;
  if (i < bytes) {
    size_t len = utf8_char(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
    if (len != 0 && i + len <= bytes) return i + len;
    return i;
  }
  return bytes;
}

}  // namespace zelk

#ifndef MAILSHELL_BASE_MIME_CODECS_H_
#define MAILSHELL_BASE_MIME_CODECS_H_

#include <cstddef>
#include <string>
#include <string_view>

/// The small codecs of today's mail: base64, quoted-printable, encoded words in headers,
/// charsets converted to the terminal's, and the display columns of UTF-8 text. Used by
/// the display of MIME letters, the summaries, pick, and the headers of outgoing letters.
namespace zelk {

/// False when the variable no_mime is set: then zelk shows and writes every letter
/// exactly as it stands, byte for byte.
bool mime_on();

/// Appends the bytes of base64 text to *out. Line ends and blanks are skipped; other
/// bytes outside the alphabet are skipped too, and make the result false.
bool decode_base64(std::string_view in, std::string* out);
std::string encode_base64(std::string_view in);

/// Appends the decoded quoted-printable body text to *out (soft line breaks joined);
/// a "=" not followed by two hex digits stays as it stands.
void decode_qp(std::string_view in, std::string* out);
/// Quoted-printable body text with lines of at most 76 characters.
std::string encode_qp(std::string_view in);

/// The charset of the terminal, from LC_ALL, LC_CTYPE or LANG ("UTF-8", "ISO-8859-1",
/// "ANSI_X3.4-1968" for the C locale). Read once.
const std::string& locale_charset();
bool locale_is_utf8();

/// What stands for a character that cannot be shown in the terminal's charset.
std::string_view unshowable_mark();

/// `text` in charset `from` converted to the terminal's; characters that cannot be
/// converted become the mark. An unknown charset is taken as ASCII (its 8-bit bytes
/// become marks) and sets *unknown when given.
std::string to_locale(std::string_view text, std::string_view from, bool* unknown = nullptr);
/// `text` in the terminal's charset converted to `to`; false when a character cannot be.
bool from_locale(std::string_view text, std::string_view to, std::string* out);

/// Whether every byte of `text` is ASCII.
bool all_ascii(std::string_view text);

/// Header text with its encoded words ("=?charset?B?...?=", "=?charset?Q?...?=")
/// decoded into the terminal's charset; blanks between two encoded words go. Text
/// without "=?" is returned at once, unchanged.
std::string decode_header_text(std::string_view text);
/// decode_header_text in place; a text without "=?" is not copied.
void decode_header_in_place(std::string& text);
/// A header value as pick matches it: with the feature on, its encoded words decoded
/// (into a buffer that the next call overwrites); otherwise `value` itself.
std::string_view header_for_match(const char* value);
/// The charset to declare for text the user wrote: the terminal's; with a terminal of
/// plain ASCII, UTF-8 when the text is valid UTF-8, else ISO-8859-1.
std::string sending_charset(std::string_view text);
/// A header value for an outgoing letter, its bytes in `charset`: unchanged when all
/// ASCII, otherwise the whole value as encoded words (B form), each at most 75
/// characters, separated by a newline and a blank.
std::string encode_header_text(std::string_view text, std::string_view charset);

/// Display columns of `text`: with a UTF-8 terminal a wide character counts two and a
/// combining one none; otherwise every byte counts one.
size_t display_width(std::string_view text);
/// The length in bytes of the longest start of `text` that fills at most `columns`
/// columns, never ending inside a character.
size_t prefix_for_columns(std::string_view text, size_t columns);
/// The length in bytes of `text` cut to at most `bytes`, never ending inside a UTF-8
/// character when the terminal is UTF-8.
size_t cut_at_char(std::string_view text, size_t bytes);

}  // namespace zelk

#endif  // MAILSHELL_BASE_MIME_CODECS_H_

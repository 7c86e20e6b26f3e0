#pragma once

#include <string>
#include <string_view>

namespace varnoke::base {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The cause answered for bytes that should be UTF-8 text and are not.
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

// `bytes` as UTF-8 text: every ill-formed sequence becomes U+FFFD. File names
// on Linux are bytes; this is how they become text for the page.
std::string utf8_lossy(std::string_view bytes);

// Decodes a byte stream that arrives in pieces (a terminal's output) into
// UTF-8 text, piece by piece: a character whose bytes are split between two
// pieces comes out whole with the second piece, never as two halves. Every
// ill-formed sequence becomes U+FFFD, as in utf8_lossy.
class Utf8StreamDecoder {
 public:
  // The text of `bytes` and what was held back before them; the bytes of an
  // unfinished character at the end are held back for the next piece.
  std::string decode(std::string_view bytes);
  // The held-back bytes at the end of the stream (U+FFFD), then nothing.
  std::string finish();

 private:
  std::string held_;  // at most three bytes: the start of one character
};

// Whether `c` has the Unicode White_Space property.
bool is_white_space(char32_t c);

// Whether `text` is no clean name to show: it is not UTF-8, or it holds a
// control character (C0, DEL, C1), white space other than the ASCII blank, or
// a character that renders as nothing (format characters such as U+200B or
// U+FEFF, variation selectors, tags, other default-ignorable characters).
bool has_control_or_invisible(std::string_view text);

// `text` (UTF-8) without the white space at its start and end.
std::string_view trim_white_space(std::string_view text);

// The character at byte `pos` of `text`: its length in bytes, with the code
// point in `c`; 0 when the bytes there are not well-formed UTF-8.
size_t decode_utf8(std::string_view text, size_t pos, char32_t* c);

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

// The Unicode lower-case form of UTF-8 text: each character's lower-case
// mapping (U+0130 as "i" and a combining dot; a capital sigma that ends a word
// as the final small sigma). Bytes that are not UTF-8 stay as they are.
std::string to_lower(std::string_view text);

}  // namespace varnoke::base

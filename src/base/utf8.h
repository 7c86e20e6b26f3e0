#pragma once

#include <string>
#include <string_view>

namespace varnoke::base {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `bytes` as UTF-8 text: every ill-formed sequence becomes U+FFFD. File names
// on Linux are bytes; this is how they become text for the page.
std::string utf8_lossy(std::string_view bytes);

// Whether `c` has the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` (UTF-8) without the white space at its start and end.
std::string_view trim_white_space(std::string_view text);

}  // namespace varnoke::base

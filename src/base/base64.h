#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

// Standard base64 (RFC 4648: "+" and "/", "=" padding required).
namespace varnoke::base {

std::string base64_encode(std::string_view bytes);

// Strict decoding: the length a multiple of 4, only alphabet characters,
// padding only at the end and no stray bits before it. The error names what
// is wrong ("Invalid symbol 45, offset 3.", "Invalid padding", …).
Result<std::string> base64_decode(std::string_view text);

}  // namespace varnoke::base

/*
 * Converts between bytes and base64 text by packing three bytes into a 24-bit number and splitting
 * it into four 6-bit values, or the reverse. Encoding cannot reject its input, while decoding
 * stops at the first fault and returns no partial output.
 */
#include "base/base64.h"

#include <cstdint>

namespace varnoke::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the position of a character in kAlphabet, 0 to 63, or -1 for a character outside it; the
// two must agree.
int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    // Going through unsigned char prevents sign extension, which would let a byte of 0x80 or more
    // set bits outside its own place.
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (n > 1) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (n > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
    // The single byte "M" (0x4D) gives v = 0x4D0000, whose top two sextets are 19 and 16, so the
    // output is "TQ==".
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(n > 1 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back(n > 2 ? kAlphabet[v & 63] : '=');
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return make_error("Invalid input length");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last_group = i + 4 == text.size();
    int v[4] = {0, 0, 0, 0};
    int padding = 0;
    for (size_t k = 0; k < 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      if (c == '=' && last_group && k >= 2) {
        ++padding;
        continue;
      }
      // Once padding has begun, nothing but more padding may follow: "TQ=A" fails here.
      if (c == '=' || padding > 0) return make_error("Invalid padding");
      v[k] = sextet(c);
      if (v[k] < 0) {
        return make_error("Invalid symbol " + std::to_string(c) + ", offset " +
                          std::to_string(i + k) + ".");
      }
    }
    if (padding == 1 && text[i + 2] == '=') return make_error("Invalid padding");
    const uint32_t n = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                       (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    // Two padding signs leave 12 bits for one byte, and the spare four must be zero. "TR==" gives
    // n = 0x4D1000 and is refused, so "TQ==" is the one accepted spelling of "M".
    if (padding == 2 && (n & 0xffff) != 0) return make_error("Invalid last symbol");
    if (padding == 1 && (n & 0xff) != 0) return make_error("Invalid last symbol");
    if (padding < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (padding < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

}  // namespace varnoke::base

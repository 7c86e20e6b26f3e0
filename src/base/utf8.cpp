/*
 * Checks, repairs, decodes, encodes and lower-cases UTF-8 text. Nearly all of it rests on
 * sequence_length, which decides whether a well-formed character starts at a byte; decode_at then
 * reads its code point without further checks, so it may only run after a non-zero length. Where
 * the length is 0, maximal_subpart tells how many bytes one replacement character covers. The
 * stream decoder adds the only state kept per object, the bytes of a character still waiting for
 * its end.
 */
#include "base/utf8.h"

#include <clocale>
#include <cstddef>
#include <cwctype>

namespace varnoke::base {
namespace {

// The length of the well-formed UTF-8 sequence at `pos`, or 0 when the bytes
// there start none. Follows the table of well-formed sequences in Unicode 3.9.
size_t sequence_length(std::string_view text, size_t pos) {
  // Goes through unsigned char, since a plain char may be signed and would then compare as
  // negative against the lead byte ranges.
  auto at = [&](size_t i) -> unsigned { return static_cast<unsigned char>(text[pos + i]); };
  size_t left = text.size() - pos;
  unsigned b0 = at(0);
  if (b0 < 0x80) return 1;
  // Tests the index against the bytes left first, so a sequence cut short by the end of the text
  // gives length 0 and is never read past the end.
  auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < left && at(i) >= lo && at(i) <= hi;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The second byte is narrowed for two leads: after E0 a value below A0 would be an overlong
    // form, and after ED one above 9F would be a surrogate.
    unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would exceed
    // U+10FFFF.
    unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// How many bytes of an ill-formed sequence one U+FFFD stands for: the lead
// byte and the continuation bytes that still fit a well-formed sequence (the
// "maximal subpart"), at least one byte.
size_t maximal_subpart(std::string_view text, size_t pos) {
  auto b0 = static_cast<unsigned char>(text[pos]);
  size_t expected = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    expected = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    expected = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    expected = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t n = 1;
  while (n < expected && pos + n < text.size()) {
    auto b = static_cast<unsigned char>(text[pos + n]);
    if (b < lo || b > hi) break;
    // Only the second byte has a narrowed range, so the full one returns for the rest. E2 82 41
    // gives 2 here and the 41 is then read as "A"; ED A0 80 gives 1, and its other two bytes are
    // each replaced on their own.
    lo = 0x80;
    hi = 0xBF;
    ++n;
  }
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    size_t n = sequence_length(text, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    size_t n = sequence_length(bytes, pos);
    if (n != 0) {
      out.append(bytes.substr(pos, n));
      pos += n;
    } else {
      out.append("\xEF\xBF\xBD");
      pos += maximal_subpart(bytes, pos);
    }
  }
  return out;
}

namespace {

// How many bytes at the end of `bytes` start a well-formed sequence that the
// end cuts short (0 to 3).
size_t unfinished_tail(std::string_view bytes) {
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    size_t pos = bytes.size() - back;
    auto lead = static_cast<unsigned char>(bytes[pos]);
    // ASCII and continuation bytes are stepped over alike; the first lead byte found from the end
    // decides the answer.
    if (lead < 0xC2 || lead > 0xF4) continue;  // not the lead byte of a longer sequence
    size_t expected = lead <= 0xDF ? 2 : lead <= 0xEF ? 3 : 4;
    // The sequence counts as unfinished only if its valid part reaches exactly to the end. For a
    // final E2 82, back is 2, 3 bytes are expected and the subpart is 2, so 2 is returned; for E2
    // 41 the subpart is 1 and the answer is 0.
    return back < expected && maximal_subpart(bytes, pos) == back ? back : 0;
  }
  return 0;
}

}  // namespace

std::string Utf8StreamDecoder::decode(std::string_view bytes) {
  std::string joined;
  if (!held_.empty()) {
    // The held bytes move into a local string declared outside this block, because `bytes` views
    // it until held_ is filled again at the end.
    joined = std::move(held_);
    joined.append(bytes);
    bytes = joined;
  }
  size_t tail = unfinished_tail(bytes);
  std::string out = utf8_lossy(bytes.substr(0, bytes.size() - tail));
  held_.assign(bytes.substr(bytes.size() - tail));
  return out;
}

std::string Utf8StreamDecoder::finish() {
  // Held bytes form one maximal subpart, so they come out as a single U+FFFD, and an empty hold
  // gives empty text.
  std::string out = utf8_lossy(held_);
  held_.clear();
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

// Needs n from sequence_length, 1 to 4. Drops the marker bits and joins the rest: E2 82 AC gives
// 0x2000 + 0x80 + 0x2C = U+20AC.
char32_t decode_at(std::string_view text, size_t pos, size_t n) {
  auto b = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]));
  };
  switch (n) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

}  // namespace

namespace {

bool is_control_or_invisible(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c != 0x20 && is_white_space(c)) return true;
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kInvisible[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},
      {0x17B4, 0x17B5},   {0x180B, 0x180F}, {0x200B, 0x200F},   {0x202A, 0x202E},
      {0x2060, 0x206F},   {0x3164, 0x3164}, {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0000, 0xE0FFF},
  };
  for (const Range& r : kInvisible) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

}  // namespace

bool has_control_or_invisible(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    size_t n = sequence_length(text, pos);
    // The length is tested first, so decode_at is not run on ill-formed bytes.
    if (n == 0 || is_control_or_invisible(decode_at(text, pos, n))) return true;
    pos += n;
  }
  return false;
}

std::string_view trim_white_space(std::string_view text) {
  // From the front: whole characters while they are white space.
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n = sequence_length(text, begin);
    if (n == 0 || !is_white_space(decode_at(text, begin, n))) break;
    begin += n;
  }
  // From the back: step over continuation bytes to the start of the last character.
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The character found must end exactly at `end`; a stray continuation byte fails this and
    // stops the trimming. E3 80 80 (U+3000) has length 3, equal to the span, and is removed.
    size_t n = sequence_length(text, start);
    if (n != end - start || !is_white_space(decode_at(text, start, n))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

size_t decode_utf8(std::string_view text, size_t pos, char32_t* c) {
  if (pos >= text.size()) return 0;
  const size_t n = sequence_length(text, pos);
  // On failure *c keeps its old value, so callers test the returned length before using it.
  if (n != 0) *c = decode_at(text, pos, n);
  return n;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// The C library's Unicode case tables, whatever locale the program runs in.
locale_t unicode_ctype() {
  // Created once on first use and kept for the life of the program. newlocale returns 0 when the
  // locale is unavailable, and both callers then fall back to simpler rules.
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

char32_t lower_of(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const locale_t locale = unicode_ctype();
  // Without the tables, characters beyond ASCII stay unchanged.
  if (locale == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale));
}

bool is_cased(char32_t c) {
  const locale_t locale = unicode_ctype();
  // Setting bit 32 folds ASCII capitals onto small letters, so one range test covers both.
  if (locale == static_cast<locale_t>(0)) return (c | 32) >= 'a' && (c | 32) <= 'z';
  const auto w = static_cast<wint_t>(c);
  return ::iswupper_l(w, locale) || ::iswlower_l(w, locale);
}

}  // namespace

std::string to_lower(std::string_view text) {
  constexpr char32_t kCapitalSigma = 0x3A3;
  std::string out;
  out.reserve(text.size());
  bool after_cased = false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const size_t n = decode_utf8(text, pos, &c);
    if (n == 0) {
      out.push_back(text[pos++]);
      after_cased = false;
      continue;
    }
    // Handled apart because the result is two code points and towlower_l returns just one.
    if (c == 0x130) {
      out += "i\xCC\x87";  // i and U+0307
    } else if (c == kCapitalSigma) {
      char32_t next = 0;
      // Looks only at the character directly after the sigma; the end of the text or ill-formed
      // bytes count as the end of the word. In "ΟΣ" the sigma follows a letter and nothing comes
      // next, so it becomes U+03C2; a sigma standing alone becomes U+03C3.
      const bool word_goes_on = decode_utf8(text, pos + n, &next) != 0 && is_cased(next);
      append_utf8(out, after_cased && !word_goes_on ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, lower_of(c));
    }
    after_cased = is_cased(c);
    pos += n;
  }
  return out;
}

}  // namespace varnoke::base

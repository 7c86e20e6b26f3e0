#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace varnoke::base {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

// Decodes the pieces one after the other; what each call gave, joined by '|'.
std::string decode_pieces(const std::vector<std::string>& pieces) {
  Utf8StreamDecoder decoder;
  std::string out;
  for (const auto& p : pieces) out += decoder.decode(p) + "|";
  return out + decoder.finish();
}

TEST(Utf8StreamDecoder, SplitCharactersComeOutWholeAndBadBytesAsReplacement) {
  struct Case {
    std::vector<std::string> pieces;
    std::string expected;
  } cases[] = {
      {{"ab", "c"}, "ab|c|"},
      // Split 2 + 1, 1 + 2, and a four-byte character 1 + 1 + 2.
      {{"x\xE2\x82", "\xAC y"}, "x|\xE2\x82\xAC y|"},
      {{"\xE2", "\x82\xAC"}, "|\xE2\x82\xAC|"},
      {{"\xF0", "\x9F", "\x98\x80!"}, "||\xF0\x9F\x98\x80!|"},
      // A piece that is only the middle of nothing, and an unfinished
      // character cut off by something that does not continue it.
      {{"\x82", "a"}, kFFFD + "|a|"},
      {{"\xE2\x82", "z"}, "|" + kFFFD + "z|"},
      // Bytes that can start no character are not held back.
      {{"a\xFF"}, "a" + kFFFD + "|"},
      {{"\xC0"}, kFFFD + "|"},
      {{"\xED\xA0"}, kFFFD + kFFFD + "|"},  // would be a surrogate
      // What is still held at the end of the stream.
      {{"ok\xF0\x9F"}, "ok|" + kFFFD},
      {{"", "\xC3", "", "\xA9"}, "|||\xC3\xA9|"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& p : c.pieces) shown += "[" + p + "]";
    EXPECT_EQ(decode_pieces(c.pieces), c.expected) << shown;
  }
}

}  // namespace
}  // namespace varnoke::base

/*
 * Checks the base64 encoder against known texts, feeds samples back through the decoder, and holds
 * the decoder to one accepted spelling per value by matching the exact error text of each refusal.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace varnoke::base {
namespace {

TEST(Base64, EncodesAndReadsOnlyCanonicalText) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_encode("\xff\xfe\xfd"), "//79");
  // Lengths 0 to 5 cover both padded endings and the unpadded one; the last sample gets an
  // explicit length because it holds a NUL byte.
  for (std::string s : std::initializer_list<std::string>{"", "f", "fo", "foo", "foob", "fooba",
                                                          std::string("\xff\x00\x80", 3)})
    EXPECT_EQ(base64_decode(base64_encode(s)).value(), s);
  struct Bad {
    const char* text;
    const char* error;
  };
  // "Zh==" fails because h is 33, binary 100001, and one byte uses only the top two of those bits:
  // the rest must be zero, as in g, 32.
  for (const Bad& bad : std::initializer_list<Bad>{{"Zm8", "Invalid input length"},
                                                   {"Zm9v=", "Invalid input length"},
                                                   {"Zh==", "Invalid last symbol"},
                                                   {"Zm9=", "Invalid last symbol"},
                                                   {"Zm=v", "Invalid padding"},
                                                   {"Z===", "Invalid padding"},
                                                   {"Zg==Zg==", "Invalid padding"},
                                                   {"=Zm9", "Invalid padding"},
                                                   {"Zm9v\n   ", "Invalid symbol 10, offset 4."},
                                                   {"Zm-_", "Invalid symbol 45, offset 2."}}) {
    auto decoded = base64_decode(bad.text);
    ASSERT_FALSE(decoded) << bad.text;
    EXPECT_EQ(decoded.error(), bad.error) << bad.text;
  }
}

}  // namespace
}  // namespace varnoke::base

// The one rule for names that stand for a single version folder.
#include "base/version_name.h"

#include <gtest/gtest.h>

#include <string>

namespace varnoke::base {
namespace {

TEST(PlainVersionName, Table) {
  struct Case {
    std::string name;
    bool plain;
  } cases[] = {
      {"8.2.36", true},
      {"10.11.19", true},
      {"8.2-custom build", true},
      {"..8", true},
      {"...", true},
      {"8.0 beta", true},
      {"8.2.\xE1\xBB\x87", true},  // a visible letter outside ASCII
      {"", false},
      {".", false},
      {"..", false},
      {"../8.0", false},
      {"a/b", false},
      {"a\\b", false},
      {"C:", false},
      {std::string("8\0x", 3), false},
      {"8.0\n", false},
      {"8.0\t1", false},
      {"8.0\x7F", false},
      {"8.0\xC2\x85", false},      // C1 control (next line)
      {"8.0\xC2\xA0", false},      // no-break space
      {"8.0\xE2\x80\x8B", false},  // zero-width space
      {"\xE2\x80\xAE"
       "8.0",
       false},                         // right-to-left override
      {"8.0\xEF\xBB\xBF", false},      // byte-order mark
      {"8.0\xC2\xAD", false},          // soft hyphen
      {"8.0\xF3\xA0\x80\x81", false},  // language tag
      {"8.0\xFF", false},              // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_version_name(c.name), c.plain) << c.name;
}

}  // namespace
}  // namespace varnoke::base

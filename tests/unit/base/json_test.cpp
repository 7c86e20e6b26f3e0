// The JSON writer: floats in their shortest exact form, everything else
// exactly as the library lays it out.
#include "base/json.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace varnoke {
namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(JsonWriter, ShortestFloatsInTheLibrarysLayout) {
  // 37.035107 is written by the library as 37.035107000000004.
  Json value = Json::parse(R"({"a":[1,2.5,{"x":null,"y":[],"z":{}}],"s":"h\u00e9\n\u0001",
      "n":-3,"f":37.035107,"u":18446744073709551615,"big":1e20,"small":1e-7,"i":100.0,
      "e":{},"b":true})");
  const std::string library_text = Json(37.035107).dump();
  ASSERT_NE(library_text, "37.035107") << "the library writes it shortest now; pick another";
  for (int indent : {-1, 2}) {
    std::string ours = indent < 0 ? dump_compact(value) : dump_pretty(value);
    EXPECT_NE(ours.find("37.035107"), std::string::npos);
    EXPECT_EQ(ours.find(library_text), std::string::npos);
    EXPECT_EQ(replace_all(ours, "37.035107", library_text),
              value.dump(indent, ' ', false, Json::error_handler_t::replace));
  }
  // Invalid UTF-8 is still replaced, not thrown on.
  Json bad = {{"f", 37.035107}, {"s", std::string("a\xff")}};
  EXPECT_EQ(dump_compact(bad), "{\"f\":37.035107,\"s\":\"a\xef\xbf\xbd\"}");
}

TEST(JsonWriter, EveryFloatReadsBackExactly) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> any(-1e6, 1e6);
  for (int i = 0; i < 5000; ++i) {
    double v = any(random);
    std::string text = dump_compact(Json(v));
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    EXPECT_LE(text.size(), Json(v).dump().size()) << text;
  }
}

std::string nested(size_t depth, const std::string& open, const std::string& close,
                   const std::string& inner = "") {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonReader, RefusesNestingBeyondTheLimitBeforeBuildingATree) {
  const std::string too_deep = "nesting deeper than 512 levels";
  // At the limit it reads; one level more is refused, whatever brackets.
  EXPECT_TRUE(parse_json(nested(kMaxJsonDepth, "[", "]")));
  EXPECT_TRUE(parse_json(nested(kMaxJsonDepth - 1, "{\"a\":", "}", "[]")));
  EXPECT_EQ(parse_json(nested(kMaxJsonDepth + 1, "[", "]")).error(), too_deep);
  EXPECT_EQ(parse_json(nested(kMaxJsonDepth, "{\"a\":", "}", "{}")).error(), too_deep);
  // Far deeper, and never closed: refused the same way, without a crash.
  EXPECT_EQ(parse_json(nested(200000, "[", "]")).error(), too_deep);
  EXPECT_EQ(parse_json(std::string(1000000, '[')).error(), too_deep);
  // Brackets inside strings (escaped quotes included) are text, not nesting.
  std::string in_string = "[\"";
  in_string.append(2000, '[').append("\\\"").append(2000, '{').append("\"]");
  auto text = parse_json(in_string);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ((*text)[0].get<std::string>().size(), 4001u);
  // Siblings do not add up.
  std::string wide = "[";
  for (int i = 0; i < 2000; ++i) wide += (i ? ",[[]]" : "[[]]");
  EXPECT_TRUE(parse_json(wide + "]"));
  // Other bad text keeps the library's own reason.
  auto bad = parse_json("not json");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
}

// The tree is the library's own, in time linear in the number of keys (the
// library's builder takes seconds for an object of tens of thousands).
TEST(JsonReader, BuildsTheLibrarysTreeForAnyNumberOfKeys) {
  const std::vector<std::string> texts = {
      R"({"b":1,"a":[true,null,{"z":"x","y":-2.5}],"c":{}})",
      R"({"k":1,"j":2,"k":{"n":[3]}})",  // a repeated key: first place, last value
      R"([{"a":{"b":{}}},[],"s",18446744073709551615,-9223372036854775808])",
      R"("only")",
      " 7 ",
  };
  for (const auto& text : texts) {
    auto ours = parse_json(text);
    ASSERT_TRUE(ours) << text;
    EXPECT_EQ(dump_compact(*ours), dump_compact(Json::parse(text))) << text;
  }
  for (const std::string bad : {"", "{\"a\":}", "[1,2", "{} x", "1e999"}) {
    std::string library;
    try {
      library = Json::parse(bad).dump();  // not expected: then the texts differ
    } catch (const Json::exception& e) {
      library = e.what();
    }
    EXPECT_EQ(parse_json(bad).error(), library) << bad;
  }

  std::string many = "{";
  for (int i = 0; i < 100000; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  auto wide = parse_json(many + ",\"k0\":1}");
  ASSERT_TRUE(wide);
  ASSERT_EQ(wide->size(), 100000u);
  EXPECT_EQ(wide->begin().key(), "k0");
  EXPECT_EQ(wide->begin().value(), 1);
  EXPECT_EQ((--wide->end()).key(), "k99999");
}

}  // namespace
}  // namespace varnoke

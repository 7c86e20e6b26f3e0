#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace varnoke {

// Records keep their field order when written, so the whole program uses the
// insertion-ordered flavour.
using Json = nlohmann::ordered_json;

// A list of records as a JSON array, each element through the to_json
// declared beside its type.
template <class T>
Json list_json(const std::vector<T>& items) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}

// Compact JSON text. Invalid UTF-8 in a text is replaced instead of throwing.
std::string dump_compact(const Json& value);

// Pretty JSON with a two-space indent and no trailing line break.
std::string dump_pretty(const Json& value);

// The deepest nesting of arrays and objects accepted in JSON from outside (a
// page's message, a line of the runner's input). Deeper text is refused
// before any tree is built: copying or writing such a tree would exhaust the
// stack.
inline constexpr size_t kMaxJsonDepth = 512;

// Parses JSON from outside. The error is the library's parse error text, or
// "nesting deeper than 512 levels".
Result<Json> parse_json(std::string_view text);

}  // namespace varnoke

#pragma once

#include <nlohmann/json.hpp>

namespace varnoke {

// Records keep their field order when written, so the whole program uses the
// insertion-ordered flavour.
using Json = nlohmann::ordered_json;

// Compact JSON text. Invalid UTF-8 in a text is replaced instead of throwing.
std::string dump_compact(const Json& value);

// Pretty JSON with a two-space indent and no trailing line break.
std::string dump_pretty(const Json& value);

}  // namespace varnoke

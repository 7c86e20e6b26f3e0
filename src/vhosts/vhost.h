#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varnoke::vhosts {

// One local website: a host name served by Apache from a folder, optionally
// pinned to an installed PHP version.
struct Vhost {
  std::string id;
  std::string hostname;
  std::string path;
  bool active = false;
  std::optional<std::string> php_version;

  bool operator==(const Vhost&) const = default;
};

// Reads one record (object or five-value array); the error is the reader's
// reason text ("missing field `active`", ...).
Result<Vhost> vhost_from_json(const Json& value);
Result<std::vector<Vhost>> vhosts_from_json(const Json& value);

// The decoder the command table uses for a list of sites.
inline Result<std::vector<Vhost>> decode_value(const Json& value, std::vector<Vhost>*) {
  return vhosts_from_json(value);
}

// Object with the five keys in field order; php_version null when absent.
Json to_json(const Vhost& vhost);

// Reads the text of a stored list: one JSON array of records, white space
// allowed after it. A key given twice in one object fails with
// "duplicate field `{key}`" (the JSON reader alone would keep the last one).
Result<std::vector<Vhost>> vhosts_from_text(std::string_view text);

// The stored form of a list: pretty-printed with a two-space indent, no line
// break after the closing bracket, "[]" for an empty list, non-ASCII as UTF-8.
std::string vhosts_to_text(const std::vector<Vhost>& vhosts);

}  // namespace varnoke::vhosts

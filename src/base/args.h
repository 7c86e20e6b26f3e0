#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

// Decoding of command arguments and of the records read from JSON. Errors are
// the reader's reason texts ("invalid type: integer `8`, expected a string").
namespace varnoke::base {

// Describes a JSON value as rejection texts name it: null, boolean `true`,
// integer `5`, floating point `5432.0`, string "x", sequence, map.
std::string describe_found(const Json& value);
std::string invalid_type(const Json& found, std::string_view wanted);
std::string invalid_value(const Json& found, std::string_view wanted);
std::string invalid_length(size_t found, std::string_view wanted);

Result<std::string> decode_text(const Json& value);
Result<std::optional<std::string>> decode_optional_text(const Json& value);
Result<uint16_t> decode_u16(const Json& value);
Result<uint32_t> decode_u32(const Json& value);
Result<bool> decode_flag(const Json& value);
Result<std::vector<std::string>> decode_text_list(const Json& value);
Result<std::map<std::string, std::string>> decode_text_map(const Json& value);

// A text that names a local file or folder: an absolute path without NUL, so
// that nothing depends on the process's working folder. With `empty_allowed`
// the empty text passes too, for commands that give it a meaning of their own.
Result<std::string> decode_absolute_path(const Json& value, bool empty_allowed = false);

// The fields of a record as its readers know them.
enum class FieldKind { Text, OptionalText, U16, Flag };
struct FieldSpec {
  std::string_view name;
  FieldKind kind;
};

// Reads a record given as an object (keys in any order, unknown keys skipped,
// missing required fields named in field order) or as an array of exactly the
// field values. Answers one JSON value per field (null for an absent optional
// text), each already checked against its kind.
Result<std::vector<Json>> read_record(const Json& value, std::string_view struct_name,
                                      std::span<const FieldSpec> fields);

// Reads a list whose elements are read by `element`: anything but an array is
// "invalid type: ..., expected a sequence".
template <class T, class Fn>
Result<std::vector<T>> decode_list(const Json& value, Fn&& element) {
  if (!value.is_array()) return make_error(invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    auto decoded = element(item);
    if (!decoded) return decoded.take_error();
    out.push_back(std::move(decoded).value());
  }
  return out;
}

}  // namespace varnoke::base

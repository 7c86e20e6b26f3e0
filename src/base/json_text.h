#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/json.h"
#include "base/result.h"

// Strict reading of a JSON text that a program file or an imported document
// holds, for readers that report where a fault lies.
namespace varnoke::base {

// A JSON text read whole: one value with only spaces, tabs and line breaks
// around it, no field twice in one object, nesting at most kMaxJsonDepth deep.
class JsonText {
 public:
  // Whether `key` is a field of the object at `object_pointer` (a JSON
  // pointer, as for at()): a field may not repeat, any other key is skipped
  // with its value when it repeats (its first value is kept).
  using FieldRule = std::function<bool(std::string_view object_pointer, std::string_view key)>;

  // The value, or the fault as "{reason} at line {} column {}" (syntax faults
  // in the JSON reader's words; "duplicate field `{}`" for a repeated field).
  // Without a rule every key is a field.
  static Result<JsonText> parse(std::string_view text, const FieldRule& is_field = nullptr);

  const Json& value() const { return value_; }

  // `reason` followed by the position where the value at `pointer` (a JSON
  // pointer: "" for the whole text, "/servers/0" for the first element of
  // "servers") ends; for a pointer that names nothing, the end of its nearest
  // enclosing value.
  std::string at(std::string_view pointer, std::string_view reason) const;

  struct Position {
    size_t line = 1;
    size_t column = 0;
  };

 private:
  Json value_;
  std::unordered_map<std::string, Position> ends_;
};

// "/" + the segment with "~" and "/" escaped as a JSON pointer wants them.
std::string pointer_segment(std::string_view key);
inline std::string pointer_segment(size_t index) {
  return "/" + std::to_string(index);
}

}  // namespace varnoke::base

/*
 * Turns JSON values into typed C++ values, or into an error text that names what was found and
 * what was wanted. The decoders share the same few text builders, so a wrong type and an
 * out-of-range value read alike wherever they occur. Records are handled in two stages: each field
 * is checked against its kind here, but is handed back as JSON for the caller to convert.
 */
#include "base/args.h"

#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace varnoke::base {
namespace {

// A number with a fraction or exponent, in its shortest round-trip form
// without an exponent and with at least one decimal: 5432.0, 100.0, 0.25.
std::string format_float(double number) {
  // Fixed notation can be long: the largest double has 309 digits before the point, and the
  // smallest ones need over 320 characters, so 512 leaves room for both.
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(number);
  // A whole number such as 5432 comes out of to_chars without a point and gets ".0", so the text
  // still shows that it was a floating point value. Infinity and NaN are left as they are.
  if (text.find('.') == std::string::npos && text.find("inf") == std::string::npos &&
      text.find("nan") == std::string::npos) {
    text += ".0";
  }
  return text;
}

template <class T>
Result<T> decode_unsigned(const Json& value, std::string_view wanted) {
  // The unsigned test must come first, because is_number_integer is also true for unsigned values.
  // For u16, 70000 passes this test but exceeds 65535 and is an invalid value; a parsed -1 falls
  // to the next test and is an invalid value too; 5.0 is neither and ends as an invalid type.
  if (value.is_number_unsigned()) {
    auto n = value.get<uint64_t>();
    if (n > std::numeric_limits<T>::max()) return make_error(invalid_value(value, wanted));
    return static_cast<T>(n);
  }
  if (value.is_number_integer()) return make_error(invalid_value(value, wanted));
  return make_error(invalid_type(value, wanted));
}

// Runs the decoder for its error alone and drops the decoded value.
Status check_field(const Json& value, FieldKind kind) {
  switch (kind) {
    case FieldKind::Text:
      if (auto r = decode_text(value); !r) return r.take_error();
      break;
    case FieldKind::OptionalText:
      if (auto r = decode_optional_text(value); !r) return r.take_error();
      break;
    case FieldKind::U16:
      if (auto r = decode_u16(value); !r) return r.take_error();
      break;
    case FieldKind::Flag:
      if (auto r = decode_flag(value); !r) return r.take_error();
      break;
  }
  return unit;
}

}  // namespace

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // Signed and unsigned numbers are read through their own types, so an unsigned value above the
    // int64_t maximum is still printed correctly.
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quote_text(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

std::string invalid_type(const Json& found, std::string_view wanted) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(wanted);
}

std::string invalid_value(const Json& found, std::string_view wanted) {
  return "invalid value: " + describe_found(found) + ", expected " + std::string(wanted);
}

std::string invalid_length(size_t found, std::string_view wanted) {
  return "invalid length " + std::to_string(found) + ", expected " + std::string(wanted);
}

Result<std::string> decode_text(const Json& value) {
  if (!value.is_string()) return make_error(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::optional<std::string>> decode_optional_text(const Json& value) {
  // Null becomes an absent text, whereas an empty string stays present and empty.
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return make_error(invalid_type(value, "a string"));
  return std::optional<std::string>(value.get<std::string>());
}

Result<uint16_t> decode_u16(const Json& value) {
  return decode_unsigned<uint16_t>(value, "u16");
}
Result<uint32_t> decode_u32(const Json& value) {
  return decode_unsigned<uint32_t>(value, "u32");
}

Result<bool> decode_flag(const Json& value) {
  if (!value.is_boolean()) return make_error(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::vector<std::string>> decode_text_list(const Json& value) {
  return decode_list<std::string>(value, decode_text);
}

Result<std::string> decode_absolute_path(const Json& value, bool empty_allowed) {
  auto text = decode_text(value);
  if (!text) return text;
  // This must precede the absolute test, which an empty path would fail.
  if (text->empty() && empty_allowed) return text;
  // System calls end a path at the first NUL, so a text with one inside would name a different
  // file from the one it appears to name.
  if (text->find('\0') != std::string::npos) {
    return make_error(invalid_value(value, "a path without NUL"));
  }
  if (!std::filesystem::path(*text).is_absolute()) {
    return make_error(invalid_value(value, "an absolute path"));
  }
  return text;
}

Result<std::map<std::string, std::string>> decode_text_map(const Json& value) {
  if (!value.is_object()) return make_error(invalid_type(value, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& [key, item] : value.items()) {
    auto text = decode_text(item);
    // The first value that is not a string ends the reading, and the entries gathered so far are
    // discarded.
    if (!text) return text.take_error();
    out[key] = std::move(text).value();
  }
  return out;
}

Result<std::vector<Json>> read_record(const Json& value, std::string_view struct_name,
                                      std::span<const FieldSpec> fields) {
  // Elements start as null, which is what an absent optional text keeps.
  std::vector<Json> out(fields.size());
  if (value.is_array()) {
    const std::string wanted_length = "struct " + std::string(struct_name) + " with " +
                                      std::to_string(fields.size()) + " elements";
    // Values are matched to fields by position. With three fields and two good values, i reaches 2
    // and the error reports length 2; a bad value earlier in the array is reported before the
    // short length. An optional text cannot be left out here, but may be null.
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i >= value.size()) return make_error(invalid_length(i, wanted_length));
      if (auto checked = check_field(value[i], fields[i].kind); !checked) {
        return checked.take_error();
      }
      out[i] = value[i];
    }
    if (value.size() > fields.size()) {
      return make_error(invalid_length(value.size(), "fewer elements in array"));
    }
    return out;
  }
  if (!value.is_object()) {
    return make_error(invalid_type(value, "struct " + std::string(struct_name)));
  }
  // Keys are visited in sorted order, as a parsed arguments object holds them.
  std::vector<std::string> keys;
  for (const auto& item : value.items()) keys.push_back(item.key());
  // Sorting fixes which error is reported when several fields are bad: the one whose key comes
  // first in byte order, not in field order.
  std::sort(keys.begin(), keys.end());
  std::vector<bool> seen(fields.size(), false);
  for (const std::string& key : keys) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != key) continue;
      const Json& item = value.at(key);
      if (auto checked = check_field(item, fields[i].kind); !checked) {
        return checked.take_error();
      }
      out[i] = item;
      seen[i] = true;
    }
  }
  // Absent fields are looked for after the present ones were checked, so a value of the wrong kind
  // is reported ahead of a missing field.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].kind != FieldKind::OptionalText) {
      return make_error("missing field `" + std::string(fields[i].name) + "`");
    }
  }
  return out;
}

}  // namespace varnoke::base

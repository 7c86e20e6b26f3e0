#include "base/json.h"

#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

namespace varnoke {
namespace {

constexpr auto kReplace = Json::error_handler_t::replace;

// The library writes a floating-point number with digits that read back
// exactly but are not always the fewest (37.035107 comes out as
// 37.035107000000004). In the range where it writes plain decimals, the
// shortest exact form replaces its text; numbers it writes with an exponent
// keep its text.
std::string float_text(double value) {
  std::string library = Json(value).dump();
  if (!std::isfinite(value) || library.find_first_of("eE") != std::string::npos) return library;
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return library;
  std::string shortest(buffer, end);
  if (shortest.find('.') == std::string::npos) shortest += ".0";
  return shortest.size() < library.size() ? shortest : library;
}

// Whether some float in the tree is written better by float_text (and the
// tree holds nothing this writer leaves to the library as a whole).
bool needs_own_writer(const Json& value, bool& binary) {
  switch (value.type()) {
    case Json::value_t::object:
    case Json::value_t::array: {
      bool any = false;
      for (const auto& item : value) any = needs_own_writer(item, binary) || any;
      return any;
    }
    case Json::value_t::number_float: {
      double v = value.get<double>();
      return float_text(v) != Json(v).dump();
    }
    case Json::value_t::binary:
      binary = true;
      return false;
    default:
      return false;
  }
}

// The library's own layout (compact, or pretty with `indent` spaces per
// level), with float_text for floats.
void write(const Json& value, int indent, int level, std::string& out) {
  auto newline = [&](int depth) {
    out += '\n';
    out.append(static_cast<size_t>(indent * depth), ' ');
  };
  switch (value.type()) {
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) newline(level + 1);
        out += Json(it.key()).dump(-1, ' ', false, kReplace);
        out += indent >= 0 ? ": " : ":";
        write(it.value(), indent, level + 1, out);
      }
      if (indent >= 0) newline(level);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) newline(level + 1);
        write(item, indent, level + 1, out);
      }
      if (indent >= 0) newline(level);
      out += ']';
      return;
    }
    case Json::value_t::number_float:
      out += float_text(value.get<double>());
      return;
    default:
      out += value.dump(-1, ' ', false, kReplace);
      return;
  }
}

std::string dump_with(const Json& value, int indent) {
  bool binary = false;
  if (!needs_own_writer(value, binary) || binary) {
    return value.dump(indent, ' ', false, kReplace);
  }
  std::string out;
  write(value, indent, 0, out);
  return out;
}

// Whether arrays and objects nest deeper than `limit` anywhere in `text`,
// brackets inside strings not counted. One pass, no tree.
bool nests_deeper_than(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Builds the tree as the reader reports it, as the library's own builder
// does, but in time linear in the number of keys: the library looks each new
// key up among the keys of its object one by one (insertion-ordered objects
// have no index), so an object of n keys cost n² steps. Here each object
// under construction has a hash index of its keys. A key given twice keeps
// its first place and takes its last value, as with the library.
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  Json root;
  std::string error;

  bool null() override { return place(Json(nullptr)); }
  bool boolean(bool v) override { return place(Json(v)); }
  bool number_integer(number_integer_t v) override { return place(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return place(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return place(Json(v)); }
  bool string(string_t& v) override { return place(Json(std::move(v))); }
  bool binary(binary_t& v) override { return place(Json::binary(std::move(v))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Level& level = levels_.back();
    // The members without the map's own (linear) lookup.
    auto& members =
        static_cast<Json::object_t::Container&>(level.value->get_ref<Json::object_t&>());
    auto [at, added] = level.index.try_emplace(name, members.size());
    if (added) members.emplace_back(std::move(name), nullptr);
    slot_ = &members[at->second].second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  struct Level {
    Json* value;
    std::unordered_map<std::string, size_t> index;  // objects only
  };

  // Places a new value; answers where it lives.
  Json* put(Json value) {
    if (levels_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& container = *levels_.back().value;
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool place(Json value) {
    put(std::move(value));
    return true;
  }

  bool open(Json container) {
    levels_.push_back(Level{put(std::move(container)), {}});
    return true;
  }

  bool close() {
    levels_.pop_back();
    return true;
  }

  std::vector<Level> levels_;
  Json* slot_ = nullptr;
};

}  // namespace

Result<Json> parse_json(std::string_view text) {
  if (nests_deeper_than(text, kMaxJsonDepth))
    return make_error("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  TreeBuilder builder;
  try {
    if (!Json::sax_parse(text, &builder)) return make_error(builder.error);
  } catch (const Json::exception& e) {
    return make_error(e.what());
  }
  return std::move(builder.root);
}

std::string dump_compact(const Json& value) {
  return dump_with(value, -1);
}

std::string dump_pretty(const Json& value) {
  return dump_with(value, 2);
}

}  // namespace varnoke

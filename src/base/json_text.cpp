#include "base/json_text.h"

#include <iterator>
#include <optional>
#include <unordered_set>
#include <vector>

namespace varnoke::base {
namespace {

// Where the reader stands: the line and the number of bytes read on it, and
// the same before the last byte read.
struct Cursor {
  JsonText::Position position;
  JsonText::Position before_last;
  char last = '\0';

  // Where a number ends: the reader looks one byte past a number (unless the
  // text ends there), and that byte is never part of it.
  JsonText::Position number_end() const {
    const bool in_number = (last >= '0' && last <= '9') || last == '.' || last == 'e' ||
                           last == 'E' || last == '+' || last == '-';
    return in_number ? position : before_last;
  }
};

// Walks the text for the JSON reader and keeps the cursor up to date, so
// that each callback of the reader knows how far the text has been read.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, Cursor* cursor) : p_(p), cursor_(cursor) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    cursor_->before_last = cursor_->position;
    cursor_->last = *p_;
    if (*p_ == '\n') {
      ++cursor_->position.line;
      cursor_->position.column = 0;
    } else {
      ++cursor_->position.column;
    }
    ++p_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return p_ == other.p_; }
  bool operator!=(const CountingIterator& other) const { return p_ != other.p_; }

 private:
  const char* p_;
  Cursor* cursor_;
};

std::string with_position(std::string_view reason, JsonText::Position at) {
  return std::string(reason) + " at line " + std::to_string(at.line) + " column " +
         std::to_string(at.column);
}

// Builds the value as the reader reports it, refusing repeated fields and deep
// nesting, and notes where every value ends.
class Builder : public nlohmann::json_sax<Json> {
 public:
  Builder(const Cursor& cursor, std::unordered_map<std::string, JsonText::Position>& ends,
          const JsonText::FieldRule& is_field)
      : cursor_(cursor), ends_(ends), is_field_(is_field) {}

  Json root;
  std::optional<std::string> fault;

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool v) override { return scalar(Json(v)); }
  bool number_integer(number_integer_t v) override { return number(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(Json(v)); }
  bool string(string_t& v) override { return scalar(Json(std::move(v))); }
  bool binary(binary_t&) override { return scalar(Json(nullptr)); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Level& level = levels_.back();
    if (level.skipped) return true;  // inside a dropped value: kept nowhere
    if (!level.keys.insert(name).second) {
      if (!is_field_ || is_field_(level.pointer, name)) {
        fault = with_position("duplicate field `" + name + "`", cursor_.position);
        return false;
      }
      skip_next_ = true;  // another key's repeat: its value is read and dropped
      return true;
    }
    level.key = name;
    // A new key (repeats were dealt with above): appended without the map's
    // own lookup, which compares it with every key before it.
    auto& members =
        static_cast<Json::object_t::Container&>(level.value->get_ref<Json::object_t&>());
    members.emplace_back(name, nullptr);
    slot_ = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (!fault) {
      // "[json.exception.parse_error.101] parse error at line 1, column 2: <reason>"
      std::string reason = e.what();
      const std::string_view marker = ": ";
      const size_t column = reason.find("column ");
      const size_t colon = reason.find(marker, column == std::string::npos ? 0 : column);
      if (colon != std::string::npos) reason = reason.substr(colon + marker.size());
      fault = with_position(reason, cursor_.position);
    }
    return false;
  }

 private:
  struct Level {
    Json* value;
    std::string pointer;
    size_t next_index = 0;
    std::string key;
    std::unordered_set<std::string> keys;
    bool skipped = false;  // part of a value that is dropped
  };

  // Whether the value being placed is dropped: the value of a repeated key
  // that is no field, or anything inside it.
  bool dropping() const { return skip_next_ || (!levels_.empty() && levels_.back().skipped); }

  // Places a new value; answers where it lives and its pointer.
  std::pair<Json*, std::string> place(Json value) {
    if (dropping()) {
      skip_next_ = false;
      return {nullptr, std::string()};  // kept nowhere
    }
    if (levels_.empty()) {
      root = std::move(value);
      return {&root, std::string()};
    }
    Level& level = levels_.back();
    if (level.value->is_array()) {
      level.value->push_back(std::move(value));
      return {&level.value->back(), level.pointer + pointer_segment(level.next_index++)};
    }
    *slot_ = std::move(value);
    return {slot_, level.pointer + pointer_segment(level.key)};
  }

  bool scalar(Json value) {
    const bool dropped = dropping();
    auto placed = place(std::move(value));
    if (!dropped) ends_[placed.second] = cursor_.position;
    return true;
  }

  bool number(Json value) {
    const bool dropped = dropping();
    auto placed = place(std::move(value));
    if (!dropped) ends_[placed.second] = cursor_.number_end();
    return true;
  }

  bool open(Json container) {
    if (levels_.size() >= kMaxJsonDepth) {
      fault = with_position("recursion limit exceeded", cursor_.position);
      return false;
    }
    const bool dropped = dropping();
    auto placed = place(std::move(container));
    levels_.push_back(Level{placed.first, std::move(placed.second), 0, {}, {}, dropped});
    return true;
  }

  bool close() {
    if (!levels_.back().skipped) ends_[levels_.back().pointer] = cursor_.position;
    levels_.pop_back();
    return true;
  }

  const Cursor& cursor_;
  std::unordered_map<std::string, JsonText::Position>& ends_;
  const JsonText::FieldRule& is_field_;
  std::vector<Level> levels_;
  Json* slot_ = nullptr;
  bool skip_next_ = false;
};

}  // namespace

std::string pointer_segment(std::string_view key) {
  std::string out = "/";
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Result<JsonText> JsonText::parse(std::string_view text, const FieldRule& is_field) {
  JsonText parsed;
  Cursor cursor;
  Builder builder(cursor, parsed.ends_, is_field);
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  const bool ok = Json::sax_parse(CountingIterator(begin, &cursor), CountingIterator(end, &cursor),
                                  &builder, nlohmann::detail::input_format_t::json,
                                  /*strict=*/true);
  if (!ok || builder.fault) {
    return make_error(builder.fault ? *builder.fault
                                    : with_position("invalid JSON", cursor.position));
  }
  parsed.value_ = std::move(builder.root);
  return parsed;
}

std::string JsonText::at(std::string_view pointer, std::string_view reason) const {
  std::string key(pointer);
  for (;;) {
    auto it = ends_.find(key);
    if (it != ends_.end()) return with_position(reason, it->second);
    if (key.empty()) return with_position(reason, Position{});
    key.erase(key.rfind('/'));
  }
}

}  // namespace varnoke::base

#include "vhosts/vhost.h"

#include <array>
#include <optional>
#include <string>
#include <unordered_set>

#include "base/args.h"

namespace varnoke::vhosts {
namespace {
using base::FieldKind;
using base::FieldSpec;

constexpr std::array<FieldSpec, 5> kVhostFields{{
    {"id", FieldKind::Text},
    {"hostname", FieldKind::Text},
    {"path", FieldKind::Text},
    {"active", FieldKind::Flag},
    {"php_version", FieldKind::OptionalText},
}};
// Reads a JSON text without keeping it, noting the first key that appears
// twice in one object. The reader that builds values keeps the last one
// silently, and its callback form is quadratic in the length of an array.
class DuplicateKeyFinder : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> duplicate;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    // Sets of closed objects are reused, so small objects cost no allocation.
    if (depth_ == keys_.size()) keys_.emplace_back();
    keys_[depth_++].clear();
    return true;
  }
  bool key(string_t& name) override {
    if (!keys_[depth_ - 1].insert(name).second && !duplicate) duplicate = name;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  std::vector<std::unordered_set<std::string>> keys_;
  size_t depth_ = 0;
};

// A JSON string as dump_pretty writes it: UTF-8 kept, quotes, backslashes and
// control characters escaped, invalid sequences replaced.
void append_json_text(std::string& out, const std::string& text) {
  out += dump_compact(Json(text));
}

}  // namespace

Result<Vhost> vhost_from_json(const Json& value) {
  auto fields = base::read_record(value, "Vhost", kVhostFields);
  if (!fields) return make_error(fields.error());
  const auto& f = *fields;
  Vhost vhost;
  vhost.id = f[0].get<std::string>();
  vhost.hostname = f[1].get<std::string>();
  vhost.path = f[2].get<std::string>();
  vhost.active = f[3].get<bool>();
  if (f[4].is_string()) vhost.php_version = f[4].get<std::string>();
  return vhost;
}

Result<std::vector<Vhost>> vhosts_from_json(const Json& value) {
  return base::decode_list<Vhost>(value, vhost_from_json);
}

Json to_json(const Vhost& vhost) {
  Json out = Json::object();
  out["id"] = vhost.id;
  out["hostname"] = vhost.hostname;
  out["path"] = vhost.path;
  out["active"] = vhost.active;
  out["php_version"] = vhost.php_version ? Json(*vhost.php_version) : Json(nullptr);
  return out;
}

Result<std::vector<Vhost>> vhosts_from_text(std::string_view text) {
  DuplicateKeyFinder finder;
  if (!Json::sax_parse(text.begin(), text.end(), &finder)) return make_error("invalid JSON");
  if (finder.duplicate) return make_error("duplicate field `" + *finder.duplicate + "`");
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return make_error("invalid JSON");
  return vhosts_from_json(value);
}

std::string vhosts_to_text(const std::vector<Vhost>& vhosts) {
  // Written directly rather than through a JSON tree: a long list then costs
  // one growing buffer instead of a tree of small allocations. The layout is
  // exactly dump_pretty's.
  if (vhosts.empty()) return "[]";
  size_t size = 2;
  for (const Vhost& v : vhosts) {
    size += 120 + v.id.size() + v.hostname.size() + v.path.size() +
            (v.php_version ? v.php_version->size() : 0);
  }
  std::string out;
  out.reserve(size + size / 8);
  out += "[\n";
  for (size_t i = 0; i < vhosts.size(); ++i) {
    const Vhost& v = vhosts[i];
    out += "  {\n    \"id\": ";
    append_json_text(out, v.id);
    out += ",\n    \"hostname\": ";
    append_json_text(out, v.hostname);
    out += ",\n    \"path\": ";
    append_json_text(out, v.path);
    out += v.active ? ",\n    \"active\": true" : ",\n    \"active\": false";
    out += ",\n    \"php_version\": ";
    if (v.php_version) {
      append_json_text(out, *v.php_version);
    } else {
      out += "null";
    }
    out += i + 1 < vhosts.size() ? "\n  },\n" : "\n  }\n";
  }
  out += "]";
  return out;
}

}  // namespace varnoke::vhosts

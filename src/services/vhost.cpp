/*
 * Converts virtual host records between JSON text and Vhost values. Loading parses the text while
 * watching for repeated keys, then decodes the list record by record, and the first step that
 * fails gives the error. Saving builds the same five keys again and prints them.
 */
#include "services/vhost.h"

#include <array>
#include <optional>
#include <unordered_set>

#include "core/args.h"

namespace varnoke::services {
namespace {
using core::FieldKind;
using core::FieldSpec;

// The order matters: vhost_from_json reads the values by position, so f[3] is "active". A field
// moved here must be moved there too.
constexpr std::array<FieldSpec, 5> kVhostFields{{
    {"id", FieldKind::Text},
    {"hostname", FieldKind::Text},
    {"path", FieldKind::Text},
    {"active", FieldKind::Flag},
    {"php_version", FieldKind::OptionalText},
}};
}  // namespace

Result<Vhost> vhost_from_json(const Json& value) {
  auto fields = core::read_record(value, "Vhost", kVhostFields);
  if (!fields) return make_error(fields.error());
  const auto& f = *fields;
  Vhost vhost;
  vhost.id = f[0].get<std::string>();
  vhost.hostname = f[1].get<std::string>();
  vhost.path = f[2].get<std::string>();
  vhost.active = f[3].get<bool>();
  // A value that is not a string leaves php_version unset.
  if (f[4].is_string()) vhost.php_version = f[4].get<std::string>();
  return vhost;
}

Result<std::vector<Vhost>> vhosts_from_json(const Json& value) {
  return core::decode_list<Vhost>(value, vhost_from_json);
}

Json to_json(const Vhost& vhost) {
  Json out = Json::object();
  out["id"] = vhost.id;
  out["hostname"] = vhost.hostname;
  out["path"] = vhost.path;
  out["active"] = vhost.active;
  // An unset version is written as null, so the key is present in the output either way.
  out["php_version"] = vhost.php_version ? Json(*vhost.php_version) : Json(nullptr);
  return out;
}

Json to_json(const std::vector<Vhost>& vhosts) {
  Json out = Json::array();
  for (const Vhost& vhost : vhosts) out.push_back(to_json(vhost));
  return out;
}

Result<std::vector<Vhost>> vhosts_from_text(std::string_view text) {
  // One set of keys for each object still open, innermost last. In {"id":"a","x":{"id":"b"}} the
  // second "id" goes into a new set and is no duplicate.
  std::vector<std::unordered_set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::key:
        // The parsed object keeps a key once, so a repeat can be seen only here. The first one
        // found is the one reported.
        if (!open_objects.back().insert(parsed.get<std::string>()).second && !duplicate) {
          duplicate = parsed.get<std::string>();
        }
        break;
      case Json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  // Checked before the duplicate, so broken text that also repeats a key reports invalid JSON.
  if (value.is_discarded()) return make_error("invalid JSON");
  if (duplicate) return make_error("duplicate field `" + *duplicate + "`");
  return vhosts_from_json(value);
}

std::string vhosts_to_text(const std::vector<Vhost>& vhosts) {
  return dump_pretty(to_json(vhosts));
}

}  // namespace varnoke::services

#include "services/vhost.h"

#include <array>

#include "core/args.h"

namespace varnoke::services {
namespace {
using core::FieldKind;
using core::FieldSpec;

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
  out["php_version"] = vhost.php_version ? Json(*vhost.php_version) : Json(nullptr);
  return out;
}

Json to_json(const std::vector<Vhost>& vhosts) {
  Json out = Json::array();
  for (const Vhost& vhost : vhosts) out.push_back(to_json(vhost));
  return out;
}

}  // namespace varnoke::services

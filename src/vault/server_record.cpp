#include "vault/server_record.h"

#include <array>

#include "base/args.h"

namespace varnoke::vault {
namespace {
using base::FieldKind;
using base::FieldSpec;

constexpr std::array<FieldSpec, 9> kServerFields{{
    {"id", FieldKind::Text},
    {"name", FieldKind::Text},
    {"host", FieldKind::Text},
    {"port", FieldKind::U16},
    {"protocol", FieldKind::Text},
    {"username", FieldKind::Text},
    {"group", FieldKind::OptionalText},
    {"password", FieldKind::OptionalText},
    {"ssh_key", FieldKind::OptionalText},
}};

std::optional<std::string> optional_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

Json optional_json(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}
}  // namespace

Result<ServerCredential> server_credential_from_json(const Json& value) {
  auto fields = base::read_record(value, "ServerCredential", kServerFields);
  if (!fields) return make_error(fields.error());
  const auto& f = *fields;
  ServerCredential server;
  server.id = f[0].get<std::string>();
  server.name = f[1].get<std::string>();
  server.host = f[2].get<std::string>();
  server.port = static_cast<uint16_t>(f[3].get<uint64_t>());
  server.protocol = f[4].get<std::string>();
  server.username = f[5].get<std::string>();
  server.group = optional_text(f[6]);
  server.password = optional_text(f[7]);
  server.ssh_key = optional_text(f[8]);
  return server;
}

Json to_json(const ServerCredential& server) {
  Json out = Json::object();
  out["id"] = server.id;
  out["name"] = server.name;
  out["host"] = server.host;
  out["port"] = server.port;
  out["protocol"] = server.protocol;
  out["username"] = server.username;
  out["group"] = optional_json(server.group);
  out["password"] = optional_json(server.password);
  out["ssh_key"] = optional_json(server.ssh_key);
  return out;
}

Json to_json(const ServerConfig& config) {
  Json servers = Json::array();
  for (const auto& server : config.servers) servers.push_back(to_json(server));
  Json out = Json::object();
  out["servers"] = std::move(servers);
  out["groups"] = config.groups;
  return out;
}

}  // namespace varnoke::vault

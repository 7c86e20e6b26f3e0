#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace varnoke::server_commands {

// One remote server of the vault.
struct ServerCredential {
  std::string id;
  std::string name;
  std::string host;
  uint16_t port = 0;
  std::string protocol;
  std::string username;
  std::optional<std::string> group;
  std::optional<std::string> password;
  std::optional<std::string> ssh_key;

  bool operator==(const ServerCredential&) const = default;
};

// The whole vault.
struct ServerConfig {
  std::vector<ServerCredential> servers;
  std::vector<std::string> groups;

  bool operator==(const ServerConfig&) const = default;
};

// Reads one record from a parsed value (object or nine-value array).
Result<ServerCredential> server_credential_from_json(const Json& value);

// Object with all nine keys in field order, absent optionals as null.
Json to_json(const ServerCredential& server);
Json to_json(const ServerConfig& config);

}  // namespace varnoke::server_commands

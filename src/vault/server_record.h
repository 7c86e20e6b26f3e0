#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varnoke::vault {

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

// The decoder the command table uses for a server record argument.
inline Result<ServerCredential> decode_value(const Json& value, ServerCredential*) {
  return server_credential_from_json(value);
}

// Object with all nine keys in field order, absent optionals as null.
Json to_json(const ServerCredential& server);
Json to_json(const ServerConfig& config);

// Reads a vault from a parsed value: an object with `servers` and `groups`
// (other keys skipped), or an array of exactly those two values.
Result<ServerConfig> server_config_from_json(const Json& value);

// Reads a JSON text: the whole text one value (white space around it only),
// no field twice in one object (a repeated key that is no field is skipped with
// its value). Failures end in " at line {} column {}".
Result<ServerConfig> server_config_from_text(std::string_view text);
// A list of records (the older vault file; the plain text of an export).
Result<std::vector<ServerCredential>> server_list_from_text(std::string_view text);

// The vault file's form: two-space indentation, no line break at the end.
std::string to_pretty_text(const ServerConfig& config);

}  // namespace varnoke::vault

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "vault/server_record.h"

// The vault's commands: two listings (secrets always null) and seven changes.
namespace varnoke::vault {

// The vault's servers without secrets. When servers.json does not parse and
// was set aside just now, the answer is an error that says where it went; a
// file that cannot be read is an error too.
Result<Json> get_servers(const base::Context& app);
// The vault without secrets; when servers.json does not parse and was set
// aside just now, the answer also holds `setAside`, the path it was moved to,
// so the page can say where the user's file went. A file that cannot be read
// is an error.
Result<Json> get_server_config(const base::Context& app);

Result<std::string> add_server(const base::Context& app, ServerCredential server);
Result<std::string> update_server(const base::Context& app, std::string id, std::string name,
                                  std::string host, uint16_t port, std::string protocol,
                                  std::string username, std::optional<std::string> group,
                                  std::optional<std::string> password);
Result<std::string> delete_server(const base::Context& app, std::string id);
Result<std::string> update_server_group(const base::Context& app, std::string server_id,
                                        std::optional<std::string> group_name);

Result<std::string> add_group(const base::Context& app, std::string name);
Result<std::string> rename_group(const base::Context& app, std::string old_name,
                                 std::string new_name);
Result<std::string> delete_group(const base::Context& app, std::string name);

}  // namespace varnoke::vault

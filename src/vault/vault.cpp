/*
 * Carries out the page's requests on the vault: listing servers, and adding, changing and deleting
 * servers and groups. Listings strip secrets before anything becomes JSON. Each change is a short
 * edit run by change_server_config, which loads the vault, saves it and answers the edit's
 * message; an edit that answers an error leaves the vault unwritten. New secrets are sealed before
 * that edit starts, so a sealing failure also leaves the stored vault as it was.
 */
#include "vault/vault.h"

#include <algorithm>

#include "vault/store.h"

namespace varnoke::vault {
namespace {

// The vault as the page sees it: no password, no key.
ServerConfig without_secrets(ServerConfig config) {
  // Works on its own copy. Both fields then appear as null in the JSON, whether or not a secret is
  // stored, so the page cannot tell the two cases apart.
  for (auto& server : config.servers) {
    server.password.reset();
    server.ssh_key.reset();
  }
  return config;
}

std::string set_aside_text(const std::filesystem::path& aside) {
  return "Không đọc được danh sách máy chủ đã lưu. File đã được cất sang \"" + aside.string() +
         "\" và danh sách bắt đầu trống.";
}

}  // namespace

Result<Json> get_servers(const base::Context& app) {
  auto listed = load_server_config_for_listing(app);
  if (!listed) return listed.take_error();
  // A list has no room for the notice: the one listing that sets the file
  // aside answers where it went as its error.
  if (listed->set_aside) return make_error(set_aside_text(*listed->set_aside));
  return list_json(without_secrets(std::move(listed->config)).servers);
}

Result<Json> get_server_config(const base::Context& app) {
  auto listed = load_server_config_for_listing(app);
  if (!listed) return listed.take_error();
  Json answer = to_json(without_secrets(std::move(listed->config)));
  // Present only in the answer of the call that moved the damaged file; the lists in that answer
  // are empty. Later calls find no file there and answer without this key.
  if (listed->set_aside) answer["setAside"] = listed->set_aside->string();
  return answer;
}

Result<std::string> add_server(const base::Context& app, ServerCredential server) {
  // Both secrets are sealed before the vault is changed, so a server is never stored with just one
  // of them after a failure.
  auto password = seal_for_store(app, server.password);
  if (!password) return password.take_error();
  auto key = seal_for_store(app, server.ssh_key);
  if (!key) return key.take_error();
  // Whatever id the caller sent is replaced.
  server.id = new_server_id();
  server.password = std::move(*password);
  server.ssh_key = std::move(*key);
  return change_server_config(app, [&](ServerConfig& config) -> Result<std::string> {
    // The server's group is stored as given, without checking that it is in the list of groups.
    config.servers.push_back(server);
    return std::string("Thêm thành công");
  });
}

Result<std::string> update_server(const base::Context& app, std::string id, std::string name,
                                  std::string host, uint16_t port, std::string protocol,
                                  std::string username, std::optional<std::string> group,
                                  std::optional<std::string> password) {
  auto sealed = seal_for_store(app, password);
  if (!sealed) return sealed.take_error();
  return change_server_config(app, [&](ServerConfig& config) -> Result<std::string> {
    ServerCredential* server = find_server_by_id(config, id);
    // The error ends the change before the save, so an unknown id writes nothing.
    if (server == nullptr) return make_error(kServerNotFound);
    // Moving out of the parameters is sound because change_server_config runs the edit at most
    // once; a second run would find them emptied.
    server->name = std::move(name);
    server->host = std::move(host);
    server->port = port;
    server->protocol = std::move(protocol);
    server->username = std::move(username);
    server->group = std::move(group);
    // An absent or empty password seals to nothing and keeps the stored one, so the page can send
    // a form back without knowing the password. The SSH key is not touched by this update.
    if (*sealed) server->password = std::move(*sealed);
    return std::string("Cập nhật thành công");
  });
}

Result<std::string> delete_server(const base::Context& app, std::string id) {
  return change_server_config(app, [&](ServerConfig& config) -> Result<std::string> {
    // An id that matches nothing is no error: the vault is saved unchanged and the answer is the
    // same.
    std::erase_if(config.servers, [&](const ServerCredential& s) { return s.id == id; });
    return std::string("Xóa thành công");
  });
}

Result<std::string> update_server_group(const base::Context& app, std::string server_id,
                                        std::optional<std::string> group_name) {
  return change_server_config(app, [&](ServerConfig& config) -> Result<std::string> {
    ServerCredential* server = find_server_by_id(config, server_id);
    if (server == nullptr) return make_error(kServerNotFound);
    // An absent name takes the server out of its group. A given name is not checked against the
    // list of groups.
    server->group = std::move(group_name);
    return std::string("Đã di chuyển máy chủ");
  });
}

Result<std::string> add_group(const base::Context& app, std::string name) {
  return change_server_config(app, [&](ServerConfig& config) -> Result<std::string> {
    // The comparison is exact, so names that differ in case or spaces count as different groups.
    if (std::find(config.groups.begin(), config.groups.end(), name) != config.groups.end()) {
      return make_error("Nhóm đã tồn tại");
    }
    config.groups.push_back(name);
    return std::string("Thêm nhóm thành công");
  });
}

Result<std::string> rename_group(const base::Context& app, std::string old_name,
                                 std::string new_name) {
  return change_server_config(app, [&](ServerConfig& config) -> Result<std::string> {
    auto it = std::find(config.groups.begin(), config.groups.end(), old_name);
    // The list entry keeps its position. When the old name is not listed, servers that carry it
    // are still renamed below.
    if (it != config.groups.end()) *it = new_name;
    for (auto& server : config.servers) {
      // A server without a group never equals a name, not even an empty one, so it stays
      // ungrouped.
      if (server.group == old_name) server.group = new_name;
    }
    return std::string("Đổi tên nhóm thành công");
  });
}

Result<std::string> delete_group(const base::Context& app, std::string name) {
  return change_server_config(app, [&](ServerConfig& config) -> Result<std::string> {
    // Removes every entry with this name; a name that is not listed is no error.
    std::erase(config.groups, name);
    for (auto& server : config.servers) {
      // Servers of the group are kept and become ungrouped, in the same save as the removal, so
      // none is left pointing to the deleted group.
      if (server.group == name) server.group.reset();
    }
    return std::string("Xóa nhóm thành công");
  });
}

}  // namespace varnoke::vault

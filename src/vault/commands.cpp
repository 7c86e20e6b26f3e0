/*
 * Binds the vault's command names to the functions that carry them out, together with a
 * description of the arguments each one takes; the work itself is done in those functions.
 */
#include "vault/commands.h"

#include "vault/export.h"
#include "vault/vault.h"

namespace varnoke::vault {

using namespace base;
constexpr auto S = Route::Sync;

Feature feature() {
  // After the name, route and function, a row describes the function's parameters in their order:
  // import_servers_encrypted takes the context, the data, then the password. Swapping two text
  // rows would still fit the types but mix up the values. The two file commands take no context,
  // and their paths are declared absolute.
  return {
      {
          command("get_servers", S, get_servers, ctx),
          command("get_server_config", S, get_server_config, ctx),
          command("add_server", S, add_server, ctx, record<ServerCredential>("server")),
          command("update_server", S, update_server, ctx, text("id"), text("name"), text("host"),
                  u16("port"), text("protocol"), text("username"), optional_text("group"),
                  optional_text("password")),
          command("delete_server", S, delete_server, ctx, text("id")),
          command("add_group", S, add_group, ctx, text("name")),
          command("rename_group", S, rename_group, ctx, text("oldGroupName"), text("newGroupName")),
          command("delete_group", S, delete_group, ctx, text("name")),
          command("update_server_group", S, update_server_group, ctx, text("serverId"),
                  optional_text("groupName")),
          command("export_servers_encrypted", S, export_servers_encrypted, ctx, text("password")),
          command("import_servers_encrypted", S, import_servers_encrypted, ctx,
                  text("encryptedData"), text("password")),
          command("write_text_file", S, write_text_file, absolute_path("path"), text("content")),
          command("read_text_file", S, read_text_file, absolute_path("path")),
      },
      nullptr};
}

}  // namespace varnoke::vault

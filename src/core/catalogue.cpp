/*
 * Holds the table of commands that can be looked up by name, each row tying a name and a route to
 * a handler and the descriptors of its arguments. The first call of catalogue() builds the table,
 * and later calls hand out a span over the same vector. find_command makes a hash index over that
 * span on its own first use. The index points into the vector, so the entries must not move once
 * built, which the const static guarantees.
 */
#include "core/catalogue.h"

#include <unordered_map>

#include "core/host_info.h"
#include "platform/constants.h"
#include "services/apache.h"
#include "services/config_editor.h"
#include "services/mysql_service.h"
#include "services/php_extensions.h"
#include "services/php_versions.h"
#include "services/postgresql_service.h"
#include "services/server_logs.h"
#include "services/service_processes.h"
#include "services/tunnels.h"
#include "services/vhosts.h"

namespace varnoke::core {
namespace {

// These short names keep each row in the same readable order: command name, route, handler, then
// argument descriptors.
constexpr auto D = Route::Dispatcher;
constexpr auto W = Route::Wrapper;
constexpr auto T = Route::Task;
// Carries no argument name, unlike text("version"), because it stands for the App object and not
// for a named value.
constexpr auto app = app_handle;
constexpr auto todo = not_implemented;

// Takes no parameters, so its row ends after the handler with no descriptors.
std::string platform_key() {
  return platform::kPlatformKey;
}

// App::exit returns here when an installed handler returns, and the command then answers unit.
// With no handler set, std::exit ends the process and the return is not reached.
Status exit_app(App& a) {
  a.exit(0);
  return unit;
}

std::vector<CommandEntry> build_catalogue() {
  std::vector<CommandEntry> c;
  // Matches the number of rows, 7 + 27 + 25 + 3 + 30 = 92 over the five groups, so the pushes need
  // no reallocation. It is no limit: a further row still fits, but the number is best kept in
  // step.
  c.reserve(92);

  // Host information and hand-off.
  c.push_back(command("open_in_os", W, open_in_os, text("target")));
  c.push_back(command("get_machine_id", W, get_machine_id));
  // exit_app takes an App&, so its row lists `app`; the descriptors after a handler supply its
  // parameters.
  c.push_back(command("exit_app", W, exit_app, app));
  c.push_back(command("get_network_details", W, get_network_details));
  c.push_back(command("get_system_info", W, get_system_info));
  c.push_back(command("get_system_stats", W, get_system_stats));
  // The one row of this group on the Dispatcher route; the other six use Wrapper.
  c.push_back(command("get_platform_key", D, platform_key));

  // Local web stack.
  c.push_back(command("init_document_root", D, services::init_document_root, app));
  // Command names are written with underscores and argument names in camel case, and both are part
  // of what a caller must match. A port is a u16, whose range of 0 to 65535 is that of TCP port
  // numbers.
  c.push_back(command("start_apache", D, services::start_apache, app, text("documentRoot"),
                      u16("port"), text("phpVersion")));
  c.push_back(command("stop_service", D, services::stop_service, app, text("serviceId")));
  c.push_back(command("get_php_versions", D, services::get_php_versions, app));
  c.push_back(command("start_php", D, services::start_php, app, text("version"), u16("port")));
  c.push_back(command("get_mysql_versions", D, services::get_mysql_versions, app));
  // Routes are not parallel between the two database servers: MySQL reads its configuration on
  // Wrapper and saves on Dispatcher, while PostgreSQL does the reverse. Starting differs too, so
  // check the route when copying a row from its counterpart.
  c.push_back(command("get_mysql_config", W, services::get_mysql_config, app, text("version")));
  c.push_back(command("save_mysql_config", D, services::save_mysql_config, app, text("version"),
                      text("content")));
  c.push_back(command("start_mysql", D, services::start_mysql, app, text("version"), u16("port")));
  c.push_back(command("get_postgresql_versions", D, services::get_postgresql_versions, app));
  c.push_back(
      command("get_postgresql_config", D, services::get_postgresql_config, app, text("version")));
  c.push_back(command("save_postgresql_config", W, services::save_postgresql_config, app,
                      text("version"), text("content")));
  c.push_back(command("start_postgresql", W, services::start_postgresql, app, text("version"),
                      u16("port")));
  c.push_back(
      command("check_service_status", W, services::check_service_status, app, text("serviceId")));
  c.push_back(command("read_server_logs", W, services::read_server_logs, app, text("logType")));
  // The version may be left out here and in save_config, while fileType is required in both.
  c.push_back(command("read_config", W, services::read_config, app, text("fileType"),
                      optional_text("version")));
  c.push_back(command("save_config", W, services::save_config, app, text("fileType"),
                      optional_text("version"), text("content")));
  c.push_back(command("get_vhosts", D, services::get_vhosts, app));
  // The virtual hosts arrive as one list together with the port and document root, so a single
  // call carries the full input of the handler.
  c.push_back(command("sync_vhosts", D, services::sync_vhosts, app, vhost_list("vhosts"),
                      u16("port"), text("documentRoot")));
  c.push_back(command("start_cloudflare_tunnel", W, services::start_cloudflare_tunnel, app,
                      tunnel_store, text("localHost"), u16("port")));
  // The tunnel store comes last here but directly after `app` in start_cloudflare_tunnel. This
  // handler takes no App, and localHost may be left out.
  c.push_back(command("stop_cloudflare_tunnel", W, services::stop_cloudflare_tunnel,
                      optional_text("localHost"), tunnel_store));
  // Needs the shared store alone, so neither App nor a named argument is listed.
  c.push_back(command("get_active_tunnels", W, services::get_active_tunnels, tunnel_store));
  c.push_back(command("delete_php_version", W, services::delete_php_version, app, text("version")));
  c.push_back(command("get_php_settings", W, services::get_php_settings, app, text("version")));
  // The settings travel as one map of texts, so the row stays the same whichever settings a call
  // contains.
  c.push_back(command("save_php_settings", W, services::save_php_settings, app, text("version"),
                      text_map("settings")));
  c.push_back(command("get_php_extensions", W, services::get_php_extensions, app, text("version")));
  c.push_back(command("toggle_php_extension", W, services::toggle_php_extension, app,
                      text("version"), text("extensionName"), flag("enabled")));

  // Database administration.
  c.push_back(command("get_databases", D, todo, app, text("version")));
  c.push_back(command("create_database", D, todo, app, text("version"), text("dbName")));
  c.push_back(command("drop_database", W, todo, app, text("version"), text("dbName")));
  c.push_back(command("get_tables", W, todo, app, text("version"), text("dbName")));
  c.push_back(command("get_table_structure", W, todo, app, text("version"), text("dbName"),
                      text("tableName")));
  c.push_back(
      command("export_database", W, todo, app, text("version"), text("dbName"), text("savePath")));
  c.push_back(
      command("import_database", W, todo, app, text("version"), text("dbName"), text("filePath")));
  // limit and offset are u32 and can go up to 4294967295, well beyond the u16 used for ports.
  c.push_back(command("get_table_data", W, todo, app, text("version"), text("dbName"),
                      text("tableName"), u32("limit"), u32("offset")));
  c.push_back(
      command("rename_database", W, todo, app, text("version"), text("oldName"), text("newName")));
  c.push_back(command("count_table_rows", W, todo, app, text("version"), text("dbName"),
                      text("tableName")));
  c.push_back(command("execute_custom_query", W, todo, app, text("version"), text("dbName"),
                      text("query")));
  // The row to change is named by one column and one value, so this argument list cannot express a
  // key made of several columns.
  c.push_back(command("update_table_cell", W, todo, app, text("version"), text("dbName"),
                      text("tableName"), text("columnName"), text("newValue"), text("pkColumn"),
                      text("pkValue")));
  // Takes a path and no App, so the argument list offers no access to the install folder.
  c.push_back(command("list_external_databases", W, todo, text("path")));
  c.push_back(
      command("migrate_mysql_databases", T, todo, app, text("sourcePath"), text_list("dbNames")));
  c.push_back(command("get_postgresql_databases", W, todo, app, text("version")));
  c.push_back(command("create_postgresql_database", W, todo, app, text("version"), text("dbName")));
  c.push_back(command("drop_postgresql_database", W, todo, app, text("version"), text("dbName")));
  c.push_back(command("get_postgresql_tables", W, todo, app, text("version"), text("dbName")));
  c.push_back(command("get_postgresql_table_structure", W, todo, app, text("version"),
                      text("dbName"), text("tableName")));
  c.push_back(command("get_postgresql_table_data", W, todo, app, text("version"), text("dbName"),
                      text("tableName"), u32("limit"), u32("offset")));
  c.push_back(command("execute_postgresql_query", W, todo, app, text("version"), text("dbName"),
                      text("query")));
  // This row and the three after it use the Task route, unlike the query rows above, which are on
  // Wrapper.
  c.push_back(command("clear_mysql_password_config", T, todo, app, text("version")));
  c.push_back(command("change_password", T, todo, app, text("version"), text("newPassword")));
  c.push_back(
      command("migrate_full_mysql_instance", T, todo, app, text("sourcePath"), text("version")));
  // Has the same argument list as change_password, so only the command name tells the two apart.
  c.push_back(
      command("force_reset_mysql_password", T, todo, app, text("version"), text("newPassword")));

  // Runtime package installer.
  c.push_back(command("download_postgresql_version", T, todo, app, text("version"), text("url")));
  // Takes only a version, whereas the PostgreSQL and MySQL rows beside it also require a url.
  c.push_back(command("download_php_version", T, todo, app, text("version")));
  c.push_back(command("download_mysql_version", T, todo, app, text("version"), text("url")));

  // Remote servers and terminals.
  c.push_back(command("get_servers", W, todo, app));
  c.push_back(command("get_server_config", W, todo, app));
  c.push_back(command("add_server", W, todo, app, server_credential("server")));
  // Lists each field as its own argument, where add_server takes a single server credential. A
  // field added to one therefore does not appear in the other by itself. Only group and password
  // may be left out.
  c.push_back(command("update_server", W, todo, app, text("id"), text("name"), text("host"),
                      u16("port"), text("protocol"), text("username"), optional_text("group"),
                      optional_text("password")));
  c.push_back(command("delete_server", W, todo, app, text("id")));
  c.push_back(command("add_group", W, todo, app, text("name")));
  c.push_back(command("rename_group", W, todo, app, text("oldGroupName"), text("newGroupName")));
  c.push_back(command("delete_group", W, todo, app, text("name")));
  // groupName is optional while serverId is required, so a call can name a server without naming a
  // group.
  c.push_back(
      command("update_server_group", W, todo, app, text("serverId"), optional_text("groupName")));
  c.push_back(command("list_local_dir", W, todo, text("path")));
  c.push_back(command("list_remote_dir", W, todo, app, text("serverId"), text("path")));
  c.push_back(command("upload_file", W, todo, app, text("serverId"), text("localPath"),
                      text("remotePath")));
  c.push_back(command("download_file", W, todo, app, text("serverId"), text("remotePath"),
                      text("localPath")));
  c.push_back(command("delete_remote", W, todo, app, text("serverId"), text("path")));
  c.push_back(command("create_remote_dir", W, todo, app, text("serverId"), text("path")));
  c.push_back(command("delete_local", W, todo, text("path")));
  c.push_back(command("export_servers_encrypted", W, todo, app, text("password")));
  c.push_back(
      command("import_servers_encrypted", W, todo, app, text("encryptedData"), text("password")));
  c.push_back(command("write_text_file", W, todo, text("path"), text("content")));
  c.push_back(command("read_text_file", W, todo, text("path")));
  // id and password may be left out; host, port, protocol and username may not, so a connection
  // can be described without an id.
  c.push_back(command("test_server_connection", W, todo, app, optional_text("id"), text("host"),
                      u16("port"), text("protocol"), text("username"), optional_text("password")));
  // The caller supplies the sessionId, and the rows for writing, resizing and disconnecting take
  // the same argument to name the session. Host and login are given here directly, while
  // ssh_connect_by_server_id takes a serverId in their place.
  c.push_back(command("ssh_connect", W, todo, app, text("sessionId"), text("host"), u16("port"),
                      text("username"), text("password")));
  c.push_back(command("ssh_write", W, todo, app, text("sessionId"), text("data")));
  // Sizes are u32 here but u16 in local_terminal_resize. This fits the two targets: the SSH
  // protocol carries window sizes as 32-bit numbers, and a local terminal's winsize holds unsigned
  // shorts.
  c.push_back(command("ssh_resize", W, todo, app, text("sessionId"), u32("cols"), u32("rows")));
  c.push_back(command("ssh_disconnect", W, todo, app, text("sessionId")));
  c.push_back(
      command("ssh_connect_by_server_id", W, todo, app, text("sessionId"), text("serverId")));
  c.push_back(
      command("local_terminal_spawn", W, todo, app, text("sessionId"), text("initialPath")));
  c.push_back(command("local_terminal_write", W, todo, app, text("sessionId"), text("data")));
  c.push_back(
      command("local_terminal_resize", W, todo, app, text("sessionId"), u16("cols"), u16("rows")));
  c.push_back(command("local_terminal_disconnect", W, todo, app, text("sessionId")));
  return c;
}

}  // namespace

std::span<const CommandEntry> catalogue() {
  // Initialisation of a function static runs once even when several threads call at the same time.
  // The span returned stays valid until the program's statics are destroyed.
  static const std::vector<CommandEntry> entries = build_catalogue();
  return entries;
}

const CommandEntry* find_command(std::string_view name) {
  // Calling catalogue() inside the initialiser ensures the table exists before the index refers to
  // it. emplace keeps the first entry for a name, so a second row with the same name would be in
  // the span but not be found here.
  static const std::unordered_map<std::string_view, const CommandEntry*> index = [] {
    std::unordered_map<std::string_view, const CommandEntry*> map;
    for (const CommandEntry& entry : catalogue()) map.emplace(entry.name, &entry);
    return map;
  }();
  // The name must match exactly, case included: "get_vhosts" is found and "Get_Vhosts" gives
  // nullptr, which callers have to test for.
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace varnoke::core

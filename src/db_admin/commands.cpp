/*
 * Builds the table that ties the page's command names to the database, password and migration
 * handlers. Each row gives the name, a route, the handler and a description of its arguments. The
 * names and argument keys are what a caller has to match, while the handlers can be renamed
 * freely.
 */
#include "db_admin/commands.h"

#include "db_admin/database_commands.h"
#include "db_admin/migration.h"
#include "db_admin/password_reset.h"
#include "db_admin/password_store.h"

namespace varnoke::db_admin {

using namespace base;
// The password and migration commands take T; the other database commands take S.
constexpr auto S = Route::Sync;
constexpr auto T = Route::Task;

// Argument descriptions follow the handler's parameter order: version and dbName are both strings,
// so swapping them could go unnoticed. Two command names lead to change_password, so a change
// there affects both.
Feature feature() {
  return {
      {
          command("create_database", S, create_database, ctx, text("version"), text("dbName")),
          command("drop_database", S, drop_database, ctx, text("version"), text("dbName")),
          command("rename_database", S, rename_database, ctx, text("version"), text("oldName"),
                  text("newName")),
          command("export_database", S, export_database, ctx, text("version"), text("dbName"),
                  absolute_path("savePath")),
          command("import_database", S, import_database, ctx, text("version"), text("dbName"),
                  absolute_path("filePath")),
          command("change_password", T, change_password, ctx, text("version"), text("newPassword")),
          command("force_reset_mysql_password", T, change_password, ctx, text("version"),
                  text("newPassword")),
          command("clear_mysql_password_config", T, clear_mysql_password_config, ctx,
                  text("version")),
          command("list_external_databases", S, list_external_databases, absolute_path("path")),
          command("migrate_mysql_databases", T, migrate_mysql_databases, ctx,
                  absolute_path("sourcePath"), text_list("dbNames"), optional_text("version")),
          command("migrate_full_mysql_instance", T, migrate_full_mysql_instance, ctx,
                  absolute_path("sourcePath"), text("version")),
      },
      nullptr};
}

}  // namespace varnoke::db_admin

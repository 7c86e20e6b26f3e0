/*
 * Builds the table that ties command names to the functions of the MySQL and PostgreSQL browsers.
 * Each row pairs a name with its function, then lists the context and the named arguments. No SQL
 * runs here: the functions in the table open connections or start tools themselves when called.
 * The MySQL and PostgreSQL rows are separate commands rather than one command with a switch, so
 * the caller picks the server kind by name.
 */
#include "db_browser/commands.h"

#include "db_browser/mysql_browser.h"
#include "db_browser/postgresql_tools.h"

namespace varnoke::db_browser {

using namespace base;
constexpr auto S = Route::Sync;

// In each row the arguments stand in the order of the function's parameters. For
// update_table_cell, newValue, pkColumn and pkValue are all strings, so a wrong order would not
// show in their types.
Feature feature() {
  return {
      {
          command("get_databases", S, get_databases, ctx, text("version")),
          command("get_tables", S, get_tables, ctx, text("version"), text("dbName")),
          command("get_table_structure", S, get_table_structure, ctx, text("version"),
                  text("dbName"), text("tableName")),
          command("get_table_data", S, get_table_data, ctx, text("version"), text("dbName"),
                  text("tableName"), u32("limit"), u32("offset")),
          command("count_table_rows", S, count_table_rows, ctx, text("version"), text("dbName"),
                  text("tableName")),
          command("execute_custom_query", S, execute_custom_query, ctx, text("version"),
                  text("dbName"), text("query")),
          command("update_table_cell", S, update_table_cell, ctx, text("version"), text("dbName"),
                  text("tableName"), text("columnName"), text("newValue"), text("pkColumn"),
                  text("pkValue")),
          command("get_postgresql_databases", S, get_postgresql_databases, ctx, text("version")),
          command("create_postgresql_database", S, create_postgresql_database, ctx, text("version"),
                  text("dbName")),
          command("drop_postgresql_database", S, drop_postgresql_database, ctx, text("version"),
                  text("dbName")),
          command("get_postgresql_tables", S, get_postgresql_tables, ctx, text("version"),
                  text("dbName")),
          command("get_postgresql_table_structure", S, get_postgresql_table_structure, ctx,
                  text("version"), text("dbName"), text("tableName")),
          command("get_postgresql_table_data", S, get_postgresql_table_data, ctx, text("version"),
                  text("dbName"), text("tableName"), u32("limit"), u32("offset")),
          command("execute_postgresql_query", S, execute_postgresql_query, ctx, text("version"),
                  text("dbName"), text("query")),
      },
      nullptr};
}

}  // namespace varnoke::db_browser

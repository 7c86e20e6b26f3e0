/*
 * Builds the command table of the database servers, pairing each command name with its handler and
 * the arguments it takes. The argument readers stand in the order of the handler's parameters:
 * start_mysql takes the context, then the version, then a 16-bit port. Changing a handler's
 * parameters means changing its entry here.
 */
#include "db_servers/commands.h"

#include "db_servers/mysql_service.h"
#include "db_servers/postgresql_service.h"

namespace varnoke::db_servers {

using namespace base;
constexpr auto S = Route::Sync;

Feature feature() {
  return {
      {
          command("get_mysql_versions", S, get_mysql_versions, ctx),
          command("get_mysql_config", S, get_mysql_config, ctx, text("version")),
          command("save_mysql_config", S, save_mysql_config, ctx, text("version"), text("content")),
          command("start_mysql", S, start_mysql, ctx, text("version"), u16("port")),
          command("get_postgresql_versions", S, get_postgresql_versions, ctx),
          command("get_postgresql_config", S, get_postgresql_config, ctx, text("version")),
          command("save_postgresql_config", S, save_postgresql_config, ctx, text("version"),
                  text("content")),
          command("start_postgresql", S, start_postgresql, ctx, text("version"), u16("port")),
      },
      nullptr};
}

}  // namespace varnoke::db_servers

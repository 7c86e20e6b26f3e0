/*
 * Builds the feature's command table: one row tying a name to its handler, and nullptr because no
 * state is registered.
 */
#include "dbadmin/commands.h"

#include "dbadmin/password_store.h"

namespace varnoke::dbadmin {

using namespace base;
constexpr auto T = Route::Task;

Feature feature() {
  return {{
              command("clear_mysql_password_config", T, clear_mysql_password_config, ctx,
                      text("version")),
          },
          nullptr};
}

}  // namespace varnoke::dbadmin

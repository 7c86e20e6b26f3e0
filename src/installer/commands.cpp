/*
 * Builds the table of the three download commands, which run on the Task route and share one
 * InstallLocks.
 */
#include "installer/commands.h"

#include "installer/downloads.h"

namespace varnoke::installer {

using namespace base;
constexpr auto T = Route::Task;

// The function after the rows adds InstallLocks to the registry, where the rows'
// state<InstallLocks> arguments find it.
Feature feature() {
  return {{
              command("download_postgresql_version", T, download_postgresql_version, ctx,
                      state<InstallLocks>, text("version"), text("url")),
              command("download_php_version", T, download_php_version, ctx, state<InstallLocks>,
                      text("version")),
              command("download_mysql_version", T, download_mysql_version, ctx, state<InstallLocks>,
                      text("version"), text("url")),
          },
          [](StateRegistry& registry, const Context&) { registry.add<InstallLocks>(); }};
}

}  // namespace varnoke::installer

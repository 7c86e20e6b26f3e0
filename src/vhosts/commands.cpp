/*
 * Ties the command names for listing and saving vhosts to the functions that do the work.
 */
#include "vhosts/commands.h"

#include "vhosts/vhosts.h"

namespace varnoke::vhosts {

using namespace base;
constexpr auto S = Route::Sync;

// The argument entries stand in the order of sync_vhosts's parameters after the context: list,
// port, document root.
Feature feature() {
  return {{
              command("get_vhosts", S, get_vhosts, ctx),
              command("sync_vhosts", S, sync_vhosts, ctx, record<std::vector<Vhost>>("vhosts"),
                      u16("port"), text("documentRoot")),
          },
          nullptr};
}

}  // namespace varnoke::vhosts

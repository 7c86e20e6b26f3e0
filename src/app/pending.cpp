#include "app/pending.h"

namespace varnoke::app {

using namespace base;
constexpr auto S = Route::Sync;
constexpr auto T = Route::Task;
constexpr auto todo = not_implemented;

// Commands whose feature is not built yet: the arguments are decoded in
// full, then the call answers "not implemented yet: {name}". A feature that
// builds one moves its row into its own table.
Feature pending_feature() {
  return {
      {
          // Remote servers and terminals.
          command("ssh_connect", S, todo, ctx, text("sessionId"), text("host"), u16("port"),
                  text("username"), text("password")),
          command("ssh_write", S, todo, ctx, text("sessionId"), text("data")),
          command("ssh_resize", S, todo, ctx, text("sessionId"), u32("cols"), u32("rows")),
          command("ssh_disconnect", S, todo, ctx, text("sessionId")),

          command("ssh_connect_by_server_id", S, todo, ctx, text("sessionId"), text("serverId")),

      },
      nullptr};
}

}  // namespace varnoke::app

/*
 * Declares the tunnel commands, binding each handler to its named arguments and the one shared
 * TunnelState type, and registers how that state is built.
 */
#include "tunnels/commands.h"

#include "tunnels/tunnels.h"

namespace varnoke::tunnels {

using namespace base;
constexpr auto S = Route::Sync;

Feature feature() {
  return {{
              command("start_cloudflare_tunnel", S, start_cloudflare_tunnel, ctx,
                      state<TunnelState>, text("localHost"), u16("port")),
              command("stop_cloudflare_tunnel", S, stop_cloudflare_tunnel,
                      optional_text("localHost"), state<TunnelState>),
              command("get_active_tunnels", S, get_active_tunnels, state<TunnelState>),
          },
          [](StateRegistry& registry, const Context& app) {
            // Captures the two directories rather than `app`, so the factory does not rely on that
            // reference after this call.
            registry.add<TunnelState>([install = app.install_dir(), data = app.app_data_dir()] {
              return std::make_shared<TunnelState>(install, data);
            });
          }};
}

}  // namespace varnoke::tunnels

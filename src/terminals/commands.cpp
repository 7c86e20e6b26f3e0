#include "terminals/commands.h"

#include "terminals/local_terminal.h"

namespace varnoke::terminals {

using namespace base;
constexpr auto S = Route::Sync;

Feature feature() {
  return {{
              command("local_terminal_spawn", S, local_terminal_spawn, ctx,
                      state<LocalSessionStore>, text("sessionId"), text("initialPath")),
              command("local_terminal_write", S, local_terminal_write, state<LocalSessionStore>,
                      text("sessionId"), text("data")),
              command("local_terminal_resize", S, local_terminal_resize, state<LocalSessionStore>,
                      text("sessionId"), u16("cols"), u16("rows")),
              command("local_terminal_disconnect", S, local_terminal_disconnect,
                      state<LocalSessionStore>, text("sessionId")),
          },
          [](StateRegistry& registry, const Context&) { registry.add<LocalSessionStore>(); }};
}

}  // namespace varnoke::terminals

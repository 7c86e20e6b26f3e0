/*
 * Declares the terminal commands a page can call and ties the two session stores to the lifetimes
 * of the application and its windows. Each row pairs a command name with its function and the
 * sources of that function's arguments, in parameter order, so a changed signature needs its row
 * changed too.
 */
#include "terminals/commands.h"

#include "terminals/local_terminal.h"
#include "terminals/ssh_terminal.h"

namespace varnoke::terminals {

using namespace base;
// A window's synchronous calls run one at a time in the order sent, so typed input keeps its order
// and a write cannot overtake the spawn before it.
constexpr auto S = Route::Sync;

Feature feature() {
  return {
      {
          command("local_terminal_spawn", S, local_terminal_spawn, ctx, calling_window,
                  state<LocalSessionStore>, text("sessionId"), text("initialPath")),
          command("local_terminal_write", S, local_terminal_write, state<LocalSessionStore>,
                  text("sessionId"), text("data")),
          command("local_terminal_resize", S, local_terminal_resize, state<LocalSessionStore>,
                  text("sessionId"), u16("cols"), u16("rows")),
          command("local_terminal_disconnect", S, local_terminal_disconnect,
                  state<LocalSessionStore>, text("sessionId")),
          command("ssh_connect", S, ssh_connect, ctx, calling_window, state<SshSessionStore>,
                  text("sessionId"), text("host"), u16("port"), text("username"), text("password")),
          command("ssh_write", S, ssh_write, state<SshSessionStore>, text("sessionId"),
                  text("data")),
          command("ssh_resize", S, ssh_resize, state<SshSessionStore>, text("sessionId"),
                  u32("cols"), u32("rows")),
          command("ssh_disconnect", S, ssh_disconnect, state<SshSessionStore>, text("sessionId")),
          command("ssh_connect_by_server_id", S, ssh_connect_by_server_id, ctx, calling_window,
                  state<SshSessionStore>, text("sessionId"), text("serverId")),
      },
      [](StateRegistry& registry, const Context&) {
        registry.add<LocalSessionStore>();
        registry.add<SshSessionStore>();
      },
      // Whatever the page did or could do before its window went.
      [](Context& app, const Caller& caller) {
        // Sessions are matched by window number, not id. One still being opened is refused by the
        // store's open(), because the window already counts as gone.
        app.state<LocalSessionStore>().close_window(caller.number);
        app.state<SshSessionStore>().close_window(caller.number);
      }};
}

}  // namespace varnoke::terminals

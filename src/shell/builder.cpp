/*
 * Collects plugins, the setup hook and the command handler, then starts GTK, builds the shell from
 * them and runs it until it gives an exit code.
 */
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/paths.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {

Builder& Builder::plugin(Plugin plugin) {
  // Adding the same plugin twice keeps one entry, in its first position.
  if (std::find(plugins_.begin(), plugins_.end(), plugin) == plugins_.end())
    plugins_.push_back(plugin);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Result<int> Builder::run(app::App& app, manifest::AppContext context, const RunOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    auto display = platform::env("DISPLAY");
    return make_error("failed to open display" + (display && !display->empty()
                                                      ? " " + *display
                                                      : std::string(" (DISPLAY is not set)")));
  }
  Shell shell(app, std::move(context), options, handler_, plugins_);
  MainThread main = shell.main_thread();
  // Posting makes quit run on the main thread, whichever thread asked. The handler refers to the
  // local shell, so it has to be replaced before this function returns.
  app.set_exit_handler(
      [&shell, main](int code) { main.post([&shell, code] { shell.quit(code); }); });
  int code = shell.run(setup_);
  // A command left running at exit may still ask to end: nothing more to do.
  app.set_exit_handler([](int) {});
  return code;
}

}  // namespace varnoke::shell

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/paths.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {

Builder& Builder::plugin(std::string name) {
  plugins_.push_back(std::move(name));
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

Builder& Builder::manage(std::string store_name) {
  stores_.push_back(std::move(store_name));
  return *this;
}

Result<int> Builder::run(app::App& app, manifest::AppContext context, const RunOptions& options) {
  for (const auto& p : plugins_) {
    if (p != "process" && p != "updater" && p != "dialog") return make_error("unknown plugin " + p);
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    auto display = platform::env("DISPLAY");
    return make_error("failed to open display" + (display && !display->empty()
                                                      ? " " + *display
                                                      : std::string(" (DISPLAY is not set)")));
  }
  Shell shell(app, std::move(context), options, handler_);
  app.set_exit_handler([&shell](int code) { post_to_main([&shell, code] { shell.quit(code); }); });
  int code = shell.run(setup_);
  app.set_exit_handler(nullptr);
  return code;
}

}  // namespace varnoke::shell

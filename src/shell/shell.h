#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/command.h"
#include "base/json.h"
#include "manifest/config.h"

namespace varnoke::shell {

// The handler of the application's own commands: answers false for a name it
// does not know (the shell then rejects with "Command {} not found").
using CommandHandler = std::function<bool(app::App&, const std::string& name, Json args,
                                          std::shared_ptr<base::Responder>)>;
using SetupHook = std::function<void(app::App&)>;

struct RunOptions {
  // Lets WebKitWebDriver drive the windows (end-to-end tests only).
  bool automation = false;
  // The command line the program was started with (restart uses it).
  std::vector<std::string> argv;
};

// The web-view shell: windows on GTK 3 + WebKitGTK serving the packed UI
// from varnoke://localhost/, the page bridge, events, dialogs and the shell's
// own operations under the window permission table.
class Builder {
 public:
  Builder() = default;

  // Plugins in registration order ("process", "updater", "dialog").
  Builder& plugin(std::string name);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  // Records a shared store; the stores themselves live in app::App.
  Builder& manage(std::string store_name);

  const std::vector<std::string>& plugins() const { return plugins_; }
  const std::vector<std::string>& stores() const { return stores_; }

  // Builds the application and runs its event loop. Answers the exit code
  // when the loop ends, or an error text when the shell cannot be built (no
  // display, a plugin that does not initialise).
  Result<int> run(app::App& app, manifest::AppContext context, const RunOptions& options);

 private:
  std::vector<std::string> plugins_;
  std::vector<std::string> stores_;
  SetupHook setup_;
  CommandHandler handler_;
};

}  // namespace varnoke::shell

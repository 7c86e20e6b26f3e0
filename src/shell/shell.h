#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/command.h"
#include "base/json.h"
#include "base/tasks.h"
#include "manifest/config.h"

namespace varnoke::shell {

// The handler of the application's own commands, called on the main thread:
// answers false for a name it does not know (the shell then rejects with
// "Command {} not found"). It hands synchronous commands to `serial`, the
// command worker of the window that called, and never waits for one on the
// main thread; `caller` names that window.
using CommandHandler = std::function<bool(app::App&, const std::string& name, Json args,
                                          std::shared_ptr<base::Responder>,
                                          base::SerialWorker* serial, const base::Caller& caller)>;
using SetupHook = std::function<void(app::App&)>;

// The shell's plugins, each a facility of operations the page may call.
enum class Plugin {
  Process,  // "plugin:process|…": restart
  Updater,  // "plugin:updater|…": check, download, install
  Dialog,   // "plugin:dialog|…": message boxes and file choosers; also shows
            // the page's alert, confirm and prompt as native dialogs
};

struct RunOptions {
  // Lets WebKitWebDriver drive the windows (end-to-end tests only).
  bool automation = false;
  // The command line the program was started with (restart uses it).
  std::vector<std::string> argv;
};

// The web-view shell: windows on GTK 3 + WebKitGTK serving the packed UI
// from varnoke://localhost/, the page bridge, events, and the shell's own
// operations under the window permission table. Feature state is not the
// shell's: the features register it with the application.
class Builder {
 public:
  Builder() = default;

  // Adds a plugin; without it its operations answer "not implemented yet".
  Builder& plugin(Plugin plugin);
  // Runs once the windows exist, before any page call is served.
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);

  // Builds the application and runs its event loop. Answers the exit code
  // when the loop ends, or an error text when the shell cannot be built (no
  // display).
  Result<int> run(app::App& app, manifest::AppContext context, const RunOptions& options);

 private:
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  CommandHandler handler_;
};

}  // namespace varnoke::shell

#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/command.h"
#include "manifest/config.h"
#include "shell/main_loop.h"
#include "shell/operations.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace varnoke::shell {

// The running shell: its windows, the calls of their pages, the events to
// them, and the main loop they all run on.
//
// Threading: everything here is for the main thread (GTK and WebKit are
// used only there), except main_thread(), which hands work to it from any
// thread. A page's call arrives on the main thread: the shell's own
// operations ("plugin:…") run there at once, task commands start their own
// thread, and synchronous commands queue on the command worker of the
// window that called (Window::commands), whose answers and events hop back
// to the main thread in the order they were made. The windows' workers run
// at once beside each other and beside the tasks. A command never touches a
// window: what must happen there (the program's end, an event) it posts
// through the application (App::exit, App::emit).
class Shell {
 public:
  Shell(app::App& app, manifest::AppContext context, const RunOptions& options,
        CommandHandler handler, const std::vector<Plugin>& plugins);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the context, the configured windows, runs `setup`, loads the
  // pages and serves until the last window closes or exit is asked.
  int run(const SetupHook& setup);

  app::App& app() { return app_; }
  const manifest::AppContext& context() const { return context_; }
  const RunOptions& options() const { return options_; }
  MainThread main_thread() const { return loop_.thread(); }

  // Window management (main thread).
  Result<Window*> create_window(const manifest::WindowSettings& settings);
  Window* find_window(const std::string& label);
  std::vector<Window*> windows();
  void close_window(Window& window);
  // Called when a window's GTK window is gone.
  void window_destroyed(Window* window);

  // Events (main thread): to every live window, or to one.
  void deliver_event(const std::string& event, const Json& payload);
  void deliver_event_to(Window& window, const std::string& event, const Json& payload);

  // Ends the event loop with `code`.
  void quit(int code);
  void restart();

  // One call from a page (main thread). Always answered; nothing a page
  // sends ends the program.
  void handle_call(Window& window, const std::string& name, Json args,
                   std::shared_ptr<base::Responder> responder);

 private:
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  void create_web_context();
  void finish_commands();
  void start_again() const;

  app::App& app_;
  manifest::AppContext context_;
  RunOptions options_;
  CommandHandler handler_;
  bool native_script_dialogs_;
  OperationTable operations_;
  MainLoop loop_;
  // The command workers of closed windows whose page's calls still ran or
  // waited when they closed; each is let go once they have finished.
  std::vector<std::unique_ptr<base::SerialWorker>> closed_commands_;
  WebKitWebContext* web_context_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  uint64_t last_window_number_ = 0;
  int exit_code_ = 0;
  bool restart_requested_ = false;
};

}  // namespace varnoke::shell

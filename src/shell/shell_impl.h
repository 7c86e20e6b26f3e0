#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/command.h"
#include "manifest/config.h"
#include "shell/shell.h"

namespace varnoke::shell {

inline constexpr const char* kScheme = "varnoke";
inline constexpr const char* kOrigin = "varnoke://localhost";

// Runs `fn` on the GTK main thread (at once when called there).
void post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread once it has nothing more urgent to do.
void post_when_idle(std::function<void()> fn);

// True for an address under the application's own origin.
bool is_own_uri(const char* uri);

// A window label the shell accepts: letters, digits, "-", "/", ":", "_".
bool valid_label(const std::string& label);

// An address for a new window: app-relative ("index.html?view=…", "/?view=…").
// Answers the full address under our origin, or nothing.
std::optional<std::string> app_relative_uri(const std::string& url);

class Shell;

struct Window {
  Shell* shell = nullptr;
  std::string label;
  GtkWindow* gtk_window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  gulong message_handler = 0;
  bool resizable = true;
  bool maximizable = true;
  std::string pending_uri;
  std::string token;  // proves a message comes from this window's top frame
};

class Shell {
 public:
  Shell(app::App& app, manifest::AppContext context, const RunOptions& options,
        CommandHandler handler);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the context, the configured windows, runs `setup`, loads the
  // pages and serves until the last window closes or exit is asked.
  int run(const SetupHook& setup);

  app::App& app() { return app_; }
  const manifest::AppContext& context() const { return context_; }
  const RunOptions& options() const { return options_; }

  // Window management (main thread).
  Result<Window*> create_window(const manifest::WindowSettings& settings);
  Window* find_window(const std::string& label);
  std::vector<Window*> windows();
  void close_window(Window& window);

  // Events (main thread): to every live window, or to one.
  void deliver_event(const std::string& event, const Json& payload);
  void deliver_event_to(Window& window, const std::string& event, const Json& payload);

  // Ends the event loop with `code`.
  void quit(int code);
  void restart();

  // One call from a page (main thread).
  void handle_call(Window& window, const std::string& name, Json args,
                   std::shared_ptr<base::Responder> responder);

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer window);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer window);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer window);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer window);
  static void on_view_close(WebKitWebView*, gpointer window);
  static gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer window);
  static void on_window_destroy(GtkWidget*, gpointer window);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  void window_destroyed(Window* window);
  std::string bridge_script(const std::string& label, const std::string& token) const;

  app::App& app_;
  manifest::AppContext context_;
  RunOptions options_;
  CommandHandler handler_;
  WebKitWebContext* web_context_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  bool restart_requested_ = false;
};

// The shell's own operations ("plugin:<facility>|<name>"), already permitted.
void run_operation(Shell& shell, Window& caller, const std::string& name, const Json& args,
                   std::shared_ptr<base::Responder> responder);

// The self-update operations ("plugin:updater|<name>"), already permitted.
void run_updater_operation(Shell& shell, Window& caller, const std::string& name,
                           const Json& args, std::shared_ptr<base::Responder> responder);

// Native dialogs answering through the responder when the user has chosen.
void show_message_dialog(Window& parent, const Json& args, bool question, bool ok_cancel,
                         std::shared_ptr<base::Responder> responder);
void show_file_dialog(Window& parent, const Json& args, bool save,
                      std::shared_ptr<base::Responder> responder);
// Page alert/confirm/prompt as native dialogs.
void show_script_dialog(Window& parent, WebKitScriptDialog* dialog);

}  // namespace varnoke::shell

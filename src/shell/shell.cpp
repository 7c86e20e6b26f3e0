#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "app/dispatcher.h"
#include "base/log.h"
#include "manifest/identity.h"
#include "platform/paths.h"
#include "shell/bridge.h"
#include "shell/scheme.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {
namespace {

// How long the synchronous commands still running when the loop has ended
// may take to finish, all windows' together (a server's stop or a start
// waiting for readiness): longer ones (a long transfer) end with the process.
constexpr auto kCommandAtExitLimit = std::chrono::seconds(30);

}  // namespace

Shell::Shell(app::App& app, manifest::AppContext context, const RunOptions& options,
             CommandHandler handler, const std::vector<Plugin>& plugins)
    : app_(app),
      context_(std::move(context)),
      options_(options),
      handler_(std::move(handler)),
      native_script_dialogs_(std::find(plugins.begin(), plugins.end(), Plugin::Dialog) !=
                             plugins.end()),
      operations_(plugins) {}

Shell::~Shell() {
  app_.set_event_sink(nullptr);
  for (auto& [label, w] : windows_) remove_bridge(*w);
  windows_.clear();
  if (icon_ != nullptr) g_object_unref(icon_);
  if (web_context_ != nullptr) g_object_unref(web_context_);
}

void Shell::create_web_context() {
  // Page storage lives in the data folder, shared by every window.
  // (start-up has made sure the data folder resolves)
  auto resolved = app_.ensure_data_dir();
  std::filesystem::path data = resolved ? *resolved : std::filesystem::path();
  std::string web_data = (data / "webview").string();
  std::string web_cache = (data / "webview-cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(web_context_, context_.assets);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&Shell::on_automation_started),
                     this);
  }
}

int Shell::run(const SetupHook& setup) {
  create_web_context();

  if (context_.window_icon) {
    const auto& icon = *context_.window_icon;
    // Refers to the constant pixels; nothing is copied or freed.
    icon_ = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                     static_cast<int>(icon.width), static_cast<int>(icon.height),
                                     static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_default_icon(icon_);
  }

  MainThread main = main_thread();
  app_.set_event_sink([this, main](const std::string& event, const Json& payload) {
    main.post([this, event, payload] { deliver_event(event, payload); });
  });

  for (const auto& settings : context_.manifest.windows) {
    if (!settings.create_at_startup) continue;
    auto created = create_window(settings);
    if (!created) {
      // The shell was built; its window was not: the setup hook never runs.
      std::fprintf(stderr, "cannot create the window %s: %s\n", settings.label.c_str(),
                   created.error().c_str());
      return 101;
    }
  }

  // The setup hook runs once the windows exist and before any page can call.
  if (setup) setup(app_);

  for (Window* w : windows()) load_page(*w);

  if (!windows_.empty()) loop_.run();
  finish_commands();

  if (restart_requested_) start_again();
  return exit_code_;
}

// The calls the pages sent still run, in each window's order (the closed
// windows' included), within one bounded time for all of them together, so
// a save is kept and a server's stop is complete before the process ends;
// what has not started when the time runs out is dropped. Meanwhile no
// window is left on screen unanswered.
void Shell::finish_commands() {
  app_.begin_ending();
  std::vector<base::SerialWorker*> workers;
  for (Window* w : windows()) workers.push_back(w->commands.get());
  for (auto& worker : closed_commands_) workers.push_back(worker.get());
  bool running = false;
  for (base::SerialWorker* worker : workers) {
    worker->close();
    if (worker->pending() > 0) running = true;
  }
  if (running) {
    for (Window* w : windows()) gtk_widget_hide(GTK_WIDGET(w->gtk_window));
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    log::line("DEBUG: waiting for the running commands");
  }
  const auto deadline = std::chrono::steady_clock::now() + kCommandAtExitLimit;
  for (base::SerialWorker* worker : workers) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!worker->finish(std::max(left, std::chrono::milliseconds(0))))
      log::line("DEBUG: a command still ran at exit");
  }
}

// The new copy starts as a user would start it: no automation.
void Shell::start_again() const {
  std::vector<std::string> argv;
  for (const auto& a : options_.argv)
    if (a != "--automation") argv.push_back(a);
  if (auto exe = platform::executable_path(); exe && !argv.empty()) argv[0] = exe->string();
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, raw.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &error)) {
    log::line(std::string("DEBUG: restart failed: ") + (error ? error->message : "?"));
    g_clear_error(&error);
  }
}

void Shell::quit(int code) {
  exit_code_ = code;
  loop_.quit();
}

void Shell::restart() {
  restart_requested_ = true;
  quit(0);
}

Result<Window*> Shell::create_window(const manifest::WindowSettings& s) {
  if (!valid_label(s.label)) return make_error("invalid window label: " + s.label);
  if (windows_.count(s.label) != 0)
    return make_error("a window with label " + s.label + " already exists");
  auto uri = app_relative_uri(s.url);
  if (!uri) return make_error("a window address must be app-relative: " + s.url);

  ViewOptions view{web_context_, app_.update_url(), app_.ip_echo_url(), options_.automation,
                   native_script_dialogs_};
  auto w = build_window(*this, s, *uri, view);
  w->number = ++last_window_number_;
  Window* raw = w.get();
  windows_.emplace(s.label, std::move(w));
  log::line("DEBUG: window " + s.label + " created");
  return raw;
}

Window* Shell::find_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<Window*> Shell::windows() {
  std::vector<Window*> out;
  for (auto& [label, w] : windows_) out.push_back(w.get());
  return out;
}

void Shell::close_window(Window& window) {
  gtk_widget_destroy(GTK_WIDGET(window.gtk_window));
}

void Shell::window_destroyed(Window* window) {
  auto it = windows_.find(window->label);
  if (it == windows_.end() || it->second.get() != window) return;
  remove_bridge(*window);
  std::string label = window->label;
  // What the page sent before the close still runs, in its order, the
  // answers going nowhere (a save, the end of its terminal session); its
  // worker takes no more and is let go after them.
  std::erase_if(closed_commands_, [](const auto& worker) { return worker->pending() == 0; });
  window->commands->close();
  if (window->commands->pending() > 0) closed_commands_.push_back(std::move(window->commands));
  // The sessions the window opened end now, and one its calls open later
  // ends at once.
  app_.window_closed(base::Caller{label, window->number});
  windows_.erase(it);
  log::line("DEBUG: window " + label + " closed");
  if (windows_.empty()) quit(exit_code_);
}

void Shell::deliver_event_to(Window& window, const std::string& event, const Json& payload) {
  dispatch_event(window, event, payload);
}

void Shell::deliver_event(const std::string& event, const Json& payload) {
  for (Window* w : windows()) deliver_event_to(*w, event, payload);
}

void Shell::handle_call(Window& window, const std::string& name, Json args,
                        std::shared_ptr<base::Responder> responder) {
  try {
    if (name.starts_with("plugin:")) {
      if (!manifest::permitted(context_.permissions, name, window.label, window.label, true)) {
        responder->reject(manifest::not_allowed_text(name, window.label));
        return;
      }
      operations_.run(*this, window, name, args, responder);
      return;
    }
    if (!handler_ || !handler_(app_, name, std::move(args), responder, window.commands.get(),
                               base::Caller{window.label, window.number}))
      responder->reject(app::command_not_found(name));
  } catch (const std::exception& e) {
    // Nothing a page sends may end the program: what the decoding above
    // missed is still an error answer.
    log::line(std::string("DEBUG: call ") + name + " failed: " + e.what());
    responder->reject(e.what());
  }
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, manifest::kProductName);
  auto* shell = static_cast<Shell*>(self);
  const auto& v = shell->context_.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(v.major),
                                      static_cast<guint64>(v.minor), static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Shell::on_automation_create_view), self);
}

WebKitWebView* Shell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  Window* w = shell->find_window("main");
  if (w == nullptr && !shell->windows_.empty()) w = shell->windows_.begin()->second.get();
  return w ? w->view : nullptr;
}

}  // namespace varnoke::shell

#include "shell/shell_impl.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

#include "app/data_dir.h"
#include "app/dispatcher.h"
#include "base/log.h"
#include "manifest/asset_store.h"
#include "manifest/identity.h"
#include "platform/paths.h"
#include "shell/bridge_script.h"

namespace varnoke::shell {
namespace {

constexpr const char* kHandlerName = "varnoke";

std::string js_literal(const Json& value) {
  // ASCII-only JSON is also a safe JavaScript literal (U+2028/U+2029 escaped).
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string random_token() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    for (auto& b : raw) b = static_cast<unsigned char>(g_random_int_range(0, 256));
  }
  std::string out;
  char buf[3];
  for (unsigned char b : raw) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

// Holds the page's pending reply until the answer is ready; the answer may be
// produced on any thread but is always returned on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (reply_ == nullptr) return;
    // Never answered: release on the main thread with an error answer.
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* js = js_;
    post_to_main([reply, js] {
      webkit_script_message_reply_return_error_message(reply, "no answer");
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

  // Main thread only.
  void send(const std::string& envelope) {
    if (reply_ == nullptr) return;
    JSCValue* value = jsc_value_new_string(js_, envelope.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    g_object_unref(js_);
    reply_ = nullptr;
    js_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

std::atomic<bool> g_first_answer_logged{false};

std::string envelope(const base::Answer& answer) {
  Json env = Json::object();
  env["ok"] = answer.ok;
  env[answer.ok ? "value" : "error"] = answer.value;
  return dump_compact(env);
}

}  // namespace

void post_to_main(std::function<void()> fn) {
  auto box = std::make_unique<std::function<void()>>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      box.release(), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void post_when_idle(std::function<void()> fn) {
  auto box = std::make_unique<std::function<void()>>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      box.release(), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

bool is_own_uri(const char* uri) {
  if (uri == nullptr) return false;
  std::string_view u(uri);
  std::string_view origin(kOrigin);
  return u == origin || (u.starts_with(origin) && u.size() > origin.size() &&
                         (u[origin.size()] == '/' || u[origin.size()] == '?'));
}

bool valid_label(const std::string& label) {
  if (label.empty() || label.size() > 200) return false;
  for (unsigned char c : label) {
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

std::optional<std::string> app_relative_uri(const std::string& url) {
  if (url.empty()) return std::string(kOrigin) + "/";
  // No scheme, no authority, no backslash tricks: only a path (with query)
  // under our origin.
  if (url.find("://") != std::string::npos || url.starts_with("//") ||
      url.find('\\') != std::string::npos)
    return std::nullopt;
  size_t colon = url.find(':');
  size_t stop = url.find_first_of("/?#");
  if (colon != std::string::npos && (stop == std::string::npos || colon < stop))
    return std::nullopt;
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  return std::string(kOrigin) + (url.front() == '/' ? "" : "/") + url;
}

Shell::Shell(app::App& app, manifest::AppContext context, const RunOptions& options,
             CommandHandler handler)
    : app_(app), context_(std::move(context)), options_(options), handler_(std::move(handler)) {}

Shell::~Shell() {
  app_.set_event_sink(nullptr);
  for (auto& [label, w] : windows_) {
    if (w->message_handler != 0) g_signal_handler_disconnect(w->content, w->message_handler);
    g_object_unref(w->content);
  }
  windows_.clear();
  if (icon_ != nullptr) g_object_unref(icon_);
  if (web_context_ != nullptr) g_object_unref(web_context_);
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

int Shell::run(const SetupHook& setup) {
  loop_ = g_main_loop_new(nullptr, FALSE);

  // Page storage lives in the data folder, shared by every window.
  // (start-up has made sure the data folder resolves)
  auto resolved = app_.data_dir();
  std::filesystem::path data = resolved ? *resolved : std::filesystem::path();
  std::string web_data = (data / "webview").string();
  std::string web_cache = (data / "webview-cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(web_context_, kScheme, &Shell::on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&Shell::on_automation_started),
                     this);
  }

  if (context_.window_icon) {
    const auto& icon = *context_.window_icon;
    // Refers to the constant pixels; nothing is copied or freed.
    icon_ = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                     static_cast<int>(icon.width), static_cast<int>(icon.height),
                                     static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_default_icon(icon_);
  }

  app_.set_event_sink([this](const std::string& event, const Json& payload) {
    post_to_main([this, event, payload] { deliver_event(event, payload); });
  });

  for (const auto& settings : context_.manifest.windows) {
    if (!settings.create_at_startup) continue;
    auto created = create_window(settings);
    if (!created) {
      std::fprintf(stderr, "Lỗi khi chạy ứng dụng: %s\n", created.error().c_str());
      return 101;
    }
  }

  // The setup hook runs once the windows exist and before any page can call.
  if (setup) setup(app_);

  for (Window* w : windows()) {
    if (!w->pending_uri.empty()) {
      webkit_web_view_load_uri(w->view, w->pending_uri.c_str());
      w->pending_uri.clear();
    }
  }

  if (!windows_.empty()) g_main_loop_run(loop_);

  if (restart_requested_) {
    // The new copy starts as a user would start it: no automation.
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
  return exit_code_;
}

void Shell::quit(int code) {
  exit_code_ = code;
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

void Shell::restart() {
  restart_requested_ = true;
  quit(0);
}

std::string Shell::bridge_script(const std::string& label, const std::string& token) const {
  Json config = Json::object();
  config["label"] = label;
  config["updateUrl"] = app_.update_url();
  config["token"] = token;
  config["handler"] = kHandlerName;
  return "(function(config){" + std::string(kBridgeScript) + "})(" + js_literal(config) + ");";
}

Result<Window*> Shell::create_window(const manifest::WindowSettings& s) {
  if (!valid_label(s.label)) return make_error("invalid window label: " + s.label);
  if (windows_.count(s.label) != 0)
    return make_error("a window with label " + s.label + " already exists");
  auto uri = app_relative_uri(s.url);
  if (!uri) return make_error("a window address must be app-relative: " + s.url);

  auto w = std::make_unique<Window>();
  Window* raw = w.get();
  w->shell = this;
  w->label = s.label;
  w->resizable = s.resizable;
  w->maximizable = s.maximizable && s.resizable;
  w->content = webkit_user_content_manager_new();

  w->token = random_token();
  std::string script = bridge_script(s.label, w->token);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, user_script);
  webkit_user_script_unref(user_script);
  std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  w->message_handler =
      g_signal_connect(w->content, signal.c_str(), G_CALLBACK(&Shell::on_message), raw);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kHandlerName,
                                                                         nullptr);

  w->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", w->content,
      "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), raw);
  g_signal_connect(w->view, "create", G_CALLBACK(&Shell::on_create), raw);
  g_signal_connect(w->view, "script-dialog", G_CALLBACK(&Shell::on_script_dialog), raw);
  g_signal_connect(w->view, "close", G_CALLBACK(&Shell::on_view_close), raw);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->gtk_window = GTK_WINDOW(window);
  gtk_window_set_title(w->gtk_window, s.title.c_str());
  int width = static_cast<int>(s.width), height = static_cast<int>(s.height);
  gtk_window_set_default_size(w->gtk_window, width, height);
  gtk_window_set_decorated(w->gtk_window, s.decorations ? TRUE : FALSE);
  if (!s.resizable) {
    gtk_widget_set_size_request(window, width, height);
    gtk_window_set_resizable(w->gtk_window, FALSE);
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(
        w->gtk_window, nullptr, &hints,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  } else if (s.min_width || s.min_height || s.max_width || s.max_height) {
    GdkGeometry hints{};
    int flags = 0;
    if (s.min_width || s.min_height) {
      hints.min_width = static_cast<int>(s.min_width.value_or(0));
      hints.min_height = static_cast<int>(s.min_height.value_or(0));
      flags |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
      hints.max_width = static_cast<int>(s.max_width.value_or(G_MAXINT));
      hints.max_height = static_cast<int>(s.max_height.value_or(G_MAXINT));
      flags |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w->gtk_window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(flags));
  }
  if (s.center) gtk_window_set_position(w->gtk_window, GTK_WIN_POS_CENTER);
  if (s.always_on_top) gtk_window_set_keep_above(w->gtk_window, TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
  g_signal_connect(window, "delete-event", G_CALLBACK(&Shell::on_window_delete), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(&Shell::on_window_destroy), raw);
  if (s.visible) gtk_widget_show_all(window);
  if (s.maximized && w->maximizable) gtk_window_maximize(w->gtk_window);

  w->pending_uri = *uri;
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
  if (window->message_handler != 0)
    g_signal_handler_disconnect(window->content, window->message_handler);
  webkit_user_content_manager_unregister_script_message_handler(window->content, kHandlerName);
  g_object_unref(window->content);
  std::string label = window->label;
  windows_.erase(it);
  log::line("DEBUG: window " + label + " closed");
  if (windows_.empty()) quit(exit_code_);
}

void Shell::deliver_event_to(Window& window, const std::string& event, const Json& payload) {
  std::string script = "window.__VARNOKE__&&window.__VARNOKE__.dispatch(" + js_literal(event) +
                       "," + js_literal(payload) + ");";
  webkit_web_view_evaluate_javascript(window.view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void Shell::deliver_event(const std::string& event, const Json& payload) {
  for (Window* w : windows()) deliver_event_to(*w, event, payload);
}

void Shell::handle_call(Window& window, const std::string& name, Json args,
                        std::shared_ptr<base::Responder> responder) {
  if (name.starts_with("plugin:")) {
    if (!manifest::permitted(context_.permissions, name, window.label, window.label, true)) {
      responder->reject(manifest::not_allowed_text(name, window.label));
      return;
    }
    run_operation(*this, window, name, args, std::move(responder));
    return;
  }
  if (!handler_ || !handler_(app_, name, std::move(args), responder))
    responder->reject(app::command_not_found(name));
}

void Shell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<manifest::AssetResponse> response;
  if (is_own_uri(uri)) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    response = manifest::resolve_asset_request(shell->context_.assets, path ? path : "");
  }
  if (!response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto body = std::make_unique<std::vector<uint8_t>>(std::move(response->body));
  gsize size = body->size();
  const void* data = body->data();
  GBytes* bytes = g_bytes_new_with_free_func(
      data, size, [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, body.release());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(reply, response->content_type.c_str());
  webkit_uri_scheme_response_set_status(reply, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean Shell::on_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<Window*>(data);
  Shell* shell = window->shell;
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto responder = std::make_shared<base::Responder>([pending](const base::Answer& answer) {
    std::string text = envelope(answer);
    post_to_main([pending, text] {
      pending->send(text);
      if (!g_first_answer_logged.exchange(true)) log::line("DEBUG: first command answered");
    });
  });

  // Only the application's own page, in the top frame that holds the
  // window's token, may call.
  Json message;
  bool own = is_own_uri(webkit_web_view_get_uri(window->view));
  if (own && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    auto parsed = parse_json(text);
    g_free(text);
    if (!parsed) {
      responder->reject("not a JSON call: " + parsed.error());
      return TRUE;
    }
    message = std::move(parsed).value();
  }
  if (!own || !message.is_object() || !message.contains("token") || !message["token"].is_string() ||
      !message.contains("cmd") || !message["cmd"].is_string()) {
    responder->reject("messages from this page are refused");
    return TRUE;
  }
  const std::string& expected = window->token;
  if (message["token"].get<std::string>() != expected) {
    responder->reject("messages from this page are refused");
    return TRUE;
  }
  std::string name = message["cmd"].get<std::string>();
  Json args = message.contains("args") ? message["args"] : Json::object();
  if (args.is_null()) args = Json::object();
  shell->handle_call(*window, name, std::move(args), responder);
  return TRUE;
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_own_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        log::line("DEBUG: navigation away from the application refused");
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      log::line("DEBUG: window.open refused");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* Shell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean Shell::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  show_script_dialog(*static_cast<Window*>(data), dialog);
  return TRUE;
}

void Shell::on_view_close(WebKitWebView*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  gtk_widget_destroy(GTK_WIDGET(window->gtk_window));
}

// A close from the window frame or the window manager lets the page run its
// unload handlers first (a terminal ends its session there); the view's
// "close" signal then destroys the window. A page that no longer answers is
// not waited for.
gboolean Shell::on_window_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (!webkit_web_view_get_is_web_process_responsive(window->view)) return FALSE;
  webkit_web_view_try_close(window->view);
  return TRUE;
}

void Shell::on_window_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->shell->window_destroyed(window);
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

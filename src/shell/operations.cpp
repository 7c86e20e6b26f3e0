// The shell's own operations, as the page calls them ("plugin:<facility>|<name>").
// The permission table has been consulted before any of these runs.
#include <glib.h>

#include <filesystem>
#include <functional>
#include <map>

#include "base/log.h"
#include "manifest/identity.h"
#include "platform/paths.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {
namespace {

namespace fs = std::filesystem;
using Op = std::function<void(Shell&, Window&, const Json&, std::shared_ptr<base::Responder>)>;

std::string text_arg(const Json& args, const char* key, const std::string& fallback = {}) {
  if (args.is_object() && args.contains(key) && args[key].is_string())
    return args[key].get<std::string>();
  return fallback;
}

std::optional<std::string> required_text(const Json& args, const char* key) {
  if (args.is_object() && args.contains(key) && args[key].is_string())
    return args[key].get<std::string>();
  return std::nullopt;
}

bool flag_arg(const Json& args, const char* key, bool fallback) {
  if (args.is_object() && args.contains(key) && args[key].is_boolean())
    return args[key].get<bool>();
  return fallback;
}

std::optional<double> number_arg(const Json& args, const char* key) {
  if (args.is_object() && args.contains(key) && args[key].is_number())
    return args[key].get<double>();
  return std::nullopt;
}

// The window an operation acts on: the one named by `label`, else the caller.
Window* target_window(Shell& shell, Window& caller, const Json& args) {
  std::string label = text_arg(args, "label");
  if (label.empty()) return &caller;
  return shell.find_window(label);
}

Json size_json(int w, int h) {
  return Json{{"width", w}, {"height", h}};
}
Json position_json(int x, int y) {
  return Json{{"x", x}, {"y", y}};
}

int scale_of(Window& w) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window));
}

Json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  Json m = Json::object();
  m["name"] = model ? Json(model) : Json(nullptr);
  m["size"] = size_json(geometry.width * scale, geometry.height * scale);
  m["position"] = position_json(geometry.x * scale, geometry.y * scale);
  m["scaleFactor"] = scale;
  return m;
}

// Window queries answer in physical pixels, like the page expects.
void window_query(Shell& shell, Window& caller, const Json& args,
                  const std::shared_ptr<base::Responder>& r,
                  const std::function<Json(Window&)>& query) {
  Window* w = target_window(shell, caller, args);
  if (w == nullptr) {
    r->reject("window not found: " + text_arg(args, "label"));
    return;
  }
  r->resolve(query(*w));
}

std::optional<fs::path> base_directory(app::App& app, const std::string& name) {
  auto user_dir = [](GUserDirectory d) -> std::optional<fs::path> {
    const char* p = g_get_user_special_dir(d);
    if (p == nullptr) return std::nullopt;
    return fs::path(p);
  };
  auto data_home = platform::user_data_home();
  if (name == "appData" || name == "appLocalData" || name == "appConfig") return app.app_data_dir();
  if (name == "appCache") return fs::path(g_get_user_cache_dir()) / manifest::kIdentifier;
  if (name == "appLog") {
    auto d = app.app_data_dir();
    if (!d) return std::nullopt;
    return *d / "logs";
  }
  if (name == "home") return platform::home_dir();
  if (name == "data" || name == "localData") return data_home;
  if (name == "config") return fs::path(g_get_user_config_dir());
  if (name == "cache") return fs::path(g_get_user_cache_dir());
  if (name == "temp") return fs::path(g_get_tmp_dir());
  if (name == "runtime") return fs::path(g_get_user_runtime_dir());
  if (name == "resource" || name == "executable") return app.install_dir();
  if (name == "desktop") return user_dir(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return user_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return user_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return user_dir(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return user_dir(G_USER_DIRECTORY_PICTURES);
  if (name == "video") return user_dir(G_USER_DIRECTORY_VIDEOS);
  if (name == "public") return user_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return user_dir(G_USER_DIRECTORY_TEMPLATES);
  if (name == "font") {
    if (!data_home) return std::nullopt;
    return *data_home / "fonts";
  }
  return std::nullopt;
}

std::vector<std::string> text_list(const Json& args, const char* key) {
  std::vector<std::string> out;
  if (args.is_object() && args.contains(key) && args[key].is_array())
    for (const auto& item : args[key])
      if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

std::string normalize(const std::string& p) {
  if (p.empty()) return ".";
  std::string out = fs::path(p).lexically_normal().string();
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

void create_webview_window(Shell& shell, Window& caller, const Json& options,
                           const std::shared_ptr<base::Responder>& r) {
  manifest::WindowSettings s;
  s.label = text_arg(options, "label");
  // "main" is the window the program created itself, the only one that may
  // update the program: no page may make another.
  if (s.label == "main") return r->reject("the label main is reserved for the program's own main window");
  s.url = text_arg(options, "url", "index.html");
  s.title = text_arg(options, "title", manifest::kWindowTitle);
  s.width = number_arg(options, "width").value_or(800);
  s.height = number_arg(options, "height").value_or(600);
  s.center = flag_arg(options, "center", false);
  s.decorations = flag_arg(options, "decorations", true);
  s.resizable = flag_arg(options, "resizable", true);
  s.transparent = flag_arg(options, "transparent", false);
  s.always_on_top = flag_arg(options, "alwaysOnTop", false);
  s.min_width = number_arg(options, "minWidth");
  s.min_height = number_arg(options, "minHeight");
  s.max_width = number_arg(options, "maxWidth");
  s.max_height = number_arg(options, "maxHeight");
  r->resolve(nullptr);
  // The answer goes first; the outcome follows as an event to the caller.
  std::string caller_label = caller.label;
  post_to_main([&shell, s, caller_label] {
    auto created = shell.create_window(s);
    Window* back = shell.find_window(caller_label);
    if (!created) {
      log::line("DEBUG: window " + s.label + " not created: " + created.error());
      if (back)
        shell.deliver_event_to(*back, "varnoke://window-error",
                               Json{{"label", s.label}, {"error", created.error()}});
      return;
    }
    Window* w = *created;
    webkit_web_view_load_uri(w->view, w->pending_uri.c_str());
    w->pending_uri.clear();
    if (back) shell.deliver_event_to(*back, "varnoke://window-created", Json{{"label", s.label}});
  });
}

const std::map<std::string, Op, std::less<>>& operations() {
  using R = std::shared_ptr<base::Responder>;
  static const std::map<std::string, Op, std::less<>> kOps = {
      // Application information.
      {"plugin:app|name", [](Shell& s, Window&, const Json&, R r) { r->resolve(s.context().package.name); }},
      {"plugin:app|version", [](Shell& s, Window&, const Json&, R r) { r->resolve(s.context().manifest.version); }},
      {"plugin:app|identifier", [](Shell& s, Window&, const Json&, R r) { r->resolve(s.context().manifest.identifier); }},
      {"plugin:app|webview_version",
       [](Shell&, Window&, const Json&, R r) {
         r->resolve(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                    "." + std::to_string(webkit_get_micro_version()));
       }},
      {"plugin:app|bundle_type", [](Shell&, Window&, const Json&, R r) { r->resolve(nullptr); }},
      {"plugin:app|register_listener", [](Shell&, Window&, const Json&, R r) { r->resolve(nullptr); }},
      {"plugin:app|remove_listener", [](Shell&, Window&, const Json&, R r) { r->resolve(nullptr); }},

      // Events. Listening is the page's own registry; the native side
      // delivers every event to every live window.
      {"plugin:event|listen", [](Shell&, Window&, const Json&, R r) { r->resolve(nullptr); }},
      {"plugin:event|unlisten", [](Shell&, Window&, const Json&, R r) { r->resolve(nullptr); }},
      {"plugin:event|emit",
       [](Shell& s, Window&, const Json& a, R r) {
         auto event = required_text(a, "event");
         if (!event || !valid_label(*event)) return r->reject("invalid event name");
         s.app().emit(*event, a.contains("payload") ? a["payload"] : Json(nullptr));
         r->resolve(nullptr);
       }},
      {"plugin:event|emit_to",
       [](Shell& s, Window&, const Json& a, R r) {
         auto event = required_text(a, "event");
         if (!event || !valid_label(*event)) return r->reject("invalid event name");
         std::string target;
         if (a.contains("target") && a["target"].is_string()) target = a["target"].get<std::string>();
         else if (a.contains("target") && a["target"].is_object()) target = text_arg(a["target"], "label");
         Json payload = a.contains("payload") ? a["payload"] : Json(nullptr);
         if (Window* w = s.find_window(target)) s.deliver_event_to(*w, *event, payload);
         r->resolve(nullptr);
       }},

      // Paths.
      {"plugin:path|resolve_directory",
       [](Shell& s, Window&, const Json& a, R r) {
         std::string name;
         if (a.contains("directory") && a["directory"].is_string()) name = a["directory"].get<std::string>();
         auto dir = base_directory(s.app(), name);
         if (!dir) return r->reject("unknown or unavailable directory: " + name);
         std::string sub = text_arg(a, "path");
         r->resolve(sub.empty() ? dir->string() : normalize((*dir / sub).string()));
       }},
      {"plugin:path|resolve",
       [](Shell&, Window&, const Json& a, R r) {
         std::error_code ec;
         fs::path p = fs::current_path(ec);
         for (const auto& part : text_list(a, "paths")) p /= part;
         r->resolve(normalize(p.string()));
       }},
      {"plugin:path|normalize", [](Shell&, Window&, const Json& a, R r) { r->resolve(normalize(text_arg(a, "path"))); }},
      {"plugin:path|join",
       [](Shell&, Window&, const Json& a, R r) {
         fs::path p;
         for (const auto& part : text_list(a, "paths")) p /= part;
         r->resolve(normalize(p.string()));
       }},
      {"plugin:path|dirname",
       [](Shell&, Window&, const Json& a, R r) {
         fs::path p = text_arg(a, "path");
         if (!p.has_parent_path()) return r->reject("path has no parent");
         r->resolve(p.parent_path().string());
       }},
      {"plugin:path|extname",
       [](Shell&, Window&, const Json& a, R r) {
         std::string ext = fs::path(text_arg(a, "path")).extension().string();
         if (ext.empty()) return r->reject("path has no extension");
         r->resolve(ext.substr(1));
       }},
      {"plugin:path|basename",
       [](Shell&, Window&, const Json& a, R r) {
         std::string base = fs::path(text_arg(a, "path")).filename().string();
         std::string ext = text_arg(a, "ext");
         if (!ext.empty() && base.ends_with(ext)) base.resize(base.size() - ext.size());
         r->resolve(base);
       }},
      {"plugin:path|is_absolute",
       [](Shell&, Window&, const Json& a, R r) { r->resolve(fs::path(text_arg(a, "path")).is_absolute()); }},

      {"plugin:resources|close", [](Shell&, Window&, const Json&, R r) { r->resolve(nullptr); }},

      // Web views and windows.
      {"plugin:webview|create_webview_window",
       [](Shell& s, Window& w, const Json& a, R r) {
         create_webview_window(s, w, a.contains("options") && a["options"].is_object() ? a["options"] : a, r);
       }},
      {"plugin:window|create",
       [](Shell& s, Window& w, const Json& a, R r) {
         create_webview_window(s, w, a.contains("options") && a["options"].is_object() ? a["options"] : a, r);
       }},
      {"plugin:webview|get_all_webviews",
       [](Shell& s, Window&, const Json&, R r) {
         Json list = Json::array();
         for (Window* w : s.windows()) list.push_back(Json{{"label", w->label}, {"windowLabel", w->label}});
         r->resolve(list);
       }},
      {"plugin:window|get_all_windows",
       [](Shell& s, Window&, const Json&, R r) {
         Json list = Json::array();
         for (Window* w : s.windows()) list.push_back(w->label);
         r->resolve(list);
       }},
      {"plugin:webview|webview_position",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window&) { return position_json(0, 0); });
       }},
      {"plugin:webview|webview_size",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) {
           GtkAllocation al;
           gtk_widget_get_allocation(GTK_WIDGET(w.view), &al);
           return size_json(al.width * scale_of(w), al.height * scale_of(w));
         });
       }},
      {"plugin:webview|internal_toggle_devtools", [](Shell&, Window&, const Json&, R r) { r->resolve(nullptr); }},
      {"plugin:window|scale_factor",
       [](Shell& s, Window& c, const Json& a, R r) { window_query(s, c, a, r, [](Window& w) { return Json(scale_of(w)); }); }},
      {"plugin:window|inner_position",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) {
           int x = 0, y = 0;
           if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk_window))) gdk_window_get_origin(g, &x, &y);
           return position_json(x * scale_of(w), y * scale_of(w));
         });
       }},
      {"plugin:window|outer_position",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) {
           int x = 0, y = 0;
           gtk_window_get_position(w.gtk_window, &x, &y);
           return position_json(x * scale_of(w), y * scale_of(w));
         });
       }},
      {"plugin:window|inner_size",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) {
           int width = 0, height = 0;
           gtk_window_get_size(w.gtk_window, &width, &height);
           return size_json(width * scale_of(w), height * scale_of(w));
         });
       }},
      {"plugin:window|outer_size",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) {
           GdkRectangle frame{0, 0, 0, 0};
           if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk_window))) gdk_window_get_frame_extents(g, &frame);
           return size_json(frame.width * scale_of(w), frame.height * scale_of(w));
         });
       }},
      {"plugin:window|is_fullscreen",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) {
           GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk_window));
           return Json(g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_FULLSCREEN));
         });
       }},
      {"plugin:window|is_minimized",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) {
           GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk_window));
           return Json(g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED));
         });
       }},
      {"plugin:window|is_maximized",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) { return Json(static_cast<bool>(gtk_window_is_maximized(w.gtk_window))); });
       }},
      {"plugin:window|is_focused",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) { return Json(static_cast<bool>(gtk_window_has_toplevel_focus(w.gtk_window))); });
       }},
      {"plugin:window|is_decorated",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) { return Json(static_cast<bool>(gtk_window_get_decorated(w.gtk_window))); });
       }},
      {"plugin:window|is_resizable",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) { return Json(static_cast<bool>(gtk_window_get_resizable(w.gtk_window))); });
       }},
      {"plugin:window|is_maximizable",
       [](Shell& s, Window& c, const Json& a, R r) { window_query(s, c, a, r, [](Window& w) { return Json(w.maximizable); }); }},
      {"plugin:window|is_minimizable",
       [](Shell& s, Window& c, const Json& a, R r) { window_query(s, c, a, r, [](Window&) { return Json(true); }); }},
      {"plugin:window|is_closable",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) { return Json(static_cast<bool>(gtk_window_get_deletable(w.gtk_window))); });
       }},
      {"plugin:window|is_visible",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) { return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w.gtk_window)))); });
       }},
      {"plugin:window|is_enabled",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) { return Json(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(w.gtk_window)))); });
       }},
      {"plugin:window|is_always_on_top",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) {
           GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk_window));
           return Json(g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ABOVE));
         });
       }},
      {"plugin:window|title",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) {
           const char* t = gtk_window_get_title(w.gtk_window);
           return Json(t ? t : "");
         });
       }},
      {"plugin:window|theme",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window&) {
           gboolean dark = FALSE;
           g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
           return Json(dark ? "dark" : "light");
         });
       }},
      {"plugin:window|current_monitor",
       [](Shell& s, Window& c, const Json& a, R r) {
         window_query(s, c, a, r, [](Window& w) {
           GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk_window));
           return g ? monitor_json(gdk_display_get_monitor_at_window(gdk_display_get_default(), g)) : Json(nullptr);
         });
       }},
      {"plugin:window|primary_monitor",
       [](Shell&, Window&, const Json&, R r) { r->resolve(monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()))); }},
      {"plugin:window|monitor_from_point",
       [](Shell&, Window&, const Json& a, R r) {
         int x = static_cast<int>(number_arg(a, "x").value_or(0)), y = static_cast<int>(number_arg(a, "y").value_or(0));
         r->resolve(monitor_json(gdk_display_get_monitor_at_point(gdk_display_get_default(), x, y)));
       }},
      {"plugin:window|available_monitors",
       [](Shell&, Window&, const Json&, R r) {
         GdkDisplay* d = gdk_display_get_default();
         Json list = Json::array();
         for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) list.push_back(monitor_json(gdk_display_get_monitor(d, i)));
         r->resolve(list);
       }},
      {"plugin:window|cursor_position",
       [](Shell&, Window&, const Json&, R r) {
         GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
         int x = 0, y = 0;
         if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
         r->resolve(position_json(x, y));
       }},
      {"plugin:window|close",
       [](Shell& s, Window& c, const Json& a, R r) {
         Window* w = target_window(s, c, a);
         if (w == nullptr) return r->reject("window not found: " + text_arg(a, "label"));
         r->resolve(nullptr);
         std::string label = w->label;
         // Closed on the next idle turn, so the answer leaves first.
         post_when_idle([&s, label] {
           if (Window* t = s.find_window(label)) s.close_window(*t);
         });
       }},
      {"plugin:window|hide",
       [](Shell& s, Window& c, const Json& a, R r) {
         Window* w = target_window(s, c, a);
         if (w == nullptr) return r->reject("window not found: " + text_arg(a, "label"));
         gtk_widget_hide(GTK_WIDGET(w->gtk_window));
         r->resolve(nullptr);
       }},
      {"plugin:window|start_dragging",
       [](Shell&, Window& c, const Json&, R r) {
         GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
         GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
         int x = 0, y = 0;
         if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
         gtk_window_begin_move_drag(c.gtk_window, 1, x, y, GDK_CURRENT_TIME);
         r->resolve(nullptr);
       }},
      {"plugin:window|internal_toggle_maximize",
       [](Shell&, Window& c, const Json&, R r) {
         if (c.maximizable) {
           if (gtk_window_is_maximized(c.gtk_window)) gtk_window_unmaximize(c.gtk_window);
           else gtk_window_maximize(c.gtk_window);
         }
         r->resolve(nullptr);
       }},

      // Dialogs.
      {"plugin:dialog|ask", [](Shell&, Window& w, const Json& a, R r) { show_message_dialog(w, a, true, false, r); }},
      {"plugin:dialog|confirm", [](Shell&, Window& w, const Json& a, R r) { show_message_dialog(w, a, true, true, r); }},
      {"plugin:dialog|message", [](Shell&, Window& w, const Json& a, R r) { show_message_dialog(w, a, false, false, r); }},
      {"plugin:dialog|open", [](Shell&, Window& w, const Json& a, R r) { show_file_dialog(w, a, false, r); }},
      {"plugin:dialog|save", [](Shell&, Window& w, const Json& a, R r) { show_file_dialog(w, a, true, r); }},

      // Process.
      {"plugin:process|restart",
       [](Shell& s, Window&, const Json&, R r) {
         r->resolve(nullptr);
         post_when_idle([&s] { s.restart(); });
       }},
  };
  return kOps;
}

}  // namespace

void run_operation(Shell& shell, Window& caller, const std::string& name, const Json& args,
                   std::shared_ptr<base::Responder> responder) {
  if (name.starts_with("plugin:updater|")) {
    run_updater_operation(shell, caller, name, args, std::move(responder));
    return;
  }
  const auto& ops = operations();
  if (auto it = ops.find(name); it != ops.end()) {
    it->second(shell, caller, args, std::move(responder));
    return;
  }
  // Granted, but not offered on this platform (tray, menus, images).
  responder->reject("not implemented yet: " + name);
}

}  // namespace varnoke::shell

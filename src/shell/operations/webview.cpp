// Web views: each window holds one, under the window's own label; the page
// may open further windows on the application's own pages.
#include "base/log.h"
#include "manifest/identity.h"
#include "shell/operations.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {
namespace {

// Window sizes a page may ask for.
constexpr double kMaxSide = 32767;
constexpr const char* kSize = "a size of 0 to 32767 pixels";

void get_all_webviews(Shell& s, Window&, OpArgs&, const Reply& r) {
  Json list = Json::array();
  for (Window* w : s.windows())
    list.push_back(Json{{"label", w->label}, {"windowLabel", w->label}});
  r->resolve(list);
}

void webview_position(Shell& s, Window& c, OpArgs& in, const Reply& r) {
  window_query(s, c, in, r, [](Window&) { return position_json(0, 0); });
}

void webview_size(Shell& s, Window& c, OpArgs& in, const Reply& r) {
  window_query(s, c, in, r, [](Window& w) {
    GtkAllocation al;
    gtk_widget_get_allocation(GTK_WIDGET(w.view), &al);
    const int scale = scale_of(w);
    return size_json(al.width * scale, al.height * scale);
  });
}

}  // namespace

void create_window_from_page(Shell& shell, Window& caller, OpArgs& args, const Reply& r) {
  // The options come as {options: {...}} or as the arguments themselves.
  const Json* nested = args.object("options");
  if (args.refuse(r)) return;
  OpArgs in(args.operation(), nested ? *nested : args.json());
  manifest::WindowSettings s;
  s.label = in.text_or("label", "");
  // "main" is the window the program created itself, the only one that may
  // update the program: no page may make another.
  if (s.label == "main")
    return r->reject("the label main is reserved for the program's own main window");
  s.url = in.text_or("url", "index.html");
  s.title = in.text_or("title", manifest::kWindowTitle);
  s.width = in.number("width", 0, kMaxSide, kSize).value_or(800);
  s.height = in.number("height", 0, kMaxSide, kSize).value_or(600);
  s.center = in.flag_or("center", false);
  s.decorations = in.flag_or("decorations", true);
  s.resizable = in.flag_or("resizable", true);
  s.transparent = in.flag_or("transparent", false);
  s.always_on_top = in.flag_or("alwaysOnTop", false);
  s.min_width = in.number("minWidth", 0, kMaxSide, kSize);
  s.min_height = in.number("minHeight", 0, kMaxSide, kSize);
  s.max_width = in.number("maxWidth", 0, kMaxSide, kSize);
  s.max_height = in.number("maxHeight", 0, kMaxSide, kSize);
  if (in.refuse(r)) return;
  r->resolve(nullptr);
  // The answer goes first; the outcome follows as an event to the caller.
  std::string caller_label = caller.label;
  shell.main_thread().post([&shell, s, caller_label] {
    auto created = shell.create_window(s);
    Window* back = shell.find_window(caller_label);
    if (!created) {
      log::line("DEBUG: window " + s.label + " not created: " + created.error());
      if (back)
        shell.deliver_event_to(*back, "varnoke://window-error",
                               Json{{"label", s.label}, {"error", created.error()}});
      return;
    }
    load_page(**created);
    if (back) shell.deliver_event_to(*back, "varnoke://window-created", Json{{"label", s.label}});
  });
}

Facility webview_facility() {
  return {"webview",
          {
              {"create_webview_window", create_window_from_page},
              {"get_all_webviews", get_all_webviews},
              {"webview_position", webview_position},
              {"webview_size", webview_size},
              {"internal_toggle_devtools", answer_null},
          }};
}

}  // namespace varnoke::shell

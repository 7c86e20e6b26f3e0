// Windows: queries answer in physical pixels, like the page expects; the
// page may close, hide, drag and maximize its window.
#include <climits>

#include "shell/operations.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {

// Binds the names of window operations to handlers that read GTK and GDK state or act on a window.
// A row wrapped in query goes through window_query, which has target_window choose the window by
// the call's label, or the caller when the label is empty, and resolves the reply with the Json
// the row's function returns. The remaining rows are handlers that answer the reply themselves.
// Window and monitor geometry comes from GTK in logical units and is multiplied by the scale
// factor on its way out.
Json size_json(int w, int h) {
  return Json{{"width", w}, {"height", h}};
}
Json position_json(int x, int y) {
  return Json{{"x", x}, {"y", y}};
}

// The factor is a whole number: at 2, a logical size of 800 by 600 is reported as 1600 by 1200.
int scale_of(Window& w) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window));
}

namespace {

// A window has no GdkWindow until it is realized. The zero returned then has no flag set, so the
// state queries built on it answer false.
GdkWindowState state_of(Window& w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk_window));
  return g ? gdk_window_get_state(g) : static_cast<GdkWindowState>(0);
}

// A null monitor becomes a JSON null, so callers can pass on a GDK lookup that found nothing
// without checking it first.
Json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  // The monitor's own factor is used here, not a window's, since this monitor may not be the one a
  // window is on.
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  Json m = Json::object();
  m["name"] = model ? Json(model) : Json(nullptr);
  m["size"] = size_json(geometry.width * scale, geometry.height * scale);
  m["position"] = position_json(geometry.x * scale, geometry.y * scale);
  m["scaleFactor"] = scale;
  return m;
}

// A query of the target window, as a row of the table.
template <auto Query>
void query(Shell& s, Window& c, OpArgs& in, const Reply& r) {
  // Query is a template argument, so each instantiation is a plain function with the signature the
  // table's other handlers have. Named functions and lambdas without captures both fit.
  window_query(s, c, in, r, Query);
}

Json inner_position(Window& w) {
  // The zeros stand as the answer when there is no GdkWindow to ask.
  int x = 0, y = 0;
  if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk_window)))
    gdk_window_get_origin(g, &x, &y);
  return position_json(x * scale_of(w), y * scale_of(w));
}

Json outer_position(Window& w) {
  int x = 0, y = 0;
  gtk_window_get_position(w.gtk_window, &x, &y);
  return position_json(x * scale_of(w), y * scale_of(w));
}

// GTK's size leaves out the frame the window manager draws; outer_size asks GDK for the extents
// that include it.
Json inner_size(Window& w) {
  int width = 0, height = 0;
  gtk_window_get_size(w.gtk_window, &width, &height);
  return size_json(width * scale_of(w), height * scale_of(w));
}

Json outer_size(Window& w) {
  // Stays 0 by 0 until the window is realized, as only a GdkWindow knows its frame.
  GdkRectangle frame{0, 0, 0, 0};
  if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk_window)))
    gdk_window_get_frame_extents(g, &frame);
  return size_json(frame.width * scale_of(w), frame.height * scale_of(w));
}

Json current_monitor(Window& w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk_window));
  return g ? monitor_json(gdk_display_get_monitor_at_window(gdk_display_get_default(), g))
           : Json(nullptr);
}

Json theme(Window&) {
  // g_object_get writes through this pointer as a gboolean, which is an int; a C++ bool here would
  // be overwritten past its end. The setting belongs to the whole application, so the window is
  // not consulted.
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return Json(dark ? "dark" : "light");
}

Json title(Window& w) {
  // GTK returns null for a window that never had a title; the page gets an empty string.
  const char* t = gtk_window_get_title(w.gtk_window);
  return Json(t ? t : "");
}

void get_all_windows(Shell& s, Window&, OpArgs&, const Reply& r) {
  Json list = Json::array();
  for (Window* w : s.windows()) list.push_back(w->label);
  r->resolve(list);
}

void primary_monitor(Shell&, Window&, OpArgs&, const Reply& r) {
  r->resolve(monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default())));
}

void monitor_from_point(Shell&, Window&, OpArgs& in, const Reply& r) {
  constexpr const char* kCoordinate = "a coordinate in pixels";
  // The limits are those of int, which keeps the casts below in range. A coordinate with no value
  // counts as 0, and refuse is asked once after both reads, before either number is used.
  double x = in.number("x", INT_MIN, INT_MAX, kCoordinate).value_or(0);
  double y = in.number("y", INT_MIN, INT_MAX, kCoordinate).value_or(0);
  if (in.refuse(r)) return;
  r->resolve(monitor_json(gdk_display_get_monitor_at_point(
      gdk_display_get_default(), static_cast<int>(x), static_cast<int>(y))));
}

void available_monitors(Shell&, Window&, OpArgs&, const Reply& r) {
  GdkDisplay* d = gdk_display_get_default();
  Json list = Json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
    list.push_back(monitor_json(gdk_display_get_monitor(d, i)));
  r->resolve(list);
}

// The device belongs to GDK and must not be unreferenced by the caller. Null when the display has
// no seat or the seat no pointer.
GdkDevice* pointer() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

void cursor_position(Shell&, Window&, OpArgs&, const Reply& r) {
  int x = 0, y = 0;
  if (GdkDevice* p = pointer()) gdk_device_get_position(p, nullptr, &x, &y);
  r->resolve(position_json(x, y));
}

void close(Shell& s, Window& c, OpArgs& in, const Reply& r) {
  Window* w = target_window(s, c, in, r);
  if (w == nullptr) return;
  r->resolve(nullptr);
  // The task keeps the label, not the Window pointer, because the window may be destroyed before
  // the idle turn comes. Looking it up again then finds nothing and the task does nothing.
  std::string label = w->label;
  // Closed on the next idle turn, so the answer leaves first.
  s.main_thread().post_when_idle([&s, label] {
    if (Window* t = s.find_window(label)) s.close_window(*t);
  });
}

void hide(Shell& s, Window& c, OpArgs& in, const Reply& r) {
  Window* w = target_window(s, c, in, r);
  if (w == nullptr) return;
  gtk_widget_hide(GTK_WIDGET(w->gtk_window));
  r->resolve(nullptr);
}

void start_dragging(Shell&, Window& c, OpArgs&, const Reply& r) {
  int x = 0, y = 0;
  if (GdkDevice* p = pointer()) gdk_device_get_position(p, nullptr, &x, &y);
  // Button 1 is the primary button, the one held during the drag. GTK expects the pointer's
  // position in root window coordinates, which is what the device reports. The window moved is the
  // caller's; no label is read.
  gtk_window_begin_move_drag(c.gtk_window, 1, x, y, GDK_CURRENT_TIME);
  r->resolve(nullptr);
}

void toggle_maximize(Shell&, Window& c, OpArgs&, const Reply& r) {
  if (c.maximizable) {
    if (gtk_window_is_maximized(c.gtk_window))
      gtk_window_unmaximize(c.gtk_window);
    else
      gtk_window_maximize(c.gtk_window);
  }
  // Resolved even when the window may not be maximized: the request is then a no-op for the page,
  // not an error.
  r->resolve(nullptr);
}

}  // namespace

// A null result means the reply is already settled, by refuse or by the rejection below, so
// callers must return without answering again. The pointer is borrowed from the shell and should
// not be kept past the current turn.
Window* target_window(Shell& shell, Window& caller, OpArgs& in, const Reply& reply) {
  std::string label = in.text_or("label", "");
  if (in.refuse(reply)) return nullptr;
  if (label.empty()) return &caller;
  Window* w = shell.find_window(label);
  if (w == nullptr) reply->reject("window not found: " + label);
  return w;
}

void window_query(Shell& shell, Window& caller, OpArgs& in, const Reply& reply,
                  const std::function<Json(Window&)>& query) {
  // Exactly one side answers: target_window when it returns null, this line otherwise.
  if (Window* w = target_window(shell, caller, in, reply)) reply->resolve(query(*w));
}

// A new query needs only a function from Window& to Json and a row wrapped in query; a handler
// placed here directly must settle the reply on each of its paths.
Facility window_facility() {
  return {
      "window",
      {
          {"create", create_window_from_page},
          {"get_all_windows", get_all_windows},
          {"scale_factor", query<[](Window& w) { return Json(scale_of(w)); }>},
          {"inner_position", query<inner_position>},
          {"outer_position", query<outer_position>},
          {"inner_size", query<inner_size>},
          {"outer_size", query<outer_size>},
          {"is_fullscreen",
           query<[](Window& w) { return Json((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0); }>},
          {"is_minimized",
           query<[](Window& w) { return Json((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0); }>},
          {"is_maximized",
           query<[](Window& w) { return Json(gtk_window_is_maximized(w.gtk_window) != FALSE); }>},
          {"is_focused", query<[](Window& w) {
             return Json(gtk_window_has_toplevel_focus(w.gtk_window) != FALSE);
           }>},
          {"is_decorated",
           query<[](Window& w) { return Json(gtk_window_get_decorated(w.gtk_window) != FALSE); }>},
          {"is_resizable",
           query<[](Window& w) { return Json(gtk_window_get_resizable(w.gtk_window) != FALSE); }>},
          {"is_maximizable", query<[](Window& w) { return Json(w.maximizable); }>},
          {"is_minimizable", query<[](Window&) { return Json(true); }>},
          {"is_closable",
           query<[](Window& w) { return Json(gtk_window_get_deletable(w.gtk_window) != FALSE); }>},
          {"is_visible", query<[](Window& w) {
             return Json(gtk_widget_get_visible(GTK_WIDGET(w.gtk_window)) != FALSE);
           }>},
          {"is_enabled", query<[](Window& w) {
             return Json(gtk_widget_get_sensitive(GTK_WIDGET(w.gtk_window)) != FALSE);
           }>},
          {"is_always_on_top",
           query<[](Window& w) { return Json((state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0); }>},
          {"title", query<title>},
          {"theme", query<theme>},
          {"current_monitor", query<current_monitor>},
          {"primary_monitor", primary_monitor},
          {"monitor_from_point", monitor_from_point},
          {"available_monitors", available_monitors},
          {"cursor_position", cursor_position},
          {"close", close},
          {"hide", hide},
          {"start_dragging", start_dragging},
          {"internal_toggle_maximize", toggle_maximize},
      }};
}

}  // namespace varnoke::shell

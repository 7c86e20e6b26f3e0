/*
 * Builds a top-level GTK window around a WebKit view and connects the signals that steer its life.
 * build_window prepares everything but only stores the page's address; load_page starts the load
 * later. Closing runs in steps: the delete-event handler asks the page to close, the view's close
 * signal destroys the GTK window, and the destroy signal reports to the shell. The handlers hold a
 * raw pointer to the Window, so it must stay alive until the destroy signal has been delivered.
 */
#include "shell/window.h"

#include <cctype>

#include "base/log.h"
#include "shell/bridge.h"
#include "shell/dialogs.h"
#include "shell/scheme.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {
namespace {

// Views stay on our origin: foreign navigation and window.open are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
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
      // TRUE tells WebKit that the decision has been made here, so its default handler does not
      // run as well.
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      log::line("DEBUG: window.open refused");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      // Other decisions, such as those about a response, are left to WebKit's default handling.
      return FALSE;
  }
}

// Returning null gives WebKit no view to open, so a request that gets as far as this signal still
// produces no window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  show_script_dialog(*static_cast<Window*>(data), dialog);
  // TRUE marks the dialog as handled, which keeps WebKit from showing its own.
  return TRUE;
}

// Destroying the widget directly emits no further delete-event, so the page is not asked to close
// a second time.
void on_view_close(WebKitWebView*, gpointer data) {
  gtk_widget_destroy(GTK_WIDGET(static_cast<Window*>(data)->gtk_window));
}

// A close from the window frame or the window manager lets the page run its
// unload handlers first (a terminal ends its session there; the calls they
// send run after the close); the view's "close" signal then destroys the
// window. A page that no longer answers is not waited for: the sessions its
// window opened are ended by the shell all the same (window_destroyed).
gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  // FALSE lets GTK go on with its default, which destroys the window at once.
  if (!webkit_web_view_get_is_web_process_responsive(window->view)) return FALSE;
  webkit_web_view_try_close(window->view);
  // TRUE stops that default, so the window stays until the view emits "close".
  return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->shell->window_destroyed(window);
}

void apply_size(Window& w, const manifest::WindowSettings& s) {
  GtkWidget* widget = GTK_WIDGET(w.gtk_window);
  int width = static_cast<int>(s.width), height = static_cast<int>(s.height);
  gtk_window_set_default_size(w.gtk_window, width, height);
  if (!s.resizable) {
    gtk_widget_set_size_request(widget, width, height);
    gtk_window_set_resizable(w.gtk_window, FALSE);
    // Equal minimum and maximum pin the size: 800 by 600 allows exactly 800 by 600.
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(
        w.gtk_window, nullptr, &hints,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  } else if (s.min_width || s.min_height || s.max_width || s.max_height) {
    GdkGeometry hints{};
    int flags = 0;
    if (s.min_width || s.min_height) {
      // A side without a setting gets a bound that does not restrict it: a minimum width of 400
      // alone gives 400 by 0.
      hints.min_width = static_cast<int>(s.min_width.value_or(0));
      hints.min_height = static_cast<int>(s.min_height.value_or(0));
      flags |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
      // The missing side must be G_MAXINT here, since a maximum of 0 would not mean unlimited.
      hints.max_width = static_cast<int>(s.max_width.value_or(G_MAXINT));
      hints.max_height = static_cast<int>(s.max_height.value_or(G_MAXINT));
      flags |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w.gtk_window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(flags));
  }
}

}  // namespace

bool valid_label(const std::string& label) {
  if (label.empty() || label.size() > 200) return false;
  // The unsigned type matters: std::isalnum is undefined for negative values, which a plain char
  // can hold for non-ASCII bytes.
  for (unsigned char c : label) {
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

std::unique_ptr<Window> build_window(Shell& shell, const manifest::WindowSettings& s,
                                     const std::string& uri, const ViewOptions& options) {
  auto w = std::make_unique<Window>();
  Window* raw = w.get();
  w->shell = &shell;
  w->label = s.label;
  w->resizable = s.resizable;
  // A fixed-size window never counts as maximizable, whatever its settings say.
  w->maximizable = s.maximizable && s.resizable;
  w->content = webkit_user_content_manager_new();
  install_bridge(*w, options.update_url, options.ip_echo_url);

  // The context and content manager can be given only at construction, hence g_object_new with
  // properties.
  w->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", options.context, "user-content-manager", w->content,
      "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&on_decide_policy), raw);
  g_signal_connect(w->view, "create", G_CALLBACK(&on_create), raw);
  // Left unconnected, script dialogs stay with WebKit's own handling.
  if (options.native_script_dialogs)
    g_signal_connect(w->view, "script-dialog", G_CALLBACK(&on_script_dialog), raw);
  g_signal_connect(w->view, "close", G_CALLBACK(&on_view_close), raw);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->gtk_window = GTK_WINDOW(window);
  gtk_window_set_title(w->gtk_window, s.title.c_str());
  gtk_window_set_decorated(w->gtk_window, s.decorations ? TRUE : FALSE);
  apply_size(*w, s);
  if (s.center) gtk_window_set_position(w->gtk_window, GTK_WIN_POS_CENTER);
  if (s.always_on_top) gtk_window_set_keep_above(w->gtk_window, TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
  g_signal_connect(window, "delete-event", G_CALLBACK(&on_window_delete), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(&on_window_destroy), raw);
  if (s.visible) gtk_widget_show_all(window);
  // Tests the combined flag from above, so a fixed-size window is not maximized even when its
  // settings ask for it.
  if (s.maximized && w->maximizable) gtk_window_maximize(w->gtk_window);
  w->pending_uri = uri;
  return w;
}

void load_page(Window& window) {
  // The address is cleared after the first load, so calling this again does nothing.
  if (window.pending_uri.empty()) return;
  webkit_web_view_load_uri(window.view, window.pending_uri.c_str());
  window.pending_uri.clear();
}

}  // namespace varnoke::shell

/*
 * Decides whether a window's page may call one of the shell's operations.
 * build_window_permission_table expands a static grant list into one row per operation and sorts
 * the rows by name. permitted then finds the row by binary search and tries its patterns on the
 * caller's labels with glob_match. An operation without a row is refused, so a new one has to
 * enter the grant list before a page can use it.
 */
#include "manifest/permissions.h"

#include <algorithm>
#include <utility>

namespace varnoke::manifest {
namespace {

struct FacilityGrants {
  std::string_view facility;
  // Glob for the calling window's label, copied into each row of the facility.
  std::string_view pattern;
  std::vector<std::string_view> operations;
};

// The grants, facility by facility. Everything not listed is refused.
const std::vector<FacilityGrants>& grants() {
  // Built on the first call and kept until the program ends. The views point at string literals,
  // so they stay valid as long.
  static const std::vector<FacilityGrants> kGrants = {
      {"app",
       "*",
       {"name", "version", "identifier", "webview_version", "bundle_type", "register_listener",
        "remove_listener"}},
      {"event", "*", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", "*", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       "*",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"path",
       "*",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"resources", "*", {"close"}},
      {"tray",
       "*",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
      {"webview",
       "*",
       {"create_webview_window", "get_all_webviews", "webview_position", "webview_size",
        "internal_toggle_devtools"}},
      {"window",
       "*",
       {"get_all_windows",
        "scale_factor",
        "inner_position",
        "outer_position",
        "inner_size",
        "outer_size",
        "is_fullscreen",
        "is_minimized",
        "is_maximized",
        "is_focused",
        "is_decorated",
        "is_resizable",
        "is_maximizable",
        "is_minimizable",
        "is_closable",
        "is_visible",
        "is_enabled",
        "title",
        "current_monitor",
        "primary_monitor",
        "monitor_from_point",
        "available_monitors",
        "cursor_position",
        "theme",
        "is_always_on_top",
        "internal_toggle_maximize",
        "create",
        "close",
        "hide",
        "start_dragging"}},
      {"dialog", "*", {"ask", "confirm", "message", "open", "save"}},
      {"process", "*", {"restart"}},
      {"updater", "main", {"check", "download", "install", "download_and_install"}},
  };
  return kGrants;
}

}  // namespace

const PermissionGrant* WindowPermissionTable::find(std::string_view operation) const {
  // Needs rows sorted by operation in byte order; a row appended without sorting again could be
  // missed.
  auto it = std::lower_bound(
      rows.begin(), rows.end(), operation,
      [](const PermissionGrant& row, std::string_view op) { return row.operation < op; });
  // The search gives the first row not below the name, which may be another one: "plugin:app|nam"
  // lands on "plugin:app|name".
  if (it == rows.end() || it->operation != operation) return nullptr;
  // Points into rows, so it is valid only until the vector changes.
  return &*it;
}

WindowPermissionTable build_window_permission_table() {
  WindowPermissionTable table;
  for (const auto& facility : grants()) {
    for (std::string_view op : facility.operations) {
      PermissionGrant row;
      row.operation = "plugin:" + std::string(facility.facility) + "|" + std::string(op);
      // The pattern fills window_patterns and webview_patterns stays empty, so with this table the
      // window's label alone decides.
      row.entries.push_back(GrantEntry{GrantOrigin::OwnPage, {std::string(facility.pattern)}, {}});
      table.rows.push_back(std::move(row));
    }
  }
  // The grants stand by facility and not in name order ("new" before "append"), while find needs
  // the order of this comparison.
  std::sort(
      table.rows.begin(), table.rows.end(),
      [](const PermissionGrant& a, const PermissionGrant& b) { return a.operation < b.operation; });
  return table;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // star remembers the latest "*" and mark the text position up to which it has matched. "a*c" on
  // "abcc": the star first takes nothing, then "b", then "bc", and the last "c" matches the
  // pattern's end.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one character more and matching resumes behind it.
      // Earlier stars need no second try.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end match nothing, so "main*" fits "main"; any other leftover means the text
  // was too short.
  return p == pattern.size();
}

bool permitted(const WindowPermissionTable& table, std::string_view operation,
               std::string_view window_label, std::string_view webview_label, bool own_page) {
  const PermissionGrant* row = table.find(operation);
  if (row == nullptr) return false;
  for (const auto& entry : row->entries) {
    // The entries built here are all OwnPage, so a call from a foreign page gets nothing from this
    // table.
    if (entry.origin == GrantOrigin::OwnPage && !own_page) continue;
    for (const auto& pattern : entry.webview_patterns)
      if (glob_match(pattern, webview_label)) return true;
    for (const auto& pattern : entry.window_patterns)
      if (glob_match(pattern, window_label)) return true;
  }
  return false;
}

std::string not_allowed_text(std::string_view operation, std::string_view window_label) {
  return std::string(operation) + " not allowed on window " + std::string(window_label);
}

}  // namespace varnoke::manifest

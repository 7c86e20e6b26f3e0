#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnoke::manifest {

// Which of the shell's own operations the page of each window may call.
// Operations are named as the page calls them: "plugin:<facility>|<name>".
// The application's own commands have no row: the table never governs them.

enum class GrantOrigin { OwnPage };

struct GrantEntry {
  GrantOrigin origin = GrantOrigin::OwnPage;
  std::vector<std::string> window_patterns;   // globs over the calling window's label
  std::vector<std::string> webview_patterns;  // globs over the calling web view's label
};

struct PermissionGrant {
  std::string operation;
  std::vector<GrantEntry> entries;
};

struct WindowPermissionTable {
  std::vector<PermissionGrant> rows;  // sorted by operation
  bool check_own_commands = false;

  const PermissionGrant* find(std::string_view operation) const;
};

// The application's table: every window may use the dialogs, events, paths,
// window queries, window creation, close/hide/drag and restart; only "main"
// may use the updater. Nothing else is granted.
WindowPermissionTable build_window_permission_table();

// Shell-style glob over the whole text, case-sensitive ("*" and "?").
bool glob_match(std::string_view pattern, std::string_view text);

// True when `operation` is granted to the calling window. `own_page` tells
// whether the call comes from the application's own page.
bool permitted(const WindowPermissionTable& table, std::string_view operation,
               std::string_view window_label, std::string_view webview_label, bool own_page);

// The refusal text of the shell.
std::string not_allowed_text(std::string_view operation, std::string_view window_label);

}  // namespace varnoke::manifest

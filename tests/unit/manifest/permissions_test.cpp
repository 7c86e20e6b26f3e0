/*
 * Checks the table that says which window may call which plugin operation.
 * build_window_permission_table yields sorted rows, each with one entry and one window pattern,
 * and permitted judges a call by operation, labels and whether the page is the application's own.
 * glob_match, tested last, defines how a pattern such as "*" or "main" is held against a label.
 */
#include <gtest/gtest.h>

#include "manifest/permissions.h"

namespace varnoke::manifest {
namespace {

TEST(WindowPermissionTable, GrantsNinetyNineOperationsToEveryWindowAndTheUpdaterToMainAlone) {
  auto table = build_window_permission_table();
  EXPECT_FALSE(table.check_own_commands);
  ASSERT_EQ(table.rows.size(), 103u);
  int every = 0, main_only = 0;
  for (size_t i = 0; i < table.rows.size(); ++i) {
    const auto& row = table.rows[i];
    // Strictly ascending order proves two things at once: the rows are sorted and no operation
    // appears twice.
    if (i > 0) {
      EXPECT_LT(table.rows[i - 1].operation, row.operation);
    }
    ASSERT_EQ(row.entries.size(), 1u);
    ASSERT_EQ(row.entries[0].window_patterns.size(), 1u);
    EXPECT_TRUE(row.entries[0].webview_patterns.empty());
    const std::string& pattern = row.entries[0].window_patterns[0];
    if (pattern == "*") ++every;
    if (pattern == "main") {
      ++main_only;
      EXPECT_TRUE(row.operation.starts_with("plugin:updater|")) << row.operation;
    }
  }
  // 99 and 4 add up to the 103 rows, so no row carries a pattern other than "*" or "main".
  EXPECT_EQ(every, 99);
  EXPECT_EQ(main_only, 4);
}

TEST(WindowPermissionTable, JudgesTheCallingWindowByItsWholeLabel) {
  auto table = build_window_permission_table();
  struct Case {
    const char* op;
    const char* label;
    bool own_page;
    bool allowed;
  };
  // Being refused is the default: an operation without a row is denied even to main on its own
  // page. A page that is not the application's own is denied even "plugin:dialog|ask", which other
  // windows may call. "Main", "main2" and "xmain" show that the pattern "main" must cover the
  // label exactly.
  const Case cases[] = {
      {"plugin:updater|check", "main", true, true},
      {"plugin:updater|download_and_install", "main", true, true},
      {"plugin:updater|check", "Main", true, false},
      {"plugin:updater|check", "main2", true, false},
      {"plugin:updater|check", "xmain", true, false},
      {"plugin:updater|install", "ssh_terminal_1", true, false},
      {"plugin:process|restart", "ftp_client_3", true, true},
      {"plugin:process|exit", "main", true, false},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:window|set_size", "table_view_1", true, false},
      {"plugin:window|set_focus", "main", true, false},
      {"plugin:window|minimize", "main", true, false},
      {"plugin:window|maximize", "main", true, false},
      {"plugin:window|center", "main", true, false},
      {"plugin:window|close", "local_terminal_2", true, true},
      {"plugin:window|hide", "main", true, true},
      {"plugin:window|start_dragging", "ftp_client_1", true, true},
      {"plugin:webview|create_webview_window", "table_view_1", true, true},
      {"plugin:dialog|ask", "postgres_table_view_1", true, true},
      {"plugin:event|listen", "ssh_terminal_1", true, true},
      {"plugin:opener|open_url", "main", true, false},
      {"plugin:dialog|ask", "main", false, false},
      {"plugin:app|version", "main", false, false},
      {"plugin:nothing|here", "main", true, false},
      {"get_platform_key", "main", true, false},  // own commands have no row
  };
  for (const auto& c : cases)
    EXPECT_EQ(permitted(table, c.op, c.label, c.label, c.own_page), c.allowed)
        << c.op << " on " << c.label;
  EXPECT_EQ(not_allowed_text("plugin:updater|check", "table_view_1"),
            "plugin:updater|check not allowed on window table_view_1");
}

TEST(GlobMatch, MatchesTheWholeLabelCaseSensitively) {
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("*", "anything"));
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main "));
  EXPECT_FALSE(glob_match("main", "MAIN"));
  EXPECT_TRUE(glob_match("ssh_*", "ssh_terminal_1"));
  EXPECT_FALSE(glob_match("ssh_*", "local_ssh_1"));
  // "?" takes exactly one character and "*" takes none or more: here "?" is the b and "*" is "xy".
  // In the next line "ac" leaves nothing for the "?".
  EXPECT_TRUE(glob_match("a?c*z", "abcxyz"));
  EXPECT_FALSE(glob_match("a?c", "ac"));
}

}  // namespace
}  // namespace varnoke::manifest

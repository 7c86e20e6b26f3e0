#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command.h"
#include "base/json.h"
#include "base/result.h"
#include "shell/shell.h"

// The shell's own operations, called by the page as "plugin:<facility>|<name>"
// once the window's permissions allow them. One table per facility, in
// operations/<facility>.cpp; the plugins' facilities (dialog, process,
// updater) are offered only when the builder registered the plugin.
namespace varnoke::shell {

class Shell;
struct Window;

using Reply = std::shared_ptr<base::Responder>;

// The arguments of one operation, read key by key. An absent or null key
// gives the default; a value of another kind records the call's error (the
// first one counts) and gives the default too. An operation reads what it
// needs, then answers the error, if any, before it acts:
//   if (in.refuse(reply)) return;
class OpArgs {
 public:
  OpArgs(std::string_view operation, const Json& args) : operation_(operation), args_(args) {}

  std::string_view operation() const { return operation_; }
  const Json& json() const { return args_; }

  std::optional<std::string> text(std::string_view key);
  std::string text_or(std::string_view key, std::string fallback) {
    return text(key).value_or(std::move(fallback));
  }
  bool flag_or(std::string_view key, bool fallback);
  // A finite number within [min, max]; `wanted` names it in the error.
  std::optional<double> number(std::string_view key, double min, double max,
                               std::string_view wanted);
  std::vector<std::string> text_list(std::string_view key);
  // An object (nothing when absent or null).
  const Json* object(std::string_view key);
  // Any value, null when absent.
  Json value(std::string_view key) const;
  // A value of a shape of the operation's own, read by `decode`.
  template <class T, class Decode>
  std::optional<T> decoded(std::string_view key, Decode&& decode) {
    const Json* found = find(key);
    if (found == nullptr) return std::nullopt;
    Result<T> read = decode(*found);
    if (!read) {
      fail(key, read.error());
      return std::nullopt;
    }
    return std::move(read).value();
  }

  bool ok() const { return !error_; }
  // Rejects the call with the recorded error; true when it did.
  bool refuse(const Reply& reply) const;

 private:
  const Json* find(std::string_view key) const;
  void fail(std::string_view key, const std::string& reason);

  std::string operation_;
  const Json& args_;
  std::optional<std::string> error_;
};

using Operation = void (*)(Shell& shell, Window& caller, OpArgs& args, const Reply& reply);

struct OperationRow {
  std::string_view name;  // the part after "|"
  Operation run;
};

struct Facility {
  std::string_view name;  // the part between "plugin:" and "|"
  std::vector<OperationRow> rows;
};

Facility app_facility();
Facility resources_facility();
Facility event_facility();
Facility path_facility();
Facility window_facility();
Facility webview_facility();
Facility dialog_facility();
Facility process_facility();
Facility updater_facility();

// An operation that does nothing here and answers null.
void answer_null(Shell& shell, Window& caller, OpArgs& args, const Reply& reply);

// Shared by the window and webview facilities.
// The window an operation acts on: the one named by `label`, else the caller.
// Rejects the call and answers nothing when `label` is malformed or names
// no window.
Window* target_window(Shell& shell, Window& caller, OpArgs& args, const Reply& reply);
// Answers `query` of the target window.
void window_query(Shell& shell, Window& caller, OpArgs& args, const Reply& reply,
                  const std::function<Json(Window&)>& query);
// Answer forms of the window queries, in physical pixels.
Json size_json(int width, int height);
Json position_json(int x, int y);
// The window's scale from logical to physical pixels.
int scale_of(Window& window);
// Opens a window from the page's options; the outcome follows as an event.
void create_window_from_page(Shell& shell, Window& caller, OpArgs& args, const Reply& reply);

// Every operation the shell offers with the given plugins.
class OperationTable {
 public:
  explicit OperationTable(const std::vector<Plugin>& plugins);

  // Runs the operation `name` (permission already checked). A name the table
  // does not hold is granted but not offered here: "not implemented yet".
  void run(Shell& shell, Window& caller, const std::string& name, const Json& args,
           const Reply& reply) const;

 private:
  std::map<std::string, Operation, std::less<>> ops_;
};

}  // namespace varnoke::shell

/*
 * Turns a page's call, given as a name and JSON arguments, into a run of the matching function.
 * The table is filled once from the facilities; run() then looks the name up, wraps the arguments
 * in an OpArgs and passes that on with the reply. Reads through OpArgs do not stop at a bad value:
 * they record the first error, which refuse() later sends as the rejection.
 */
#include "shell/operations.h"

#include <cmath>

namespace varnoke::shell {

// Arguments that are not an object count as having no keys. The pointer leads into the caller's
// JSON and is good no longer than that.
const Json* OpArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

void OpArgs::fail(std::string_view key, const std::string& reason) {
  if (error_) return;
  error_ = "invalid args `" + std::string(key) + "` for command `" + operation_ + "`: " + reason;
}

std::optional<std::string> OpArgs::text(std::string_view key) {
  return decoded<std::string>(key, base::decode_text);
}

bool OpArgs::flag_or(std::string_view key, bool fallback) {
  return decoded<bool>(key, base::decode_flag).value_or(fallback);
}

std::optional<double> OpArgs::number(std::string_view key, double min, double max,
                                     std::string_view wanted) {
  return decoded<double>(key, [&](const Json& v) -> Result<double> {
    if (!v.is_number()) return make_error(base::invalid_type(v, wanted));
    double d = v.get<double>();
    // With a range of 0 to 32767, 40000 gets the invalid value error here, while the text "800"
    // has already failed above as a wrong type.
    if (!std::isfinite(d) || d < min || d > max) return make_error(base::invalid_value(v, wanted));
    return d;
  });
}

std::vector<std::string> OpArgs::text_list(std::string_view key) {
  return decoded<std::vector<std::string>>(key, base::decode_text_list)
      .value_or(std::vector<std::string>{});
}

const Json* OpArgs::object(std::string_view key) {
  const Json* found = find(key);
  if (found != nullptr && !found->is_object()) {
    fail(key, base::invalid_type(*found, "a map"));
    return nullptr;
  }
  return found;
}

Json OpArgs::value(std::string_view key) const {
  const Json* found = find(key);
  return found ? *found : Json(nullptr);
}

bool OpArgs::refuse(const Reply& reply) const {
  if (!error_) return false;
  reply->reject(*error_);
  return true;
}

void answer_null(Shell&, Window&, OpArgs&, const Reply& reply) {
  reply->resolve(nullptr);
}

OperationTable::OperationTable(const std::vector<Plugin>& plugins) {
  std::vector<Facility> facilities = {app_facility(),  resources_facility(), event_facility(),
                                      path_facility(), window_facility(),    webview_facility()};
  for (Plugin p : plugins) {
    switch (p) {
      case Plugin::Process:
        facilities.push_back(process_facility());
        break;
      case Plugin::Updater:
        facilities.push_back(updater_facility());
        break;
      case Plugin::Dialog:
        facilities.push_back(dialog_facility());
        break;
    }
  }
  // The row "join" of the facility "path" gets the key "plugin:path|join". emplace keeps the first
  // entry of a key, so a plugin listed twice changes nothing.
  for (const Facility& f : facilities)
    for (const OperationRow& row : f.rows)
      ops_.emplace("plugin:" + std::string(f.name) + "|" + std::string(row.name), row.run);
}

void OperationTable::run(Shell& shell, Window& caller, const std::string& name, const Json& args,
                         const Reply& reply) const {
  auto it = ops_.find(name);
  if (it == ops_.end()) {
    // Granted, but not offered on this platform (tray, menus, images).
    reply->reject("not implemented yet: " + name);
    return;
  }
  // `in` ends with this call and refers to args, so an operation that answers later must copy what
  // it needs before it returns.
  OpArgs in(name, args);
  it->second(shell, caller, in, reply);
}

}  // namespace varnoke::shell

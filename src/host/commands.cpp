/*
 * Builds the table that ties the host command names to their handlers, all on the Sync route. Two
 * small adapters turn a constant and the exit call into handlers.
 */
#include "host/commands.h"

#include "host/host_info.h"
#include "host/service_processes.h"
#include "platform/constants.h"

namespace varnoke::host {
namespace {

using namespace base;
constexpr auto S = Route::Sync;

std::string platform_key() {
  return platform::kPlatformKey;
}

Status exit_app(Context& app) {
  app.exit(0);
  return unit;
}

}  // namespace

// A row's trailing entries follow the handler's parameters in order: stop_service takes ctx, then
// the text "serviceId".
Feature feature() {
  return {{
              command("open_in_os", S, open_in_os, text("target")),
              command("get_machine_id", S, get_machine_id),
              command("exit_app", S, exit_app, ctx),
              command("get_network_details", S, get_network_details),
              command("get_system_info", S, get_system_info),
              command("get_system_stats", S, get_system_stats),
              command("get_platform_key", S, platform_key),
              command("stop_service", S, stop_service, ctx, text("serviceId")),
              command("check_service_status", S, check_service_status, ctx, text("serviceId")),
          },
          nullptr};
}

}  // namespace varnoke::host

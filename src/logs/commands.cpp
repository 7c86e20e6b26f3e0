/*
 * Registers the log reader as a synchronous command whose one text argument, logType, selects the
 * log.
 */
#include "logs/commands.h"

#include "logs/server_logs.h"

namespace varnoke::logs {

using namespace base;
constexpr auto S = Route::Sync;

Feature feature() {
  return {{
              command("read_server_logs", S, read_server_logs, ctx, text("logType")),
          },
          nullptr};
}

}  // namespace varnoke::logs

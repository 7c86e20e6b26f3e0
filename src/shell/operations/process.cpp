// The process plugin: the page restarts the application after an update.
#include "shell/operations.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {
namespace {

void restart(Shell& s, Window&, OpArgs&, const Reply& r) {
  r->resolve(nullptr);
  s.main_thread().post_when_idle([&s] { s.restart(); });
}

}  // namespace

Facility process_facility() {
  return {"process", {{"restart", restart}}};
}

}  // namespace varnoke::shell

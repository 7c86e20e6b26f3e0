#include "app/pending.h"

namespace varnoke::app {

using namespace base;
constexpr auto S = Route::Sync;
constexpr auto T = Route::Task;
constexpr auto todo = not_implemented;

// Commands whose feature is not built yet: the arguments are decoded in
// full, then the call answers "not implemented yet: {name}". A feature that
// builds one moves its row into its own table.
Feature pending_feature() {
  return {{}, nullptr};
}

}  // namespace varnoke::app

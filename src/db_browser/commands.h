#pragma once

#include "base/command.h"

namespace varnoke::db_browser {

// The commands of this feature, one row each.
base::Feature feature();

}  // namespace varnoke::db_browser

#pragma once

#include "base/command.h"

namespace varnoke::dbadmin {

// The commands of this feature, one row each.
base::Feature feature();

}  // namespace varnoke::dbadmin

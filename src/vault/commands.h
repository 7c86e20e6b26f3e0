#pragma once

#include "base/command.h"

namespace varnoke::vault {

// The commands of this feature, one row each.
base::Feature feature();

}  // namespace varnoke::vault

#pragma once

#include "base/command.h"

namespace varnoke::terminals {

// The commands of this feature, one row each.
base::Feature feature();

}  // namespace varnoke::terminals

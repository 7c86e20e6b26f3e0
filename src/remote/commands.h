#pragma once

#include "base/command.h"

namespace varnoke::remote {

// The commands of this feature, one row each.
base::Feature feature();

}  // namespace varnoke::remote

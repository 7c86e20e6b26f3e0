#pragma once

#include "base/command.h"

namespace varnoke::php {

// The commands of this feature, one row each.
base::Feature feature();

}  // namespace varnoke::php

#pragma once

#include "base/command.h"

namespace varnoke::app {

// The rows of the commands not built yet.
base::Feature pending_feature();

}  // namespace varnoke::app

#pragma once

// Handing a target over to the desktop.

#include <string>

#include "base/result.h"

namespace varnoke::platform {

// Hands `target` (address, file or folder) to the desktop's opener
// (xdg-open, found through PATH), as one argument, no shell involved; does
// not wait for it. The error is the system's text when it cannot be started.
Status open_with_desktop(const std::string& target);

}  // namespace varnoke::platform

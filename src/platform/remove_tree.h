#pragma once

#include <filesystem>

#include "base/result.h"

namespace varnoke::platform {

// Removes `path` with everything in it. Symbolic links are removed as links,
// never followed, wherever they stand (also `path` itself); every folder is
// opened relative to its parent, so a folder swapped for a link meanwhile is
// not entered either. Stops at the first failure with the system's error
// text; what was removed before it stays removed.
Status remove_tree(const std::filesystem::path& path);

}  // namespace varnoke::platform

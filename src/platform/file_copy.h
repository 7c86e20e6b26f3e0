#pragma once

#include "base/fd_io.h"

namespace varnoke::platform {

// Copies everything from `from`'s position to its end into `to`, in the
// kernel where the two files allow it, else through a buffer.
base::IoStatus copy_file_data(int from, int to);

}  // namespace varnoke::platform

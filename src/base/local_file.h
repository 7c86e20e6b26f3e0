#pragma once

#include <filesystem>

#include "base/result.h"
#include "base/unique_fd.h"

// Opening a local file whose content is to be read: only a regular file is
// read at all.
namespace varnoke::base {

// Opens `path` (links followed) for reading. A folder, a named pipe, a device
// or a socket is refused before anything is read from it, and without
// waiting for a writer of a named pipe: "not a regular file (a named pipe)".
// Any other failure is the system's text ("No such file or directory (os
// error 2)").
Result<UniqueFd> open_regular_file(const std::filesystem::path& path);

}  // namespace varnoke::base

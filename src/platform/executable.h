#pragma once

#include <filesystem>

#include "base/result.h"

namespace varnoke::platform {

// Whether `program` (links followed) is a program this machine can start:
// a regular file we may execute that is either an ELF program built for this
// machine's processor and word size, or a script whose "#!" interpreter is
// an absolute path we may execute. The reason when not; a missing file
// answers the system's error text.
Status check_runnable(const std::filesystem::path& program);

}  // namespace varnoke::platform

#pragma once

// A starting server's log: where this start's lines begin, and why a server
// that ended during its start did so.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/process.h"

namespace varnoke::db_servers {

// The size of a file, 0 when it cannot be told.
uint64_t size_on_disk(const std::filesystem::path& file);

// Why a server that ended during its start did so: the first line it wrote to
// its log from `offset` on that reports an error ("[ERROR]", "FATAL:",
// "PANIC:"), else its first line that is not blank, else how it ended.
std::string exit_cause(const std::filesystem::path& log, uint64_t offset,
                       const platform::ExitStatus& status);

}  // namespace varnoke::db_servers

#pragma once

// A starting server's log: where this start's lines begin, and why a server
// that ended during its start did so.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"

namespace varnoke::db_servers {

// The size of a file, 0 when it cannot be told.
uint64_t size_on_disk(const std::filesystem::path& file);

// What the log holds from `offset` on (at most its first 4 MiB). Nothing
// when it is no regular file or cannot be read: a named pipe put in its
// place is never waited for.
std::optional<std::string> written_since(const std::filesystem::path& log, uint64_t offset);

// Why a server that ended during its start did so: the first line it wrote to
// its log from `offset` on that reports an error ("[ERROR]", "FATAL:",
// "PANIC:"), else its first line that is not blank, else how it ended.
std::string exit_cause(const std::filesystem::path& log, uint64_t offset,
                       const platform::ExitStatus& status);

}  // namespace varnoke::db_servers

#pragma once

// Recent text of the servers' logs.

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/context.h"
#include "base/result.h"

namespace varnoke::logs {

// How much of a log's end one read answers.
inline constexpr size_t kLogTailBytes = 51200;

// The end of a log file: the whole file when it has at most kLogTailBytes,
// otherwise its last kLogTailBytes without the partial first line (when the
// tail holds a line feed). Only a regular file is read. Errors: the system's
// text, "not a regular file: <path>" (a named pipe, a device), or "stream did
// not contain valid UTF-8".
Result<std::string> read_log_tail(const std::filesystem::path& file);

// Commands.
Result<std::string> read_server_logs(base::Context& app, const std::string& log_type);

}  // namespace varnoke::logs

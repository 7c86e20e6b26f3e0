#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"

// The local services by their ids ("apache", "php", "mysql", "postgresql"):
// stopping them, finding out whether they run, and starting a bare PHP
// FastCGI server. Only the program's own servers count: processes of this
// user started from the install folder or the data folder (see
// platform::find_by_image); the system's servers are never touched.
namespace varnoke::host {

// The folders whose programs count as the application's own: the install
// folder and the data folder.
std::vector<std::filesystem::path> own_program_roots(const base::Context& app);

// Kills every process of the service with its process tree. Answers
// "Đã dừng thành công service {id}" whether or not one ran.
Result<std::string> stop_service(base::Context& app, const std::string& service_id);

// The PID of the service's server (the tree root: Apache's parent,
// PostgreSQL's postmaster), or nothing when none runs. "php" is refused.
Result<std::optional<uint32_t>> check_service_status(base::Context& app,
                                                     const std::string& service_id);

// Starts <data>/binaries/php-win/<version>/php-cgi -b 127.0.0.1:<port>,
// detached. Answers "PID: {pid}". Port 0 is refused.
Result<std::string> start_php(base::Context& app, const std::string& version, uint16_t port);

}  // namespace varnoke::host

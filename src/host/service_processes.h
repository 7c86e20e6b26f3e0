#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"

// The local services by their ids ("apache", "php", "mysql", "postgresql"):
// stopping them and finding out whether they run. Only the program's own servers count: processes
// of this user started from the install folder or the data folder (see platform::find_by_image);
// the system's servers are never touched.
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

}  // namespace varnoke::host

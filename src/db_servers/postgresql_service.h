#pragma once

// The PostgreSQL service: installed versions, each major's cluster folder
// with its postgresql.conf, and the start of a server.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace varnoke::db_servers {

// <data>/postgresql_data_{major}.
std::filesystem::path postgresql_data_dir(const std::filesystem::path& app_data_dir,
                                          std::string_view version);

// Where a started server's output goes: postgresql.log in its data folder.
std::filesystem::path postgresql_log_path(const std::filesystem::path& app_data_dir,
                                          std::string_view version);

// The server's configuration file, its data folder created first (a failure
// to create it shows at the file's own use).
std::filesystem::path postgresql_config_path(const std::filesystem::path& app_data_dir,
                                             std::string_view version);

// The postgresql.conf written into a data folder that has none.
std::string_view postgresql_config_template();

// Writes the version's default postgresql.conf when it has none yet.
Status ensure_postgresql_config(base::Context& app, const std::string& version);

// Commands.
std::vector<std::string> get_postgresql_versions(base::Context& app);
Result<std::string> get_postgresql_config(base::Context& app, const std::string& version);
Result<std::string> save_postgresql_config(base::Context& app, const std::string& version,
                                           const std::string& content);
Result<std::string> start_postgresql(base::Context& app, const std::string& version, uint16_t port);

}  // namespace varnoke::db_servers

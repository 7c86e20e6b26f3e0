#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "remote/file_entry.h"

// The commands that reach vault servers: the connection test and the file
// manager's listing, transfers, deletions and folder creation.
namespace varnoke::remote {

Result<std::string> test_server_connection(const base::Context& app, std::optional<std::string> id,
                                           std::string host, uint16_t port, std::string protocol,
                                           std::string username,
                                           std::optional<std::string> password);

Result<std::vector<FileEntry>> list_remote_dir(const base::Context& app, std::string server_id,
                                               std::string path);
Result<std::string> upload_file(const base::Context& app, std::string server_id,
                                std::string local_path, std::string remote_path);
Result<std::string> download_file(const base::Context& app, std::string server_id,
                                  std::string remote_path, std::string local_path);
Result<std::string> delete_remote(const base::Context& app, std::string server_id,
                                  std::string path);
Result<std::string> create_remote_dir(const base::Context& app, std::string server_id,
                                      std::string path);

}  // namespace varnoke::remote

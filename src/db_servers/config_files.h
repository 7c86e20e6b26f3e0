#pragma once

// The configuration file of a database server version, read and replaced
// whole by the configuration editor.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace varnoke::db_servers {

// What differs between the configuration files of the two database servers.
struct ConfigKind {
  std::filesystem::path (*path)(const std::filesystem::path& app_data_dir,
                                std::string_view version);
  std::string_view (*default_text)(std::string_view version);
};

// The configuration file of a server version, written from its default text
// first when it is missing.
Result<std::string> read_server_config(base::Context& app, const ConfigKind& kind,
                                       const std::string& version);
// Replaces the configuration file of a server version; answers the saved text.
Result<std::string> save_server_config(base::Context& app, const ConfigKind& kind,
                                       const std::string& version, const std::string& content);

}  // namespace varnoke::db_servers

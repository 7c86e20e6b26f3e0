#pragma once

// Create, drop, rename, export and import the databases of a version's MySQL
// server through the version's own client tools, as root.

#include <string>

#include "base/context.h"
#include "base/result.h"

namespace varnoke::db_admin {

// Whether create and drop accept a database name: not empty, and without a
// backtick, a single or double quote or a semicolon.
bool is_accepted_database_name(std::string_view name);

// How the server names a database's folder: "." as "@002e", "-" as "@002d".
std::string encoded_folder_name(std::string_view name);

Result<std::string> create_database(base::Context& app, const std::string& version,
                                    const std::string& db_name);
Result<std::string> drop_database(base::Context& app, const std::string& version,
                                  const std::string& db_name);
Result<std::string> rename_database(base::Context& app, const std::string& version,
                                    const std::string& old_name, const std::string& new_name);
Result<std::string> export_database(base::Context& app, const std::string& version,
                                    const std::string& db_name, const std::string& save_path);
Result<std::string> import_database(base::Context& app, const std::string& version,
                                    const std::string& db_name, const std::string& file_path);

}  // namespace varnoke::db_admin

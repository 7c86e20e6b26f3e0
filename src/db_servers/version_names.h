#pragma once

// A server version's text: its major part, the data folder it selects, and
// the answer to a text that names no version.

#include <string>
#include <string_view>

#include "base/result.h"

namespace varnoke::db_servers {

// The text before the first ".", or the whole version when it has none.
std::string version_major(std::string_view version);

// "mysql_data" when the major part is exactly "5", else "mysql_data_{major}".
std::string mysql_data_dir_name(std::string_view version);
// "postgresql_data_{major}".
std::string postgresql_data_dir_name(std::string_view version);

// The answer to a version that names no single folder.
Error invalid_version_error(std::string_view version);

}  // namespace varnoke::db_servers

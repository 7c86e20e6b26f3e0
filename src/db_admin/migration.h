#pragma once

// Taking MySQL data over from another installation, on files only: a scan of
// a foreign data folder, a copy of chosen database folders, and a clone of a
// whole data folder followed by a reset of root's password to empty.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace varnoke::db_admin {

// Copies the folder tree `from` into `to` (created when missing), merging
// with what is there: a file of the same name is replaced. Folders and
// regular files are copied; a link is copied as what it points to when that
// lies inside `from`, and left out otherwise (pointing outside, dangling, or
// back up into its own folders); sockets, pipes and devices are left out.
// Answers the links left out. The first failure ends the copy; what was
// copied before it stays.
Result<std::vector<std::string>> copy_dir_recursive(const std::filesystem::path& from,
                                                    const std::filesystem::path& to);

// The pair [list of ExternalDatabase, whether the folder holds ibdata1].
Result<Json> list_external_databases(const std::string& path);

// Copies the named database folders of `source_path` into the MySQL data
// folder: `mysql_data`, or the data folder of `version` when one is given.
// Refused while our MySQL runs on that folder. Each database is read through,
// copied into a staging folder inside the data folder that MySQL does not
// list, and moved into place (merged into a database of the same name) only
// when whole: one that fails leaves nothing of it, and those moved before it
// stay.
Result<std::string> migrate_mysql_databases(base::Context& app, const std::string& source_path,
                                            const std::vector<std::string>& db_names,
                                            const std::optional<std::string>& version);

// Replaces the version's data folder (kept aside as mysql_data_bak_{time}) by
// a copy of `source_path`, then resets root's password to empty. What the
// reset needs and whether the whole source reads are checked first; the copy
// is made in a staging folder beside the data folder, and the old folder is
// moved aside only once the copy is whole (and put back when the copy cannot
// take its place). Both migrations name the links they left out.
Result<std::string> migrate_full_mysql_instance(base::Context& app, const std::string& source_path,
                                                const std::string& version);

}  // namespace varnoke::db_admin

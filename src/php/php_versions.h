#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

// The installed PHP versions and the common settings of their php.ini.
namespace varnoke::php {

// The eight settings the PHP manager shows, in the order it reads them.
extern const std::vector<std::string> kPhpSettingKeys;

// The names of the version folders, sorted by their bytes (8.10.0 before
// 8.2.0); dot-names and files are left out. Never fails: no folder, no
// versions.
std::vector<std::string> get_php_versions(base::Context& app);

// Removes the version folder and the version's Apache module files
// ("php{version}_…"). Links inside the folder are removed, never followed.
Result<std::string> delete_php_version(base::Context& app, const std::string& version);

// The eight settings of the version's php.ini, each "" when php.ini has no
// line for it.
Result<Json> get_php_settings(base::Context& app, const std::string& version);

// Writes each key's value into the version's php.ini (see
// php_ini::write_settings). Keys that cannot name a setting line and values
// holding line breaks or double quotes are refused and nothing is written.
Status save_php_settings(base::Context& app, const std::string& version,
                         const std::map<std::string, std::string>& settings);

}  // namespace varnoke::php

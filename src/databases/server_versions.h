#pragma once

// What the MySQL and PostgreSQL services share: version texts and the
// folders they select, the installed-version lists, the look-up of a
// version's base folder, and small file helpers with the system's error
// texts.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"

namespace varnoke::databases {

// Folders of the binaries tree (the same names on every platform).
inline constexpr const char* kMysqlVersionsFolder = "binaries/mysql-win";
inline constexpr const char* kPostgresqlVersionsFolder = "binaries/postgresql-win";

// Whether `version` names a single folder: not empty, not "." or "..", and
// free of "/", "\", ":" and NUL.
bool is_plain_version_name(std::string_view version);

// The text before the first ".", or the whole version when it has none.
std::string version_major(std::string_view version);

// "mysql_data" when the major part is exactly "5", else "mysql_data_{major}".
std::string mysql_data_dir_name(std::string_view version);
// "postgresql_data_{major}".
std::string postgresql_data_dir_name(std::string_view version);

// The answer to a version that names no single folder.
Error invalid_version_error(std::string_view version);

// The names of the folders in `dir` (links to folders count), valid UTF-8
// only, in ascending byte order. Empty when `dir` is missing or unreadable.
std::vector<std::string> list_version_folders(const std::filesystem::path& dir);

// The base folder of `version` of a server kind: the first of
// <data>/<versions>/<version>, <install>/<versions>/<version> and
// <data>/<versions> (a flat install) that holds `program` (relative to the
// base folder). Nothing when none does.
struct VersionLookup {
  std::filesystem::path data_candidate;                    // candidate 1
  std::optional<std::filesystem::path> install_candidate;  // candidate 2
  std::optional<std::filesystem::path> found;
};
VersionLookup find_version_folder(const std::filesystem::path& data_dir,
                                  const std::optional<std::filesystem::path>& install_dir,
                                  std::string_view versions_folder, std::string_view version,
                                  const std::filesystem::path& program);

// A path as it goes into a server's arguments: every backslash turned into
// "/" and a leading "//?/" removed.
std::string path_text(const std::filesystem::path& path);

// Creates `dir` with its missing parents.
Status create_folder(const std::filesystem::path& dir);

// Reads a whole file as UTF-8 text. An unreadable file answers the system's
// text; bytes that are not UTF-8 answer "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

// Writes `content` as the whole file, created or truncated in place.
Status write_text_file(const std::filesystem::path& path, std::string_view content);

// Whether something (file, folder or link) exists at `path`.
bool entry_exists(const std::filesystem::path& path);

}  // namespace varnoke::databases

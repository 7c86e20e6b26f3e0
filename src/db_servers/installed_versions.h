#pragma once

// The installed versions of the two database servers: the folders of the
// binaries tree, their listing, and the look-up of a version's base folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/layout.h"

namespace varnoke::db_servers {

// Folders of the binaries tree (the same names on every platform).
inline constexpr const char* kMysqlVersionsFolder = platform::layout::kMysqlVersions;
inline constexpr const char* kPostgresqlVersionsFolder = platform::layout::kPostgresqlVersions;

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
// The first of <root>/<versions>/<version> over `roots` (the data folder,
// the install folder) that holds `program`; no flat install.
std::optional<std::filesystem::path> find_version_base(
    const std::vector<std::filesystem::path>& roots, std::string_view versions_folder,
    std::string_view version, const std::filesystem::path& program);
VersionLookup find_version_folder(const std::filesystem::path& data_dir,
                                  const std::optional<std::filesystem::path>& install_dir,
                                  std::string_view versions_folder, std::string_view version,
                                  const std::filesystem::path& program);

}  // namespace varnoke::db_servers

/*
 * Locates an installed server version by looking for its program file, not just for its folder.
 * find_version_folder tries the per-version folders through find_version_base, then the flat
 * layout, and also returns the candidate paths so that a caller can name them when nothing was
 * found.
 */
#include "db_servers/installed_versions.h"

#include "base/file_io.h"
#include "base/version_folders.h"

namespace fs = std::filesystem;

namespace varnoke::db_servers {

std::vector<std::string> list_version_folders(const fs::path& dir) {
  return base::version_folders(dir, {.non_utf8 = base::NonUtf8Name::Skip});
}

std::optional<fs::path> find_version_base(const std::vector<fs::path>& roots,
                                          std::string_view versions_folder,
                                          std::string_view version, const fs::path& program) {
  for (const fs::path& root : roots) {
    fs::path base = root / versions_folder / version;
    // A version folder that lacks the program is passed over, so a later root can still supply the
    // version.
    if (base::exists(base / program)) return base;
  }
  return std::nullopt;
}

VersionLookup find_version_folder(const fs::path& data_dir,
                                  const std::optional<fs::path>& install_dir,
                                  std::string_view versions_folder, std::string_view version,
                                  const fs::path& program) {
  VersionLookup lookup;
  lookup.data_candidate = data_dir / versions_folder / version;
  std::vector<fs::path> roots{data_dir};
  if (install_dir) {
    lookup.install_candidate = *install_dir / versions_folder / version;
    roots.push_back(*install_dir);
  }
  lookup.found = find_version_base(roots, versions_folder, version, program);
  // The flat folder carries no version in its path, so it matches whichever version was asked for
  // and is tried last.
  if (!lookup.found && base::exists(data_dir / versions_folder / program)) {
    lookup.found = data_dir / versions_folder;
  }
  return lookup;
}

}  // namespace varnoke::db_servers

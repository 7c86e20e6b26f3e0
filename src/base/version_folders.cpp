/*
 * Lists the folders directly inside a directory, filtering and repairing their names by the
 * caller's rules. Errors are not reported, only reflected in a shorter or empty list.
 */
#include "base/version_folders.h"

#include <algorithm>

#include "base/utf8.h"

namespace fs = std::filesystem;

namespace varnoke::base {

std::vector<std::string> version_folders(const fs::path& dir, const VersionFolderRules& rules) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // Kept apart from ec so that one entry whose type cannot be read is skipped without ending the
    // listing.
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;  // follows links: a link to a folder counts
    std::string name = it->path().filename().string();
    if (!rules.dot_names && name.starts_with(".")) continue;
    if (!is_valid_utf8(name)) {
      if (rules.non_utf8 == NonUtf8Name::Skip) continue;
      if (rules.non_utf8 == NonUtf8Name::Replace) name = utf8_lossy(name);
    }
    names.push_back(std::move(name));
  }
  // Byte order is not version order: "10.1" comes before "9.6".
  if (rules.sorted) std::sort(names.begin(), names.end());
  return names;
}

}  // namespace varnoke::base

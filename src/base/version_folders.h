#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The installed versions of a program kind are the folders below its
// versions folder; the features that list them differ only in these rules.
namespace varnoke::base {

// What becomes of a folder name that is not UTF-8.
enum class NonUtf8Name {
  Skip,     // left out
  Replace,  // kept, its ill-formed bytes as U+FFFD (utf8_lossy)
  Keep,     // kept byte for byte
};

struct VersionFolderRules {
  bool dot_names = true;  // names that start with "." count too
  NonUtf8Name non_utf8 = NonUtf8Name::Keep;
  bool sorted = true;  // ascending byte order; else the order the folder lists them in
};

// The names of the folders in `dir` (links to folders count, files and
// other entries do not), by `rules`. Empty when `dir` is missing or
// unreadable; a listing that fails part way keeps what it read.
std::vector<std::string> version_folders(const std::filesystem::path& dir,
                                         const VersionFolderRules& rules);

}  // namespace varnoke::base

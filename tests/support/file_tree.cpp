/*
 * Turns a folder's contents into a sorted set of names, and tests a file's owner execute bit.
 */
#include "support/file_tree.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace varnoke::test {

std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().lexically_relative(root).string();
    // is_directory() follows links, so a link to a folder must be excluded to get no slash.
    if (it->is_directory() && !it->is_symlink()) name += "/";
    out.insert(name);
  }
  return out;
}

bool is_executable(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

}  // namespace varnoke::test

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

// One entry of a local or remote folder listing.
namespace varnoke::remote {

struct FileEntry {
  std::string name;
  std::string path;  // the folder joined with the name, "/" between them
  bool is_dir = false;
  uint64_t size = 0;           // 0 for a folder
  uint64_t last_modified = 0;  // seconds since 1970; 0 when unknown

  bool operator==(const FileEntry&) const = default;
};

// {"name","path","isDir","size","lastModified"} in that order.
Json to_json(const FileEntry& entry);

// Folders first, then by the Unicode lower-case forms of the names compared
// as bytes; entries that compare equal keep their order (the sort is stable).
void sort_file_entries(std::vector<FileEntry>& entries);

// `folder` and `name` joined with one "/" (none added when the folder
// already ends with "/").
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace varnoke::remote

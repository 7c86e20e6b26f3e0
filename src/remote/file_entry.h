#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

// One entry of a local or remote folder listing, and the local side of the
// file manager (listing and deleting on this computer).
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

// Refuses a local path with a "." or ".." part: "/a/b/.." names /a, and a
// name built from a listing must never reach above the folder it was joined
// to.
Status refuse_dot_parts(const std::string& path);

// `folder` and `name` joined with one "/" (none added when the folder
// already ends with "/").
std::string join_path(std::string_view folder, std::string_view name);

// The entries of a local folder ("/" when `path` is empty): links are listed
// as files with their own size, ".DS_Store" is left out (every other name
// is listed, whatever it looks like); a path that is no folder lists as
// empty; a missing path is "Đường dẫn không tồn tại: {}".
Result<std::vector<FileEntry>> list_local_dir(std::string path);

// Removes a local file, or a folder with everything in it; a link is removed
// as a link, never followed.
Result<std::string> delete_local(std::string path);

}  // namespace varnoke::remote

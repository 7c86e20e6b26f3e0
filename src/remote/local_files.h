#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "remote/file_entry.h"

// The local side of the file manager: listing and deleting on this computer.
namespace varnoke::remote {

// Refuses a local path with a "." or ".." part: "/a/b/.." names /a, and a
// name built from a listing must never reach above the folder it was joined
// to.
Status refuse_dot_parts(const std::string& path);

// The entries of a local folder ("/" when `path` is empty): links are listed
// as files with their own size, ".DS_Store" is left out (every other name
// is listed, whatever it looks like); a path that is no folder lists as
// empty; a missing path is "Đường dẫn không tồn tại: {}".
Result<std::vector<FileEntry>> list_local_dir(std::string path);

// Removes a local file, or a folder with everything in it; a link is removed
// as a link, never followed.
Result<std::string> delete_local(std::string path);

}  // namespace varnoke::remote

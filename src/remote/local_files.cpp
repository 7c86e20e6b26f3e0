/*
 * Lists and deletes on the local disk for the file manager. Both operations look at an entry
 * without following links, so a link to a folder counts as a file in the listing and in deletion
 * alike. Listing tolerates entries it cannot read, while deletion reports each failure it meets.
 */
#include "remote/local_files.h"

#include <filesystem>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/utf8.h"
#include "platform/remove_tree.h"

namespace varnoke::remote {

// Whole parts are compared, so names such as "a..b" or "..." pass.
Status refuse_dot_parts(const std::string& path) {
  for (const auto& part : std::filesystem::path(path)) {
    if (part == "." || part == "..") {
      return make_error("Đường dẫn không được chứa \".\" hay \"..\": " + path);
    }
  }
  return unit;
}

Result<std::vector<FileEntry>> list_local_dir(std::string path) {
  const std::string folder = path.empty() ? std::string("/") : path;
  if (!base::exists(folder)) return make_error("Đường dẫn không tồn tại: " + folder);
  std::vector<FileEntry> entries;
  auto dir = base::open_file(folder, {.folder = true, .nonblocking = true});
  if (!dir) return entries;
  auto names = base::folder_names(dir->get());
  if (!names) return entries;
  for (const std::string& raw : *names) {
    if (raw == ".DS_Store") continue;
    // Looked up by its raw name within the open folder; an entry that vanished meanwhile is
    // skipped. Only the text stored below is made valid UTF-8.
    auto info = base::file_info_at(dir->get(), raw, base::Links::Keep);
    if (!info) continue;
    FileEntry entry;
    entry.name = base::utf8_lossy(raw);
    entry.path = join_path(base::utf8_lossy(folder), entry.name);
    entry.is_dir = info->is_folder();
    entry.size = entry.is_dir ? 0 : info->size;
    entry.last_modified =
        info->modified_seconds > 0 ? static_cast<uint64_t>(info->modified_seconds) : 0;
    entries.push_back(std::move(entry));
  }
  sort_file_entries(entries);
  return entries;
}

Result<std::string> delete_local(std::string path) {
  // "/a/b/.." names /a: removing the tree of what the path spells would empty
  // a folder the user never picked before failing on the name itself.
  if (auto plain = refuse_dot_parts(path); !plain) return plain.take_error();
  if (!base::exists(path)) return make_error("File/Thư mục không tồn tại");
  // Keeping links matters here: a link to a folder must reach remove_file, not remove_tree.
  auto info = base::file_info(path, base::Links::Keep);
  if (!info) return make_error("Lỗi đọc metadata: " + info.error().text());
  if (info->is_folder()) {
    if (auto removed = platform::remove_tree(path); !removed) {
      return make_error("Lỗi xoá thư mục: " + removed.error());
    }
  } else if (auto removed = base::remove_file(path); !removed) {
    return make_error("Lỗi xoá file: " + removed.error().text());
  }
  return std::string("Đã xoá thành công");
}

}  // namespace varnoke::remote

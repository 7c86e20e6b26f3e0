/*
 * Opens local files for reading and turns their content into bytes or UTF-8 text. Each read goes
 * through open_if_regular, which answers either a descriptor or the kind of thing found instead;
 * its callers turn that kind into their own refusal text. Whole reads then pass through read_whole
 * under a byte limit, while the tail read works from the size and an offset. No state is kept
 * between calls, and each descriptor is owned by a UniqueFd.
 */
#include "base/file_read.h"

#include <cerrno>
#include <string>

#include "base/text.h"
#include "base/utf8.h"

namespace fs = std::filesystem;

namespace varnoke::base {
namespace {

// What a file that is not a regular one is, in a few words.
const char* kind_of(FileKind kind) {
  switch (kind) {
    case FileKind::Folder:
      return "a folder";
    case FileKind::Pipe:
      return "a named pipe";
    case FileKind::Device:
      return "a device";
    case FileKind::Socket:
      return "a socket";
    default:
      return "not a file";
  }
}

// The whole of the regular file `path` opened as `fd`; more than `limit`
// bytes is refused with a text that states the limit.
Result<std::string> read_whole(int fd, const fs::path& path, size_t limit) {
  auto bytes = read_all(fd, limit);
  // Only the limit's own error is reworded here; any other read failure keeps the system's text.
  if (!bytes && bytes.error().code == EFBIG) {
    return make_error("file is larger than " + size_text(limit) +
                      ", the most accepted: " + path.string());
  }
  if (!bytes) return bytes.take_error();
  return std::move(*bytes);
}

}  // namespace

std::string not_regular_text(FileKind kind) {
  return std::string("not a regular file (") + kind_of(kind) + ")";
}

std::string named_not_regular_text(FileKind kind, const fs::path& path) {
  if (kind == FileKind::Folder) return os_error_message(EISDIR);
  return "not a regular file: " + path.string();
}

IoResult<RegularFileOpen> open_if_regular(const fs::path& path) {
  // Looked at first, so that a device is never even opened; then checked
  // again on what was opened, in case the path changed in between.
  auto before = file_info(path);
  if (!before) return before.error();
  if (!before->is_regular()) return RegularFileOpen{UniqueFd(), before->kind};
  // Should a named pipe take the file's place after the first look, this open returns at once and
  // the second check refuses it.
  auto fd = open_file(path, {.nonblocking = true});
  if (!fd) return fd.error();
  auto opened = file_info(fd->get());
  if (!opened) return opened.error();
  if (!opened->is_regular()) return RegularFileOpen{UniqueFd(), opened->kind};
  // Non-blocking mode served the open alone; callers get a descriptor in blocking mode.
  if (auto blocking = set_blocking(fd->get()); !blocking) return blocking.error();
  return RegularFileOpen{std::move(*fd), FileKind::Regular};
}

Result<UniqueFd> open_regular_file(const fs::path& path) {
  auto opened = open_if_regular(path);
  if (!opened) return opened.take_error();
  if (!opened->fd) return make_error(not_regular_text(opened->kind));
  return std::move(opened->fd);
}

Result<UniqueFd> open_named_regular_file(const fs::path& path) {
  auto opened = open_if_regular(path);
  if (!opened) return opened.take_error();
  if (!opened->fd) return make_error(named_not_regular_text(opened->kind, path));
  return std::move(opened->fd);
}

Result<std::optional<std::string>> read_file_bytes(const fs::path& path) {
  auto opened = open_if_regular(path);
  if (!opened) {
    // This also covers a file removed between the first look and the open, since both report
    // ENOENT.
    if (opened.error().code == ENOENT) return std::optional<std::string>();
    return opened.take_error();
  }
  if (!opened->fd) return make_error(named_not_regular_text(opened->kind, path));
  auto bytes = read_whole(opened->fd.get(), path, kFileBytesLimit);
  if (!bytes) return bytes.take_error();
  return std::optional<std::string>(std::move(*bytes));
}

Result<std::string> read_regular_file(const fs::path& path, size_t limit) {
  auto fd = open_named_regular_file(path);
  if (!fd) return fd.take_error();
  return read_whole(fd->get(), path, limit);
}

Result<std::string> read_utf8_text(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes.take_error();
  // read_file_bytes answers a missing file with an empty optional, which becomes an error again
  // here.
  if (!*bytes) return make_error(os_error_message(ENOENT));
  if (!is_valid_utf8(**bytes)) return make_error(std::string(kInvalidUtf8Text));
  return std::move(**bytes);
}

Result<std::string> read_file_tail(const fs::path& path, size_t limit) {
  auto fd = open_named_regular_file(path);
  if (!fd) return fd.take_error();
  auto info = file_info(fd->get());
  if (!info) return info.take_error();
  // The sizes are unsigned, so they are compared before subtracting. With a limit of 30, a file of
  // 100 bytes is read from offset 70, and one of 20 bytes from 0.
  const uint64_t from = info->size > limit ? info->size - limit : 0;
  std::string text(static_cast<size_t>(info->size - from), '\0');
  auto got = read_up_to_at(fd->get(), text.data(), text.size(), static_cast<int64_t>(from));
  if (!got) return got.take_error();
  // The file may have shrunk since its size was taken; without this the unread end would stay as
  // zero bytes, which pass the UTF-8 check.
  text.resize(*got);
  if (from > 0) {
    if (const size_t lf = text.find('\n'); lf != std::string::npos) text.erase(0, lf + 1);
  }
  // Checked after the cut, so a character split at the start offset goes with the dropped partial
  // line.
  if (!is_valid_utf8(text)) return make_error(std::string(kInvalidUtf8Text));
  return text;
}

}  // namespace varnoke::base

/*
 * Downloads a version's ZIP archive, refuses one that would unpack too large, and writes its
 * entries below a destination folder. fetch_version_archive does the download and the size check,
 * so the archive it returns has already passed the limits. unpack_version_archive then walks the
 * placeable entries, strips a shared top folder, resolves each path and hands files and folders to
 * place_entry; links wait in a list until make_links runs at the end. Failure texts name the shown
 * folder, not the one being written to.
 */
#include "installer/version_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <system_error>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace varnoke::installer {
namespace {

constexpr std::string_view kConnectError = "Lỗi kết nối Server: ";
constexpr std::string_view kBodyError = "Lỗi tải dữ liệu: ";
constexpr std::string_view kZipError = "Lỗi đọc file ZIP: ";

// Folders that cannot be made are not failures here: a file below one then
// fails to be created.
constexpr PlaceTexts kVersionTexts{
    nullptr, nullptr, "Lỗi tạo file {}: {}", "Lỗi ghi file {}: {}", true, "Lỗi đọc file ZIP: {}"};

std::string_view first_component(std::string_view name) {
  // Both separators are needed because common_top_folder passes names that have not been through
  // relative_name. A name without a separator is returned whole.
  return name.substr(0, name.find_first_of("/\\"));
}

std::string mib(uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

// The longest link target taken (the system's own limit on a path).
constexpr uint64_t kMaxLinkTarget = 4095;

// The target of a link at depth `depth` below the root (the number of
// folders above it), as it will be written: the leading ".." parts, then
// the names, "." and empty parts dropped. Nothing when it is absolute, climbs
// above the root, or goes up again after going down.
std::optional<std::string> link_target(std::string_view raw, size_t depth) {
  // A NUL inside the target would cut it short when it is handed to the system as a C string.
  if (raw.empty() || raw.front() == '/' || raw.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  size_t ups = 0;
  std::vector<std::string_view> names;
  for (std::string_view part : split_name(raw, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // "lib/../x" is refused rather than shortened to "x": if "lib" is itself a link, going up
      // from it leads somewhere else than the text suggests.
      if (!names.empty()) return std::nullopt;
      ++ups;
    } else {
      names.push_back(part);
    }
  }
  // For a link at "lib/php/x.so" the depth is 2, so "../../share" still ends inside the root and
  // "../../../share" does not.
  if (ups > depth) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < ups; ++i) out += i == 0 ? ".." : "/..";
  for (std::string_view name : names) {
    if (!out.empty()) out += '/';
    out.append(name);
  }
  return out.empty() ? std::string(".") : out;
}

// Opens (creating what is missing) the folder `parts` below `root_fd`, one
// part at a time and never through a link. ELOOP or ENOTDIR when a part is
// a link or a file.
base::IoResult<base::UniqueFd> open_folder_below(int root_fd,
                                                 const std::vector<std::string>& parts) {
  auto at = base::duplicate(root_fd);
  if (!at) return at;
  for (const std::string& part : parts) {
    // An existing name passes here whatever it is; the open below, which takes only a folder and
    // follows no link, decides whether the walk may go on.
    if (auto made = base::make_folder_at(at->get(), part); !made && made.error().code != EEXIST) {
      return made.error();
    }
    auto next = base::open_file_at(at->get(), part, {.follow_links = false, .folder = true});
    if (!next) return next;
    at = std::move(next);
  }
  return at;
}

}  // namespace

// The environment can only lower the total: "5" gives 5 << 20 = 5242880 bytes, while an empty
// text, "5x" or a value not below the present limit changes nothing. As the value must be below
// total >> 20, the shift cannot overflow.
UnpackLimits unpack_limits() {
  UnpackLimits limits;
  if (const auto text = platform::env("VARNOKE_TEST_MAX_UNPACKED_MIB")) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text->c_str(), &end, 10);
    if (end != text->c_str() && *end == '\0' && value < (limits.total >> 20))
      limits.total = value << 20;
  }
  return limits;
}

// Judges by the sizes the entries state, so an oversized archive is refused before anything is
// unpacked. The ratios in `limits` must not be zero, as they are divisors.
Status check_unpacked_size(const ZipArchive& archive, const UnpackLimits& limits) {
  uint64_t total = 0;
  for (const ZipEntry& entry : archive.entries()) {
    if (entry.is_dir()) continue;
    // Dividing the size avoids the overflow that multiplying the compressed size could cause. The
    // division rounds down: with a ratio of 100 and 10 compressed bytes, 1099 bytes give 10 and
    // pass, 1100 give 11 and are refused. Entries up to `ratio_floor` are exempt.
    if (entry.size > limits.ratio_floor && entry.size / limits.ratio > entry.compressed_size) {
      return make_error(entry.name + ": the entry unpacks to more than " +
                        std::to_string(limits.ratio) + " times its compressed size");
    }
    // `total` never passes the limit, so the subtraction cannot wrap, whereas adding a huge size
    // first could. With a limit of 10 and 7 used, a size of 4 exceeds the remaining 3.
    if (entry.size > limits.total - total) {
      return make_error("the archive unpacks to more than " + mib(limits.total) +
                        ", the most accepted");
    }
    total += entry.size;
  }
  // Entries that each pass their own ratio can still be too much together, so the sum is held
  // against the size of the archive itself.
  if (total > limits.ratio_floor && total / limits.archive_ratio > archive.byte_size()) {
    return make_error("the archive unpacks to more than " + std::to_string(limits.archive_ratio) +
                      " times its size");
  }
  return unit;
}

Result<ZipArchive> fetch_version_archive(const std::string& url, std::string_view status_template,
                                         const ProgressFn& progress) {
  FetchResult fetched = http_fetch(url, progress);
  if (!fetched.body) {
    const FetchFailure& f = fetched.failure;
    // Each kind returns, which keeps the code below from using a body that is not there; a new
    // kind must return here too.
    switch (f.kind) {
      case FetchFailure::Kind::Connect:
        return make_error(std::string(kConnectError) + f.text);
      case FetchFailure::Kind::Status:
        // The template's first slot takes the status, its second the address.
        return make_error(fill(status_template, {f.status, url}));
      case FetchFailure::Kind::Body:
        return make_error(std::string(kBodyError) + f.text);
    }
  }
  auto archive = ZipArchive::open(std::move(*fetched.body));
  if (!archive) return make_error(std::string(kZipError) + archive.error());
  if (auto bounded = check_unpacked_size(*archive, unpack_limits()); !bounded) {
    return make_error(std::string(kZipError) + bounded.error());
  }
  return archive;
}

// A version folder without the marker counts as not installed. `marker` must be relative, since an
// absolute path would replace `version_dir` in the join.
bool is_version_installed(const fs::path& version_dir, const fs::path& marker) {
  return base::exists(version_dir) && base::exists(version_dir / marker);
}

// Slots are filled in order: "{}: {}" with "a" and "b" gives "a: b". A slot without a value
// disappears and surplus values are ignored. Inserted values are not searched again, so a path
// that contains "{}" stays intact.
std::string fill(std::string_view text, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  size_t from = 0;
  for (size_t at; (at = text.find("{}", from)) != std::string_view::npos; from = at + 2) {
    out.append(text.substr(from, at - from));
    if (next < values.size()) out.append(values[next++]);
  }
  out.append(text.substr(from));
  return out;
}

std::string relative_name(std::string_view safe_name) {
  return base::forward_slashes(safe_name);
}

namespace {

// Whether an entry (by its relative name) is what archivers of other systems
// add beside the content (resource forks, folder settings): never installed.
bool is_archive_junk(std::string_view relative) {
  return relative.starts_with("__MACOSX") || relative.find(".DS_Store") != std::string_view::npos;
}

}  // namespace

// Adds to `unsafe` without resetting it, so the caller can go on counting in the same variable;
// junk entries are left out uncounted. The results point into `archive`, which must outlive them,
// and keep its order.
std::vector<PlaceableEntry> placeable_entries(const ZipArchive& archive, size_t& unsafe) {
  std::vector<PlaceableEntry> placeable;
  for (const ZipEntry& entry : archive.entries()) {
    auto safe = entry.safe_name();
    if (!safe) {
      ++unsafe;
      continue;
    }
    std::string relative = relative_name(*safe);
    if (!is_archive_junk(relative)) placeable.push_back({&entry, std::move(relative)});
  }
  return placeable;
}

// "a/../b" gives "b", while "../a" and "a/../../b" give nothing because they leave the root on the
// way. "a/.." gives an empty list, the root itself, which is not an error; callers have to handle
// it separately.
std::optional<std::vector<std::string>> resolve_components(std::string_view relative) {
  std::vector<std::string> parts;
  for (std::string_view part : split_name(relative, "/")) {
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
  }
  return parts;
}

fs::path join(const fs::path& root, const std::vector<std::string>& components) {
  fs::path out = root;
  // A component starting with "/" would discard everything before it; parts from
  // resolve_components hold no "/", so they cannot do that.
  for (const std::string& part : components) out /= part;
  return out;
}

std::optional<EntryWriteError> write_entry_file(const ZipArchive& archive, const ZipEntry& entry,
                                                const fs::path& target) {
  // The mode matters only when the file is created; one that already exists keeps its permissions.
  const mode_t mode = entry.is_executable() ? 0755 : 0644;
  auto fd = base::open_file(target, {.access = base::Access::Write,
                                     .create = base::Create::Truncate,
                                     .follow_links = false,
                                     .mode = mode});
  if (!fd) return EntryWriteError{EntryWriteError::Kind::Create, fd.error().text()};
  std::optional<EntryWriteError> write_error;
  auto read = archive.read(entry, [&](std::string_view chunk) {
    auto written = base::write_all(fd->get(), chunk);
    if (!written)
      write_error = EntryWriteError{EntryWriteError::Kind::Write, written.error().text()};
    return written.ok();
  });
  // Looked at before `read`: a failed write stops the read through the callback's false, and the
  // cause to report is the write's, not the interrupted read.
  if (write_error) return write_error;
  if (!read) return EntryWriteError{EntryWriteError::Kind::Read, read.error()};
  // The system may report a delayed write error only on closing, so the file counts as written
  // only after this succeeds.
  if (int error = fd->close_now()) {
    return EntryWriteError{EntryWriteError::Kind::Write, base::os_error_message(error)};
  }
  return std::nullopt;
}

// Writes below `root` but names `shown` in its texts. `folder` and `parent` may be null, and a
// folder that cannot be made is then passed over; the other texts are used unchecked and must be
// set.
Status place_entry(const ZipArchive& archive, const ZipEntry& entry, const fs::path& root,
                   const fs::path& shown, const fs::path& relative, const PlaceTexts& texts) {
  const fs::path target = root / relative;
  std::error_code ec;
  if (entry.is_dir()) {
    fs::create_directories(target, ec);
    if (ec && texts.folder) return make_error(fill(texts.folder, {base::os_error_message(ec)}));
    return unit;
  }
  // The parent is made for each file, since an archive need not hold entries for its folders or
  // list them first.
  fs::create_directories(target.parent_path(), ec);
  if (ec && texts.parent) return make_error(fill(texts.parent, {base::os_error_message(ec)}));
  auto failed = write_entry_file(archive, entry, target);
  if (!failed) return unit;
  const std::string shown_path = (shown / relative).string();
  switch (failed->kind) {
    case EntryWriteError::Kind::Create:
      return make_error(fill(texts.create, {shown_path, failed->cause}));
    case EntryWriteError::Kind::Read:
      return make_error(fill(texts.read, {entry.name + ": " + failed->cause}));
    case EntryWriteError::Kind::Write:
      break;
  }
  if (texts.write_names_file) return make_error(fill(texts.write, {shown_path, failed->cause}));
  return make_error(fill(texts.write, {failed->cause}));
}

// "app/bin/x" and "app/y" give "app/", and names starting with a dot or in "__MACOSX" do not
// disturb that. A file at the root counts as a first component too, so adding "readme.txt" gives
// nothing. The final slash keeps "app2/z" from matching the prefix.
std::optional<std::string> common_top_folder(const ZipArchive& archive) {
  std::set<std::string> firsts;
  for (const ZipEntry& entry : archive.entries()) {
    auto safe = entry.safe_name();
    if (!safe) continue;
    std::string_view first = first_component(*safe);
    if (first.empty() || first == "__MACOSX" || first.front() == '.') continue;
    firsts.emplace(first);
    if (firsts.size() > 1) return std::nullopt;
  }
  if (firsts.size() != 1) return std::nullopt;
  return *firsts.begin() + "/";
}

// A link that is unsuitable in itself is logged and skipped, while a read or system error ends the
// whole run. Links made before such an error stay in place.
Status make_links(const ZipArchive& archive, const std::vector<PendingLink>& links,
                  const fs::path& root, const fs::path& shown_root, const LinkTexts& texts) {
  if (links.empty()) return unit;
  auto root_fd = base::open_file(root, {.follow_links = false, .folder = true});
  for (const PendingLink& link : links) {
    const ZipEntry& entry = *link.entry;
    const std::string shown = join(shown_root, link.parts).string();
    auto skip = [&](std::string_view why) {
      log::line("DEBUG: skipped the link entry " + entry.name + ": " + std::string(why));
    };
    // The root is opened once, before the loop, but its failure is reported here because the text
    // needs the path of a link.
    if (!root_fd) return make_error(fill(texts.create, {shown, root_fd.error().text()}));
    // Checked before reading, as the whole target is collected in memory.
    if (entry.size > kMaxLinkTarget) {
      skip("its target is too long");
      continue;
    }
    std::string raw;
    auto read = archive.read(entry, [&](std::string_view chunk) {
      raw.append(chunk);
      return true;
    });
    if (!read) return make_error(fill(texts.read, {entry.name + ": " + read.error()}));
    // `parts` must not be empty, or end() - 1 would be invalid; both unpacking walks pass over
    // empty paths before they queue a link.
    const std::vector<std::string> folder(link.parts.begin(), link.parts.end() - 1);
    auto target = link_target(raw, folder.size());
    if (!target) {
      skip("its target " + raw + " lies outside the version folder");
      continue;
    }
    auto parent = open_folder_below(root_fd->get(), folder);
    if (!parent) {
      const int error = parent.error().code;
      // This can come from a link made earlier in this loop: once "a" is a link, an entry "a/c"
      // would be created wherever "a" leads, so it is skipped.
      if (error == ELOOP || error == ENOTDIR) {
        skip("its folder passes through a link or a file");
        continue;
      }
      return make_error(fill(texts.create, {shown, parent.error().text()}));
    }
    const std::string& name = link.parts.back();
    auto made = base::make_link_at(parent->get(), name, *target);
    if (made) continue;
    int error = made.error().code;
    if (error == EEXIST) {
      // A same-named file or link is replaced, as a file entry replaces one.
      auto info = base::file_info_at(parent->get(), name, base::Links::Keep);
      // A folder is never removed to make way for a link; the run ends with EISDIR instead.
      if (info && info->is_folder()) {
        error = EISDIR;
      } else if (auto removed = base::remove_file_at(parent->get(), name); !removed) {
        error = removed.error().code;
      } else if (made = base::make_link_at(parent->get(), name, *target); !made) {
        error = made.error().code;
      } else {
        continue;
      }
    }
    return make_error(fill(texts.create, {shown, base::os_error_message(error)}));
  }
  return unit;
}

// Starts with a space so that it can be appended to a finished message, and is empty when nothing
// was skipped.
std::string unsafe_entries_note(size_t skipped) {
  if (skipped == 0) return {};
  return " Đã bỏ qua " + std::to_string(skipped) +
         " mục có đường dẫn không an toàn (tuyệt đối hoặc ra ngoài thư mục cài đặt) trong file "
         "ZIP.";
}

Result<size_t> unpack_version_archive(const ZipArchive& archive, const fs::path& dest,
                                      const fs::path& shown_dir) {
  const std::optional<std::string> top = common_top_folder(archive);
  std::vector<PendingLink> links;
  size_t unsafe = 0;
  for (const auto& [entry_at, relative] : placeable_entries(archive, unsafe)) {
    const ZipEntry& entry = *entry_at;
    std::string_view rest = relative;
    // With the top folder "app/", "app/bin/x" becomes "bin/x" and the entry "app/" itself becomes
    // empty and is passed over. Names outside it, such as ".env", stay as they are.
    if (top && rest.starts_with(*top)) rest.remove_prefix(top->size());
    if (rest.empty()) continue;
    auto parts = resolve_components(rest);
    // Only a path that climbs out counts as unsafe; one that resolves to the root is passed over
    // uncounted.
    if (!parts) ++unsafe;
    if (!parts || parts->empty()) continue;
    if (entry.is_symlink()) {
      links.push_back({&entry, std::move(*parts)});
      continue;
    }
    if (auto placed =
            place_entry(archive, entry, dest, shown_dir, join(fs::path(), *parts), kVersionTexts);
        !placed) {
      return placed.take_error();
    }
  }
  // Links come after all files, so no file of this archive is written through a link made here,
  // whatever the order of its entries.
  if (auto made =
          make_links(archive, links, dest, shown_dir, {kVersionTexts.create, kVersionTexts.read});
      !made) {
    return made.take_error();
  }
  return unsafe;
}

}  // namespace varnoke::installer

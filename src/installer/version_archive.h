#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "installer/http_fetch.h"
#include "installer/zip_reader.h"

// What the version downloads share: fetching a version's archive, the
// already-installed test, the reading of entries (safe, relative and
// resolved names) and writing one entry's content to a file.
namespace varnoke::installer {

// How much an archive may unpack to. The reader never produces more than an
// entry's recorded size, so the sizes its directory records bound what can
// be written, and an archive past these limits is refused before anything
// is written.
struct UnpackLimits {
  uint64_t total = uint64_t(8) << 30;  // all entries together
  // An entry that unpacks to more than `ratio_floor` may not unpack to more
  // than `ratio` times its compressed size.
  uint64_t ratio = 256;
  uint64_t ratio_floor = uint64_t(16) << 20;
  // Nor may all entries together, when they unpack to more than
  // `ratio_floor`, unpack to more than `archive_ratio` times the archive's
  // own size (so splitting a bomb into entries under the floor gains
  // nothing). Server and PHP releases stay well under it.
  uint64_t archive_ratio = 20;
};

// The limits above; the total is lowered (never raised) to the number of MiB
// in VARNOKE_TEST_MAX_UNPACKED_MIB when set, so tests need not write gigabytes.
UnpackLimits unpack_limits();

// Refuses an archive past `limits`, with the reason.
Status check_unpacked_size(const ZipArchive& archive, const UnpackLimits& limits);

// GETs `url` and opens the body as a ZIP archive. Failures, in this order:
// "Lỗi kết nối Server: {}" (no response), `status_template` filled with the
// status ("404 Not Found") and `url`, "Lỗi tải dữ liệu: {}" (the body), and
// "Lỗi đọc file ZIP: {}" (not a readable archive, or one that would unpack
// past the limits).
Result<ZipArchive> fetch_version_archive(const std::string& url, std::string_view status_template,
                                         const ProgressFn& progress);

// The version folder exists and so does `marker` inside it (links followed).
bool is_version_installed(const std::filesystem::path& version_dir,
                          const std::filesystem::path& marker);

// `text` with each "{}" replaced by the next of `values`.
std::string fill(std::string_view text, const std::vector<std::string>& values);

// The safe name with every "\" turned into "/".
std::string relative_name(std::string_view safe_name);

// An entry to place, by its relative name.
struct PlaceableEntry {
  const ZipEntry* entry;
  std::string relative;
};

// The entries of `archive` with a safe name that is no archive junk, in the
// archive's order; adds to `unsafe` the number of entries whose name is
// unsafe.
std::vector<PlaceableEntry> placeable_entries(const ZipArchive& archive, size_t& unsafe);

// The components of a relative name with empty and "." parts dropped and
// each ".." taking back the part before it; nothing when a ".." would climb
// above the start.
std::optional<std::vector<std::string>> resolve_components(std::string_view relative);

// `root` joined with each component.
std::filesystem::path join(const std::filesystem::path& root,
                           const std::vector<std::string>& components);

// Why writing an entry's file stopped.
struct EntryWriteError {
  enum class Kind { Create, Read, Write };
  Kind kind;
  std::string cause;  // the system's error text, or the reader's
};

// Creates (or replaces) the file `target` without following a link there,
// executable when the archive records an execute bit, and copies the
// entry's content into it.
std::optional<EntryWriteError> write_entry_file(const ZipArchive& archive, const ZipEntry& entry,
                                                const std::filesystem::path& target);

// How `place_entry` words its failures. Each text ends with the cause; a
// text that is null is a failure ignored.
struct PlaceTexts {
  const char* folder;  // a folder entry that cannot be made
  const char* parent;  // the parent folders of a file entry
  const char* create;  // the file itself: its path, then the cause
  const char* write;   // its content: the path (when `write_names_file`), then the cause
  bool write_names_file;
  const char* read;  // the entry cannot be read: its name and the reader's cause
};

// Writes one entry (a folder, or a file with its content) at `relative`
// inside `root`; a failure names the place inside `shown` instead.
Status place_entry(const ZipArchive& archive, const ZipEntry& entry,
                   const std::filesystem::path& root, const std::filesystem::path& shown,
                   const std::filesystem::path& relative, const PlaceTexts& texts);

// A link entry to make once every file and folder of the archive is written
// (so no entry is ever written through a link): `parts` is its place
// relative to the folder that receives it.
struct PendingLink {
  const ZipEntry* entry;
  std::vector<std::string> parts;
};

// How a link's failures read: `create` takes the link's path and the
// system's error text, `read` the entry's name and the reader's.
struct LinkTexts {
  const char* create;
  const char* read;
};

// Makes the links of `links` inside `root` (shown as `shown_root`). A link is
// made only as a relative one whose target, read from the link's own folder,
// stays inside `root`: its ".." parts all come first and climb no higher than
// the link's folder, and the link's folder is reached without passing
// through a link. Other links are skipped. A same-named file or link is
// replaced; a same-named folder is a failure.
Status make_links(const ZipArchive& archive, const std::vector<PendingLink>& links,
                  const std::filesystem::path& root, const std::filesystem::path& shown_root,
                  const LinkTexts& texts);

// The unpacking of a MySQL or PostgreSQL archive into `dest` (an empty
// staging folder that becomes the version folder `shown_dir`): a common top
// folder removed, "__MACOSX", ".DS_Store" and unsafe names skipped, links
// made last as `make_links` allows. Answers how many entries were skipped
// for an unsafe name (see `unsafe_entries_note`). Failures:
// "Lỗi tạo file {}: {}", "Lỗi ghi file {}: {}" and "Lỗi đọc file ZIP: {}",
// the path as in `shown_dir`.
Result<size_t> unpack_version_archive(const ZipArchive& archive, const std::filesystem::path& dest,
                                      const std::filesystem::path& shown_dir);

// What a download's success answer adds when `skipped` entries were left
// out for an unsafe name (absolute, or climbing out of the folder that
// receives them); nothing when none was.
std::string unsafe_entries_note(size_t skipped);

// The common top folder of the archive ("name/"), when all counted entries
// share one first component.
std::optional<std::string> common_top_folder(const ZipArchive& archive);

}  // namespace varnoke::installer

/*
 * Sorts the entries of a PHP archive into two trees and then gives the version its php.ini.
 * unpack_php_archive asks module_relative_path about each placeable entry: a match goes to the
 * modules folder under the name from module_target, anything else to the version folder. Links
 * among PHP's own files are collected during the walk and made after the last file is written.
 * prepare_php_ini looks for its templates in the version folder, so it belongs after the
 * unpacking.
 */
#include "installer/php_install.h"

#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "installer/version_archive.h"

namespace fs = std::filesystem;

namespace varnoke::installer {
namespace {

// The non-empty components of a "/"-separated name, "." parts dropped.
std::vector<std::string_view> plain_components(std::string_view name) {
  // ".." parts are kept, since dropping them would hide a climb from a later resolve_components.
  // The parts are views into `name`, which must outlive them.
  std::vector<std::string_view> parts;
  for (std::string_view part : split_name(name, "/")) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  return parts;
}

std::string join_text(const std::vector<std::string_view>& parts, size_t from) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) out.push_back('/');
    out.append(parts[i]);
  }
  return out;
}

// `false` goes with a write text that has one slot: place_entry then fills in the cause alone.
// With `true` the path would take that slot and the cause would be lost.
constexpr PlaceTexts kModuleTexts{"Lỗi tạo thư mục con module: {}",
                                  "Lỗi tạo gốc module: {}",
                                  "Lỗi tạo file module {}: {}",
                                  "Lỗi chép data: {}",
                                  false,
                                  "Lỗi chép data: {}"};
constexpr PlaceTexts kPhpTexts{"Lỗi tạo thư mục php: {}",
                               "Lỗi tạo cha php: {}",
                               "Lỗi tạo file php {}: {}",
                               "Lỗi chép file php: {}",
                               false,
                               "Lỗi chép file php: {}"};

}  // namespace

std::optional<std::string> module_relative_path(std::string_view relative) {
  static constexpr std::string_view kPatterns[] = {"/module/", "/modules/", "module/", "modules/"};
  // The order decides when several match: "a/modules/b/module/c" gives "c", as "/module/" is tried
  // first. The last two patterns count only at position 0, so "mymodule/x" is no module entry.
  for (std::string_view pattern : kPatterns) {
    const size_t at = relative.find(pattern);
    if (at == std::string_view::npos) continue;
    if (pattern.front() != '/' && at != 0) continue;
    return std::string(relative.substr(at + pattern.size()));
  }
  return std::nullopt;
}

std::optional<fs::path> module_target(std::string_view module_relative, std::string_view version) {
  const auto parts = plain_components(module_relative);
  // For version 8.2, "apache/libphp.so" becomes "php8.2_libphp.so", its folders dropped, while
  // "x/libphp8.2.so" keeps its folder. A last part ".." names no file and goes on to the check
  // below.
  if (!parts.empty() && parts.back() != ".." &&
      parts.back().find(version) == std::string_view::npos) {
    return fs::path("php" + std::string(version) + "_" + std::string(parts.back()));
  }
  auto resolved = resolve_components(module_relative);
  if (!resolved || resolved->empty()) return std::nullopt;
  return join(fs::path(), *resolved);
}

Result<size_t> unpack_php_archive(const ZipArchive& archive, std::string_view version,
                                  const PhpTargets& targets) {
  std::vector<PendingLink> links;
  size_t unsafe = 0;
  for (const auto& [entry_at, relative] : placeable_entries(archive, unsafe)) {
    const ZipEntry& entry = *entry_at;
    if (auto module_relative = module_relative_path(relative)) {
      if (entry.is_symlink()) {
        // Module files are renamed for their version, so a link among them
        // would name a file that is not there.
        log::line("DEBUG: skipped the link entry " + entry.name);
        continue;
      }
      if (module_relative->empty()) continue;
      auto target = module_target(*module_relative, version);
      if (!target) {
        // module_target answers nothing for two reasons: a path that climbs out, which counts as
        // unsafe, and one that resolves to the folder itself, which does not.
        if (!resolve_components(*module_relative)) ++unsafe;
        continue;
      }
      if (auto placed = place_entry(archive, entry, targets.modules_dir, targets.shown_modules_dir,
                                    *target, kModuleTexts);
          !placed) {
        return placed.take_error();
      }
      continue;
    }

    const auto parts = plain_components(relative);
    if (parts.empty()) continue;
    // Only a first folder named exactly like the version is dropped: for 8.2, "8.2/bin/php"
    // becomes "bin/php", while "php-8.2/bin/php" stays whole.
    const std::string rest = join_text(parts, parts.front() == version ? 1 : 0);
    if (rest.empty()) continue;
    auto resolved = resolve_components(rest);
    if (!resolved) ++unsafe;
    if (!resolved || resolved->empty()) continue;
    if (entry.is_symlink()) {
      links.push_back({&entry, std::move(*resolved)});
      continue;
    }
    if (auto placed = place_entry(archive, entry, targets.version_dir, targets.shown_version_dir,
                                  join(fs::path(), *resolved), kPhpTexts);
        !placed) {
      return placed.take_error();
    }
  }
  // Made last so that no file of this archive is written through a link made here.
  if (auto made = make_links(archive, links, targets.version_dir, targets.shown_version_dir,
                             {kPhpTexts.create, kPhpTexts.read});
      !made) {
    return made.take_error();
  }
  return unsafe;
}

// Files are read and written in `dir`, but the extension path names `final_dir`, where the version
// is to stand in the end.
void prepare_php_ini(const fs::path& dir, const fs::path& final_dir) {
  std::error_code ec;
  fs::create_directories(dir / "etc", ec);
  const fs::path ini = dir / "etc" / "php.ini";
  auto write = [&](const std::string& text) {
    auto written = base::write_file_atomic(ini, text);
    if (!written) log::line("DEBUG: etc/php.ini could not be written: " + written.error());
    return written.ok();
  };

  if (!base::exists(ini)) {
    for (const char* name : {"php.ini-production", "php.ini-development", "php.ini"}) {
      if (!base::exists(dir / name)) continue;
      // A template that cannot be read counts as empty: the php.ini then
      // holds the extension_dir line alone, and PHP finds its extensions.
      auto text = base::read_utf8_text(dir / name);
      if (!text) {
        log::line("DEBUG: Không thể đọc " + (dir / name).string() + ": " + text.error() +
                  "; etc/php.ini bắt đầu rỗng");
        write("");
      } else if (write(*text)) {
        log::line(std::string("✅ Đã tạo etc/php.ini từ ") + name);
      }
      // The first template that exists settles it, even when reading or writing it failed.
      break;
    }
  }
  if (!base::exists(ini)) return;

  auto read = base::read_utf8_text(ini);
  if (!read) {
    log::line("DEBUG: php.ini left as it is: " + read.error());
    return;
  }
  const std::string ext = base::slashed(base::path_utf8(final_dir / "ext"));
  const std::string line = "extension_dir = \"" + ext + "\"";
  static const base::Regex pattern = base::Regex::fixed(R"((?m)^;?\s*extension_dir\s*=.*$)");
  std::string result;
  std::string done;
  if (pattern.is_match(*read)) {
    auto replaced = pattern.replace(*read, line, base::Regex::Replacement::Literal, false);
    // A failed replacement keeps the text. An unchanged text leaves `done` empty, so the file is
    // written again but nothing is logged.
    result = replaced ? *replaced : *read;
    if (result != *read) done = "🔧 Đã fix extension_dir thành absolute path: " + ext;
  } else {
    result = line + "\n" + *read;
    done = "🔧 Đã thêm extension_dir absolute path: " + ext;
  }
  if (write(result) && !done.empty()) log::line(done);
}

}  // namespace varnoke::installer

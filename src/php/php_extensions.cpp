/*
 * Lists the extensions of an installed PHP version with their state, and switches one on or off by
 * editing its php.ini. The listing joins the library files of the extension folder with the names
 * found in php.ini, which is read afresh on each call. Toggling validates the version and the
 * name, refuses built-in modules, changes the text in memory and only then writes the file. Both
 * use builtin_names and the same naming from php_ini, so that names can be compared.
 */
#include "php/php_extensions.h"

#include <algorithm>
#include <filesystem>

#include "base/context.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/version_name.h"
#include "php/php_ini.h"
#include "platform/constants.h"
#include "platform/layout.h"

namespace fs = std::filesystem;

namespace varnoke::php {
namespace {

bool is_library_file_name(const fs::path& name) {
  std::string_view suffix = platform::kSharedLibrarySuffix;
  // Compares the exact end of the name, so case matters.
  return name.native().ends_with(suffix);
}

// A build folder of a PHP tree: "no-debug-…" or a number such as 20220829.
bool is_build_folder_name(const std::string& name) {
  // The anchors make the number cover the whole name: "20220829" passes, "php8" does not.
  // "no-debug" may stand anywhere in the name.
  static const base::Regex numeric = base::Regex::fixed("\\A\\p{N}+\\z");
  return name.find("no-debug") != std::string::npos || numeric.is_match(name);
}

// The candidate extension folders of a version folder, in search order.
std::vector<fs::path> candidate_dirs(const fs::path& version_dir) {
  // The order decides which folder wins, since find_extension_dir stops at its first hit, and it
  // is also the order of search_paths in the answer.
  return {version_dir / "ext", version_dir / "lib" / "php" / "extensions",
          version_dir / "lib" / "extensions", version_dir / "extensions"};
}

// The first candidate that directly holds a library file, or else the first
// build sub-folder of a candidate.
std::optional<fs::path> find_extension_dir(const std::vector<fs::path>& candidates) {
  // Each candidate is searched fully, files first and then build folders, before the next one. A
  // build folder under "ext" therefore wins over library files lying in "extensions".
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (!fs::exists(candidate, ec)) continue;
    // The error_code forms keep an unreadable folder from throwing; its scan just ends. type_ec is
    // separate so that one entry whose type can't be read is skipped without ending the loop.
    for (fs::directory_iterator it(candidate, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_regular_file(type_ec) && is_library_file_name(it->path().filename())) {
        return candidate;
      }
    }
    ec.clear();
    for (fs::directory_iterator it(candidate, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_directory(type_ec) &&
          is_build_folder_name(base::utf8_lossy(it->path().filename().native()))) {
        // Taken by its name alone: the folder may hold no library, and the listing then rests on
        // php.ini.
        return it->path();
      }
    }
  }
  return std::nullopt;
}

// An extension name the page can send back: not empty, and without white
// space, ";", control characters or path separators: it is written into
// php.ini as a name that PHP looks up in the extension folder, never a path.
bool is_usable_extension_name(const std::string& name) {
  // A line break in a name would split the php.ini line in two, and a ";" would begin a comment
  // there.
  static const base::Regex unusable = base::Regex::fixed("[\\s;/\\\\\\x00-\\x1f\\x7f]");
  return !name.empty() && !unusable.is_match(name);
}

// The names of the version's built-in modules (see platform::layout::php_builtin_dir).
std::vector<std::string> builtin_names(const fs::path& data_dir, const std::string& version) {
  std::vector<std::string> names;
  std::error_code ec;
  // If the folder is missing, the iterator starts at its end and the list is empty: no module then
  // counts as built in.
  for (fs::directory_iterator it(platform::layout::php_builtin_dir(data_dir, version), ec), end;
       !ec && it != end; it.increment(ec)) {
    const fs::path file = it->path().filename();
    if (is_library_file_name(file)) names.push_back(php_ini::extension_name(file.string()));
  }
  return names;
}

}  // namespace

Json to_json(const PhpExtension& extension) {
  return Json{{"name", extension.name}, {"enabled", extension.enabled}};
}

Json to_json(const PhpExtensionList& list) {
  Json extensions = Json::array();
  for (const auto& extension : list.extensions) extensions.push_back(to_json(extension));
  Json out = Json::object();
  out["extensions"] = std::move(extensions);
  out["search_paths"] = list.search_paths;
  // The key is present even when no folder was found, with null as its value.
  out["actual_dir"] = list.actual_dir ? Json(*list.actual_dir) : Json(nullptr);
  return out;
}

Result<PhpExtensionList> get_php_extensions(base::Context& app, const std::string& version) {
  auto data_dir = app.ensure_data_dir();
  if (!data_dir) return Error{data_dir.error()};
  log::line("DEBUG: get_php_extensions for version: " + version);

  PhpExtensionList list;
  const auto candidates = candidate_dirs(platform::layout::php_version_dir(*data_dir, version));
  for (const auto& candidate : candidates) list.search_paths.push_back(base::path_utf8(candidate));
  // A version that is no plain folder name gets an empty list with the search paths and not an
  // error. Up to here the paths were only put together, so the disk has not been read for it.
  if (!base::is_plain_version_name(version)) return list;

  // php.ini that cannot be read names no extensions.
  auto read = base::read_utf8_text(platform::layout::php_ini(*data_dir, version));
  const std::string ini = read ? std::move(read).value() : std::string();

  // The built-in modules are never listed: their php.ini lines count as seen.
  std::vector<std::string> folder_names = builtin_names(*data_dir, version);
  if (auto dir = find_extension_dir(candidates)) {
    list.actual_dir = base::path_utf8(*dir);
    log::line("DEBUG: Scanning physical extension directory: " +
              base::quote_text(base::path_utf8(*dir)));
    std::error_code ec;
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path file = it->path().filename();
      if (!is_library_file_name(file)) continue;
      const std::string file_name = base::utf8_lossy(file.native());
      const std::string stem = php_ini::file_stem(file_name).value_or(file_name);
      std::string name = php_ini::extension_name(file_name);
      bool enabled = php_ini::loads_extension_file(ini, name, stem);
      // Has to come before the next line, which moves the name away. scan_extension_lines needs it
      // later.
      folder_names.push_back(name);
      list.extensions.push_back(PhpExtension{std::move(name), enabled});
    }
  }
  // Runs after the folder scan because it needs the names collected there. Without an extension
  // folder the list still holds what php.ini names.
  for (auto& found : php_ini::scan_extension_lines(ini, folder_names)) {
    list.extensions.push_back(PhpExtension{std::move(found.name), found.enabled});
  }
  // Names sort by bytes, so capitals come before small letters ("Zend" before "curl"). Stability
  // keeps an entry from the folder ahead of a php.ini entry of the same name.
  std::stable_sort(list.extensions.begin(), list.extensions.end(),
                   [](const PhpExtension& a, const PhpExtension& b) { return a.name < b.name; });
  return list;
}

Status toggle_php_extension(base::Context& app, const std::string& version,
                            const std::string& extension_name, bool enabled) {
  auto data_dir = app.ensure_data_dir();
  if (!data_dir) return Error{data_dir.error()};
  log::line("DEBUG: toggle_php_extension for version: " + version + ", ext: " + extension_name +
            ", enabled: " + (enabled ? "true" : "false"));
  const fs::path ini = platform::layout::php_ini(*data_dir, version);
  std::error_code ec;
  // The name is tested first, so exists is not called with a path made from a malformed version.
  if (!base::is_plain_version_name(version) || !fs::exists(ini, ec)) {
    return make_error("File php.ini does not exist");
  }
  // Has to stand before the edit below, which puts the name into the text of php.ini.
  if (!is_usable_extension_name(extension_name)) {
    return make_error("Tên extension không hợp lệ: " + base::quote_text(extension_name));
  }
  for (const auto& builtin : builtin_names(*data_dir, version)) {
    // An exact comparison, so a name differing only in case is not taken for the built-in module.
    if (builtin == extension_name) {
      return make_error("Extension " + extension_name + " luôn được nạp sẵn, không thể bật/tắt");
    }
  }
  auto text = base::read_utf8_text(ini);
  if (!text) return Error{text.error()};
  // Changes the text in place and answers what was done. php.ini itself is untouched so far, so an
  // error here leaves the file as it was.
  auto toggled = php_ini::toggle_extension(*text, extension_name, enabled);
  if (!toggled) return Error{toggled.error()};
  if (*toggled == php_ini::ExtensionToggle::Rewritten) {
    log::line("DEBUG: Found existing extension lines, cleaning up and updating...");
  } else if (*toggled == php_ini::ExtensionToggle::Added) {
    log::line("DEBUG: Extension line not found, appending to end of file");
  }
  // Reached for any successful answer of toggle_extension, including one that logs nothing above;
  // a failed write becomes the result of the call.
  return base::write_file_atomic(ini, *text);
}

}  // namespace varnoke::php

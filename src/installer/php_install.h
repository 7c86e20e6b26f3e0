#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "installer/zip_reader.h"

// How a PHP archive becomes a PHP version: PHP's own files into the version
// folder, the Apache module files into the shared modules folder under names
// tied to the version, and the version's etc/php.ini with an absolute
// extension folder.
namespace varnoke::installer {

// Where the walk writes (staging folders) and how failures name the places
// (the folders the files end up in).
struct PhpTargets {
  std::filesystem::path version_dir;
  std::filesystem::path modules_dir;
  std::filesystem::path shown_version_dir;
  std::filesystem::path shown_modules_dir;
};

// The module-relative path of an entry whose relative name matches a module
// pattern ("/module/" or "/modules/" anywhere, "module/" or "modules/" at the
// start, tried in this order), or nothing for any other entry.
std::optional<std::string> module_relative_path(std::string_view relative);

// The path inside the modules folder that a module entry goes to:
// "php{version}_{file}" for a file name without the version in it, else the
// whole module-relative path. Nothing when it would lie outside the folder.
std::optional<std::filesystem::path> module_target(std::string_view module_relative,
                                                   std::string_view version);

// The one walk over the archive; the first failure ends it with its text.
// Links among PHP's own files are made last, as `make_links` allows; links
// among the module files are skipped. Answers how many entries were skipped
// for an unsafe name.
Result<size_t> unpack_php_archive(const ZipArchive& archive, std::string_view version,
                                  const PhpTargets& targets);

// Gives `dir` an etc/php.ini (from php.ini-production, php.ini-development
// or php.ini when it has none) whose first extension_dir line, commented or
// not, becomes `extension_dir = "<final_dir>/ext"` (the line goes first when
// there is none). A template that cannot be read as UTF-8 text counts as
// empty (logged: "Không thể đọc {path}: {cause}"); a php.ini that is not
// UTF-8 text is left as it is. Each step is logged once it is done, and a
// write that fails is logged as such: the installation goes on without it.
void prepare_php_ini(const std::filesystem::path& dir, const std::filesystem::path& final_dir);

}  // namespace varnoke::installer

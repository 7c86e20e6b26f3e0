#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

// The installed PHP versions in the application data folder: one folder per
// version under binaries/php-win, each with its own etc/php.ini, and the
// version's Apache module files in binaries/apache-win/modules.
namespace varnoke::php::php_tree {

std::filesystem::path php_root(const std::filesystem::path& data_dir);
std::filesystem::path version_dir(const std::filesystem::path& data_dir, std::string_view version);
std::filesystem::path php_ini_path(const std::filesystem::path& data_dir, std::string_view version);
std::filesystem::path apache_modules_dir(const std::filesystem::path& data_dir);

// The data folder as the platform reports it, without creating it; the
// error text when it cannot be determined.
Result<std::filesystem::path> data_dir_uncreated(const base::Context& app);

// A path as text for the page (invalid UTF-8 replaced by U+FFFD).
std::string path_text(const std::filesystem::path& path);
// A path in its quoted form: between double quotes, with backslashes, double
// quotes and control characters escaped.
std::string quoted(const std::filesystem::path& path);
std::string quoted_text(std::string_view text);

}  // namespace varnoke::php::php_tree

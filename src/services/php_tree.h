#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"

namespace varnoke::core {
class App;
}

// The installed PHP versions in the application data folder: one folder per
// version under binaries/php-win, each with its own etc/php.ini, and the
// version's Apache module files in binaries/apache-win/modules.
namespace varnoke::services::php_tree {

// Whether `version` can name a version folder at all: not empty, not "." or
// "..", and without "/", "\", ":" or a NUL character. A version that cannot
// is treated as not installed without looking at the disk.
bool names_version_folder(std::string_view version);

std::filesystem::path php_root(const std::filesystem::path& data_dir);
std::filesystem::path version_dir(const std::filesystem::path& data_dir, std::string_view version);
std::filesystem::path php_ini_path(const std::filesystem::path& data_dir, std::string_view version);
std::filesystem::path apache_modules_dir(const std::filesystem::path& data_dir);

// The data folder as the platform reports it, without creating it; the
// error text when it cannot be determined.
Result<std::filesystem::path> data_dir_uncreated(const core::App& app);

// A path as text for the page (invalid UTF-8 replaced by U+FFFD).
std::string path_text(const std::filesystem::path& path);
// A path in its quoted form: between double quotes, with backslashes, double
// quotes and control characters escaped.
std::string quoted(const std::filesystem::path& path);
std::string quoted_text(std::string_view text);

// An operating-system error as the program quotes it: "{message} (os error {n})".
std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int errno_value);

// Reads a whole file as UTF-8 text; a file that is not UTF-8, a folder or
// unreadable gives the error text.
Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces the content of `path` as one step: the text goes into a temporary
// file in the same folder (with the old file's permissions), which is then
// renamed over it. A failure leaves the old file as it was.
Status replace_file_content(const std::filesystem::path& path, std::string_view content);

}  // namespace varnoke::services::php_tree

/*
 * Lists and removes installed PHP versions, and reads or changes the settings in a version's
 * php.ini. Nothing is remembered between calls: each one asks for the data folder again and works
 * from what is on disk. A version name must pass is_plain_version_name before its folder or
 * php.ini is looked up. The text of php.ini is read whole, searched or edited in memory by
 * php_ini, and on saving written back in one go.
 */
#include "php/php_versions.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/context.h"
#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/version_folders.h"
#include "base/version_name.h"
#include "php/php_ini.h"
#include "platform/layout.h"
#include "platform/remove_tree.h"

namespace fs = std::filesystem;

namespace varnoke::php {

// Only reading is bound to this list; save_php_settings accepts any key that passes
// is_setting_key.
const std::vector<std::string> kPhpSettingKeys = {
    "display_errors",      "error_reporting",    "memory_limit",  "post_max_size",
    "upload_max_filesize", "max_execution_time", "date.timezone", "extension_dir"};

namespace {

bool holds_line_break(std::string_view text) {
  // The explicit length 3 makes the NUL part of the set; without it the literal would end there
  // and only CR and LF would be found.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The map as the diagnostic lines show it: {"key": "value", …}.
std::string debug_map(const std::map<std::string, std::string>& map) {
  std::string out = "{";
  for (const auto& [key, value] : map) {
    if (out.size() > 1) out += ", ";
    out += base::quote_text(key) + ": " + base::quote_text(value);
  }
  return out + "}";
}

// Removes the version's Apache module files, one at a time; a file that
// cannot be removed stays.
void remove_module_files(const fs::path& data_dir, const std::string& version) {
  // The closing "_" keeps versions apart: deleting 8.2.1 looks for "php8.2.1_", which a file
  // starting with "php8.2.10_" does not match.
  const std::string prefix = "php" + version + "_";
  std::error_code ec;
  fs::directory_iterator it(platform::layout::apache_modules_dir(data_dir), ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    if (entry.filename().native().rfind(prefix, 0) != 0) continue;
    (void)base::remove_file(entry);  // a link goes as a link; a folder is not a module file
  }
}

}  // namespace

std::vector<std::string> get_php_versions(base::Context& app) {
  auto data = app.ensure_data_dir();
  if (!data) return {};
  return base::version_folders(platform::layout::php_root(*data),
                               {.dot_names = false, .non_utf8 = base::NonUtf8Name::Replace});
}

Result<std::string> delete_php_version(base::Context& app, const std::string& version) {
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  const fs::path data_dir = *data;
  const fs::path dir = platform::layout::php_version_dir(data_dir, version);
  std::error_code ec;
  // A name that is not plain never reaches the disk: it gets an empty file_status, for which
  // fs::exists is false. fs::status follows links, so a link to a folder counts as a folder and a
  // dangling link as not found.
  const fs::file_status status =
      base::is_plain_version_name(version) ? fs::status(dir, ec) : fs::file_status{};
  if (!base::is_plain_version_name(version) || !fs::exists(status)) {
    return make_error("Không tìm thấy phiên bản PHP " + version + " tại " +
                      base::quote_text(base::path_utf8(dir)));
  }
  // Only a folder (or a link to one, which goes as a link) is a version.
  if (!fs::is_directory(status)) {
    // No system call has failed here; ENOTDIR is chosen so that the message carries the system's
    // usual wording for this case.
    return make_error("Không thể xoá thư mục PHP: " + base::os_error_message(ENOTDIR));
  }
  // The folder goes first: if that fails, the module files stay with the version. Once it is gone,
  // a module file that cannot be removed does not change the success message.
  if (auto removed = platform::remove_tree(dir); !removed) {
    return make_error("Không thể xoá thư mục PHP: " + removed.error());
  }
  remove_module_files(data_dir, version);
  return "Đã xoá phiên bản PHP " + version + " thành công! Bạn có thể tải lại ngay bây giờ.";
}

Result<Json> get_php_settings(base::Context& app, const std::string& version) {
  auto data_dir = app.ensure_data_dir();
  if (!data_dir) return Error{data_dir.error()};
  log::line("DEBUG: get_php_settings for version: " + version);
  const fs::path ini = platform::layout::php_ini(*data_dir, version);
  std::error_code ec;
  if (!base::is_plain_version_name(version) || !fs::exists(ini, ec)) {
    return make_error("Config file not found at " + base::quote_text(base::path_utf8(ini)));
  }
  auto text = base::read_utf8_text(ini);
  if (!text) return Error{text.error()};

  Json settings = Json::object();
  for (const auto& key : kPhpSettingKeys) {
    auto found = php_ini::read_setting(*text, key);
    if (!found) return Error{found.error()};
    std::string value;
    // The outer Result tells of a failed search, the inner optional of a missing line. A php.ini
    // whose only line for the key is ";memory_limit = 128M" still yields "128M"; that it is
    // commented shows in the log only, not in the returned object.
    if (*found) {
      value = (*found)->value;
      log::line(std::string("DEBUG: Found ") + ((*found)->active ? "ACTIVE" : "COMMENTED") +
                " setting " + key + " = " + value);
    }
    settings[key] = value;
  }
  return settings;
}

Status save_php_settings(base::Context& app, const std::string& version,
                         const std::map<std::string, std::string>& settings) {
  auto data_dir = app.ensure_data_dir();
  if (!data_dir) return Error{data_dir.error()};
  log::line("DEBUG: save_php_settings for version: " + version +
            ", settings: " + debug_map(settings));
  const fs::path ini = platform::layout::php_ini(*data_dir, version);
  std::error_code ec;
  if (!base::is_plain_version_name(version) || !fs::exists(ini, ec)) {
    return make_error("Config file not found");
  }
  // A line break would add lines of its own to php.ini, and a double quote
  // would end the value early and turn its rest into lines of their own.
  for (const auto& [key, value] : settings) {
    if (!php_ini::is_setting_key(key)) {
      return make_error("Tên setting không hợp lệ: " + base::quote_text(key));
    }
    // is_setting_value refuses line breaks too; testing them first gives them their own message
    // and leaves the double quote as the only reason for the next one.
    if (holds_line_break(value)) {
      return make_error("Giá trị của " + key + " không được chứa ký tự xuống dòng");
    }
    if (!php_ini::is_setting_value(value)) {
      return make_error("Giá trị của " + key + " không được chứa dấu ngoặc kép (\")");
    }
  }
  auto text = base::read_utf8_text(ini);
  if (!text) return Error{text.error()};

  // The map hands over its keys in byte order, and write_settings puts later new keys on top: if
  // memory_limit and post_max_size are both new, post_max_size ends up above memory_limit.
  const std::vector<std::pair<std::string, std::string>> ordered(settings.begin(), settings.end());
  auto written = php_ini::write_settings(*text, ordered);
  if (!written) return Error{written.error()};
  // write_settings answers one entry per pair in the order given, so index i means the same key in
  // both vectors.
  for (size_t i = 0; i < ordered.size(); ++i) {
    log::line(((*written)[i] == php_ini::SettingWrite::Replaced
                   ? "DEBUG: Updating/Uncommenting setting: "
                   : "DEBUG: Appending new setting: ") +
              ordered[i].first);
  }
  // Reached only after every key and value has passed and the edit has succeeded. An empty map
  // also gets here and writes the same text back.
  return base::write_file_atomic(ini, *text);
}

}  // namespace varnoke::php

/*
 * Reads and replaces two configuration files as plain text, without parsing them. Both operations
 * first go through choose_file, which turns the file type and version into one path or an error,
 * so they agree on the file they touch. No text is kept between calls: each read and each save
 * goes to the disk again.
 */
#include "apache/config_editor.h"

#include <filesystem>
#include <system_error>

#include "apache/apache_paths.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/version_name.h"
#include "platform/layout.h"

namespace fs = std::filesystem;

namespace varnoke::apache {

// External linkage comes from the extern declaration in the header; a namespace-scope const would
// otherwise be private to this source file.
const char* const kDefaultPhpIni =
    "; =========================================\n"
    "; VARNOKE DEFAULT PHP.INI\n"
    "; =========================================\n"
    "\n"
    "[PHP]\n"
    "engine = On\n"
    "short_open_tag = Off\n"
    "memory_limit = 256M\n"
    "upload_max_filesize = 128M\n"
    "post_max_size = 128M\n"
    "max_execution_time = 120\n"
    "max_input_time = 60\n"
    "display_errors = On\n"
    "display_startup_errors = On\n"
    "error_reporting = E_ALL & ~E_DEPRECATED & ~E_STRICT\n"
    "\n"
    "[Date]\n"
    "date.timezone = \"Asia/Ho_Chi_Minh\"\n"
    "\n"
    "; =========================================\n"
    "; CẤU HÌNH LIÊN KẾT MYSQL CHO VARNOKE\n"
    "; =========================================\n"
    "[Pdo_mysql]\n"
    "; pdo_mysql.default_socket = \n"
    "\n"
    "[MySQLi]\n"
    "; mysqli.default_socket = \n";

namespace {

constexpr const char* kMissingHttpdConf =
    "/* File cấu hình chưa tồn tại. Hãy nhập nội dung và bấm Lưu để tạo mới. */";

enum class FileType { HttpdConf, PhpIni };

struct Target {
  FileType type;
  fs::path path;
};

// The version matters for "php_ini" only; with "httpd_conf" it is ignored, even when given.
Result<Target> choose_file(base::Context& app, const std::string& file_type,
                           const std::optional<std::string>& version) {
  auto install = app.install_dir_or_error();
  if (!install) return install.take_error();
  if (file_type == "httpd_conf") {
    return Target{FileType::HttpdConf, httpd_conf_path(*install)};
  }
  if (file_type == "php_ini") {
    // The version becomes part of a path, so it has to pass as a plain name first. The test for a
    // missing value comes first because *version may not be read when it is empty.
    if (!version || !base::is_plain_version_name(*version)) {
      return make_error("Thiếu phiên bản PHP");
    }
    // Asked for only after the version has passed, so a bad request ends before the data folder is
    // involved.
    auto data = app.ensure_data_dir();
    if (!data) return data.take_error();
    return Target{FileType::PhpIni, platform::layout::php_ini(*data, *version)};
  }
  return make_error("Loại file không hỗ trợ");
}

}  // namespace

Result<std::string> read_config(base::Context& app, const std::string& file_type,
                                const std::optional<std::string>& version) {
  auto target = choose_file(app, file_type, version);
  if (!target) return target.take_error();
  if (!base::exists(target->path)) {
    return std::string(target->type == FileType::HttpdConf ? kMissingHttpdConf : kDefaultPhpIni);
  }
  auto text = base::read_utf8_text(target->path);
  if (!text) return make_error("Lỗi đọc file: " + text.error());
  return text;
}

Result<std::string> save_config(base::Context& app, const std::string& file_type,
                                const std::optional<std::string>& version,
                                const std::string& content) {
  auto target = choose_file(app, file_type, version);
  if (!target) return target.take_error();
  std::error_code ec;
  // A folder that already exists leaves ec clear, so only a real failure stops the save. The first
  // save of a new PHP version can thus create its folder.
  fs::create_directories(target->path.parent_path(), ec);
  if (ec) return make_error("Lỗi tạo thư mục: " + base::os_error_message(ec.value()));
  if (auto written = base::write_file_atomic(target->path, content); !written) {
    return make_error("Lỗi lưu file: " + written.error());
  }
  return std::string("Lưu file thành công!");
}

}  // namespace varnoke::apache

#include "apache/apache.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "apache/apache_paths.h"
#include "apache/httpd_conf.h"
#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "base/version_folders.h"
#include "host/service_processes.h"
#include "platform/constants.h"
#include "platform/layout.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "vhosts/vhosts_conf.h"

namespace fs = std::filesystem;

namespace varnoke::apache {
namespace {

constexpr std::string_view kStartupLogName = "apache_startup.log";

base::IoResult<base::UniqueFd> open_for_append(const fs::path& path) {
  return base::open_file(
      path, {.access = base::Access::Write, .create = base::Create::IfMissing, .append = true});
}

// Every installed PHP version's folder, in listing order.
std::vector<std::string> php_folders(const fs::path& php_root) {
  std::vector<std::string> folders;
  for (const std::string& name : base::version_folders(php_root, {.sorted = false})) {
    folders.push_back((php_root / name).string());
  }
  return folders;
}

// Apache refuses to start on an include of a missing file: until the
// virtual hosts are first saved, the include names the file's head alone.
Status ensure_vhosts_file(const base::Context& app, const fs::path& data_dir,
                          const std::string& document_root, uint16_t port) {
  if (data_dir.empty()) return unit;
  const fs::path file = data_dir / vhosts::kVhostsConfFileName;
  // Any entry counts, a dangling link too: it is never replaced.
  if (base::entry_exists(file)) return unit;
  (void)app.ensure_data_dir();  // the data folder, created 0700 when missing
  auto written =
      base::write_file_atomic(file, vhosts::render_vhosts_conf({}, port, document_root, data_dir));
  if (!written) return make_error("Lỗi ghi Apache config: " + written.error());
  return unit;
}

// Apache refuses to start ("httpd (pid N) already running") while its PID
// file names a process that exists, whatever that process is: a PID reused
// after a crash or a reboot, or a server of ours that has ended but not yet
// been reaped. A PID file that names no live Apache of ours is removed.
void remove_stale_pid_file(const base::Context& app, std::string_view config_text,
                           const fs::path& apache) {
  const auto pid_file = pid_file_path(config_text, apache);
  if (!pid_file) return;
  auto bytes = base::read_file_bytes(*pid_file);
  if (!bytes || !*bytes) return;
  const std::string content(base::trim_white_space(**bytes));
  long pid = 0;
  if (!content.empty() && content.find_first_not_of("0123456789") == std::string::npos &&
      content.size() < 10) {
    pid = std::stol(content);
  }
  auto ours = platform::find_by_image(platform::kHttpdProgram, host::own_program_roots(app));
  if (!ours) return;  // the process table cannot be read: leave it to Apache
  if (std::find(ours->begin(), ours->end(), static_cast<pid_t>(pid)) != ours->end()) return;
  std::error_code ec;
  if (fs::remove(*pid_file, ec)) {
    log::line("DEBUG: removed the stale Apache PID file " + pid_file->string() + " (" + content +
              ")");
  }
}

}  // namespace

Result<std::string> start_apache(base::Context& app, const std::string& document_root,
                                 uint16_t port, const std::string& php_version) {
  if (base::trim_white_space(php_version).empty()) {
    return make_error(
        "Chưa có PHP! Vui lòng vào 'Quản lý PHP' tải ít nhất 1 phiên bản trước khi khởi động "
        "Apache.");
  }
  auto install = app.install_dir_or_error();
  if (!install) return install.take_error();

  const fs::path apache = apache_dir(*install);
  const fs::path config = httpd_conf_path(*install);
  const fs::path program = httpd_program_path(*install);
  const fs::path logs = apache_logs_dir(*install);
  const fs::path startup_log = logs / kStartupLogName;
  const fs::path data_dir = app.app_data_dir().value_or(fs::path());
  const fs::path php_root = platform::layout::php_root(data_dir);

  if (!base::exists(program)) {
    return make_error("Không tìm thấy file chạy tại: " + program.string());
  }
  std::error_code ec;
  fs::create_directories(logs, ec);  // a failure shows at the next step

  auto opened = open_for_append(startup_log);
  if (!opened) return make_error("Không thể tạo file log khởi động: " + opened.error().text());
  base::UniqueFd out = std::move(*opened);
  auto duplicated = base::duplicate(out.get());
  if (!duplicated) return make_error("Lỗi luồng log: " + duplicated.error().text());
  base::UniqueFd err = std::move(*duplicated);

  HttpdConfInputs inputs{config, apache, document_root, port, php_version, data_dir};
  auto config_text = patch_httpd_conf(inputs);
  if (!config_text) return config_text.take_error();
  if (auto vhosts = ensure_vhosts_file(app, data_dir, document_root, port); !vhosts) {
    return vhosts.take_error();
  }
  remove_stale_pid_file(app, *config_text, apache);

  {
    auto header_fd = open_for_append(startup_log);
    const std::string header =
        "\n--- Đang thử khởi động Apache (Port: " + std::to_string(port) + ") ---\n";
    if (!header_fd || !base::write_all(header_fd->get(), header)) {
      log::line("DEBUG: could not write the start header to " + startup_log.string());
    }
  }

  platform::Command command;
  command.program = program.string();
  // In the foreground Apache's parent is the process we start, so the PID
  // answered is the server's own.
  command.args = {"-d", apache.string(), "-f", config.string(), "-D", "FOREGROUND"};
  command.out = platform::Output::append_to(startup_log);
  command.err = platform::Output::append_to(startup_log);
  // PHP reads only the version's own php.ini (PHPIniDir), no scan folder.
  command.env.set("PHP_INI_SCAN_DIR", "");
  if (auto folders = php_folders(php_root); !folders.empty()) {
    std::string path;
    for (const auto& folder : folders) {
      if (!path.empty()) path.append(platform::kPathListSeparator);
      path.append(folder);
    }
    // An empty entry would put httpd's working folder on the search path.
    if (const auto own = platform::env("PATH"); own && !own->empty()) {
      path.append(platform::kPathListSeparator).append(*own);
    }
    command.env.set("PATH", path);
    log::line("🔧 Đã thêm " + std::to_string(folders.size()) + " thư mục PHP vào PATH cho Apache");
  }

  auto pid = platform::spawn_detached(std::move(command));
  if (!pid) return make_error("Lỗi start process Apache: " + pid.error());
  return "Đã gọi lệnh khởi động (PID: " + std::to_string(*pid) +
         "). Vui lòng check log nếu không lên xanh.";
}

}  // namespace varnoke::apache

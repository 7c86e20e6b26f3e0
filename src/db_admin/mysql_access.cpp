/*
 * Finds what a root login to the program's own MySQL needs: the password kept for the version's
 * major and the port of the server running on its data folder. The password comes from the store
 * file, while the port is read from the server's command line, once its --datadir argument has
 * matched the folder. Nothing is cached here, so two calls can differ when a server starts or
 * stops between them.
 */
#include "db_admin/mysql_access.h"

#include <charconv>

#include "base/file_read.h"
#include "base/text.h"
#include "base/version_name.h"
#include "db_admin/password_store.h"
#include "db_servers/installed_versions.h"
#include "db_servers/mysql_service.h"
#include "db_servers/version_names.h"
#include "host/service_processes.h"
#include "platform/constants.h"
#include "platform/process.h"
#include "vault/sealing.h"

namespace fs = std::filesystem;

namespace varnoke::db_admin {
namespace {

// The value of the last "--{name}=" argument, nothing when there is none.
std::optional<std::string_view> option_value(const std::vector<std::string>& args,
                                             std::string_view name) {
  // The scan skips the program name at index 0 and runs to the end, so a repeated option yields
  // its last value. The size test wants at least one character after the equals sign: "--port=" is
  // 7 long, not more than 4 + 3, and is passed over. The result points into `args`, which must
  // outlive it.
  std::optional<std::string_view> found;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() > name.size() + 3 && arg.substr(0, 2) == "--" &&
        arg.substr(2, name.size()) == name && arg[name.size() + 2] == '=') {
      found = arg.substr(name.size() + 3);
    }
  }
  return found;
}

// File identity is asked first, so a link and its target count as one folder. That question fails
// for a folder that does not exist, and then the normalised spelling decides.
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

std::optional<uint16_t> port_number(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test rejects trailing text such as "3306x"; empty, signed or overflowing text already
  // fails in from_chars.
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

std::string mysql_root_password_key(std::string_view version) {
  const std::string major = db_servers::version_major(version);
  // 8.0.36 and 8.4.2 both give "mysql_root_password_8", so versions of one major share a stored
  // password.
  return major == "5" ? std::string("mysql_root_password") : "mysql_root_password_" + major;
}

Status check_installed_version(const base::Context& app, std::string_view version) {
  // Comes first because the name is used as a path component in the lookup below.
  if (!base::is_plain_version_name(version)) return db_servers::invalid_version_error(version);
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  std::vector<fs::path> roots{*data};
  if (app.install_dir()) roots.push_back(*app.install_dir());
  if (!db_servers::find_version_base(roots, db_servers::kMysqlVersionsFolder, version,
                                     fs::path("bin") / platform::kMysqldProgram)) {
    return make_error("Phiên bản MySQL chưa được cài đặt: " + base::shortened(version));
  }
  return unit;
}

Result<std::optional<std::string>> stored_root_password(const base::Context& app,
                                                        std::string_view version) {
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  auto bytes = base::read_file_bytes(*data / kPasswordStoreFileName);
  if (!bytes) {
    return make_error("Không thể đọc " + std::string(kPasswordStoreFileName) + ": " +
                      bytes.error());
  }
  if (!*bytes) return std::optional<std::string>();
  auto text = stored_text(**bytes, mysql_root_password_key(version));
  if (!text) return std::optional<std::string>();
  if (auto plain = vault::decrypt_local_secret(app, *text)) return plain;
  return text;
}

std::optional<RunningMysql> running_mysql_on(const base::Context& app, const fs::path& data_dir) {
  const auto roots = host::own_program_roots(app);
  for (const char* image : platform::kMysqlServerPrograms) {
    auto found = platform::find_by_image(image, roots);
    if (!found) continue;
    for (pid_t pid : *found) {
      auto args = platform::process_arguments(pid);
      if (!args) continue;
      auto datadir = option_value(*args, "datadir");
      // A server whose command line has no --datadir cannot be tied to a folder and is passed
      // over, even when it is one of ours.
      if (!datadir || !same_folder(fs::path(*datadir), data_dir)) continue;
      RunningMysql running;
      running.pid = pid;
      running.program = args->empty() ? fs::path() : fs::path(args->front());
      // A port that is absent or out of range leaves the default set by RunningMysql in place.
      if (auto port_text = option_value(*args, "port")) {
        if (auto port = port_number(*port_text)) running.port = *port;
      }
      return running;
    }
  }
  return std::nullopt;
}

std::optional<RunningMysql> running_mysql(const base::Context& app, std::string_view version) {
  auto data = app.app_data_dir();
  if (!data) return std::nullopt;
  return running_mysql_on(app, db_servers::mysql_data_dir(*data, version));
}

std::optional<std::string> running_version(const base::Context& app, const RunningMysql& running) {
  // <root>/<versions>/<version>/bin/<program>
  const fs::path base = running.program.parent_path().parent_path();
  const std::string version = base.filename().string();
  if (!base::is_plain_version_name(version)) return std::nullopt;
  std::vector<fs::path> roots;
  if (auto data = app.app_data_dir()) roots.push_back(*data);
  if (app.install_dir()) roots.push_back(*app.install_dir());
  // The name alone is not enough: the folder holding it must be the versions folder of one of the
  // roots, reached directly or through a link.
  for (const fs::path& root : roots) {
    if (same_folder(base.parent_path(), root / db_servers::kMysqlVersionsFolder)) return version;
  }
  return std::nullopt;
}

uint16_t mysql_port(const base::Context& app, std::string_view version) {
  auto running = running_mysql(app, version);
  return running ? running->port : kDefaultMysqlPort;
}

}  // namespace varnoke::db_admin

#include "db_servers/postgresql_service.h"

#include <chrono>

#include "base/context.h"
#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/version_name.h"
#include "db_servers/config_files.h"
#include "db_servers/installed_versions.h"
#include "db_servers/start_log.h"
#include "db_servers/start_watch.h"
#include "db_servers/version_names.h"
#include "platform/constants.h"
#include "platform/process.h"
#include "platform/tcp.h"

namespace fs = std::filesystem;

namespace varnoke::db_servers {
namespace {

constexpr std::string_view kPostgresqlTemplate =
    "# PostgreSQL Configuration\n"
    "listen_addresses = '*'\n"
    "port = 5432\n"
    "max_connections = 100\n"
    "shared_buffers = 128MB\n"
    "dynamic_shared_memory_type = posix\n"
    "log_timezone = 'UTC'\n"
    "datestyle = 'iso, mdy'\n"
    "timezone = 'UTC'\n";

// Keeps a postgresql.conf written before the first start (the configuration
// commands create the folder and the file) out of initdb's way, which refuses
// a folder that is not empty, and puts it back over initdb's own file
// afterwards: the user's text wins.
class ConfigFileAside {
 public:
  explicit ConfigFileAside(const fs::path& data_dir) : file_(data_dir / "postgresql.conf") {
    std::string name = ".";
    name += data_dir.filename().string();
    name += ".postgresql.conf.aside";
    aside_ = data_dir.parent_path() / name;
    std::error_code ec;
    if (fs::symlink_status(file_, ec).type() != fs::file_type::regular) return;
    fs::rename(file_, aside_, ec);
    moved_ = !ec;
  }
  ~ConfigFileAside() {
    if (!moved_) return;
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    fs::rename(aside_, file_, ec);
  }
  ConfigFileAside(const ConfigFileAside&) = delete;
  ConfigFileAside& operator=(const ConfigFileAside&) = delete;

 private:
  fs::path file_, aside_;
  bool moved_ = false;
};

constexpr int kStartProbes = 20;
constexpr std::chrono::milliseconds kStartProbePause{500};

}  // namespace

fs::path postgresql_log_path(const fs::path& app_data_dir, std::string_view version) {
  return postgresql_data_dir(app_data_dir, version) / "postgresql.log";
}

fs::path postgresql_data_dir(const fs::path& app_data_dir, std::string_view version) {
  return app_data_dir / postgresql_data_dir_name(version);
}

fs::path postgresql_config_path(const fs::path& app_data_dir, std::string_view version) {
  const fs::path dir = postgresql_data_dir(app_data_dir, version);
  (void)base::create_folder(dir);
  return dir / "postgresql.conf";
}

std::string_view postgresql_config_template() {
  return kPostgresqlTemplate;
}

std::vector<std::string> get_postgresql_versions(base::Context& app) {
  auto data = app.ensure_data_dir();
  if (!data) return {};
  return list_version_folders(*data / kPostgresqlVersionsFolder);
}

Result<std::string> start_postgresql(base::Context& app, const std::string& version,
                                     uint16_t port) {
  if (!base::is_plain_version_name(version)) return invalid_version_error(version);
  auto data_folder = app.ensure_data_dir();
  if (!data_folder) return data_folder.take_error();
  const fs::path data = *data_folder;
  if (!app.install_dir()) return make_error(base::Context::kNoInstallDir);
  const fs::path program = fs::path("bin") / platform::kPostgresProgram;
  const auto lookup =
      find_version_folder(data, app.install_dir(), kPostgresqlVersionsFolder, version, program);
  if (!lookup.found) {
    return make_error(
        "Không tìm thấy file thực thi PostgreSQL!\nĐã thử tìm ở AppData và Resource.");
  }
  const fs::path server = *lookup.found / program;
  const fs::path initdb = *lookup.found / "bin" / platform::kInitdbProgram;
  const std::string port_text = std::to_string(port);
  if (platform::tcp_port_accepts("127.0.0.1", port, std::chrono::milliseconds(500))) {
    return make_error("Lỗi khởi chạy PostgreSQL: cổng " + port_text +
                      " đang được một tiến trình khác sử dụng");
  }

  const fs::path data_dir = postgresql_data_dir(data, version);
  if (auto made = base::create_folder(data_dir); !made) {
    return make_error("Không thể tạo thư mục dữ liệu PostgreSQL: " + made.error());
  }
  const std::string data_text = base::slashed_path(data_dir);

  if (!base::exists(data_dir / "PG_VERSION")) {
    ConfigFileAside aside(data_dir);
    platform::Command command;
    command.program = initdb.string();
    command.args = {"-D", data_text, "-U", "postgres", "--auth=trust"};
    auto done = platform::run(std::move(command));
    if (!done) return done.take_error();
    if (!done->status.success()) {
      return make_error("Khởi tạo PostgreSQL Data thất bại: " + base::utf8_lossy(done->err));
    }
  }

  // The start goes on without it; the log says why.
  if (Status config = ensure_postgresql_config(app, version); !config) {
    log::line("WARNING: the configuration of PostgreSQL " + version +
              " could not be prepared: " + config.error());
  }

  // The server puts its socket into the data folder and dies when the path
  // does not fit; say so instead of answering a process that is gone.
  const std::string socket_path = data_text + "/.s.PGSQL." + port_text;
  if (socket_path.size() > platform::local_socket_path_max()) {
    return make_error("Lỗi khởi chạy PostgreSQL: đường dẫn socket quá dài (tối đa " +
                      std::to_string(platform::local_socket_path_max()) + " byte): " + socket_path);
  }
  platform::Command command;
  command.program = server.string();
  // The socket (and its lock file) stays inside the data folder.
  command.args = {"-D", data_text, "-p", port_text, "-k", data_text};
  command.new_session = true;  // it runs on independently of the application
  // What the server says, a refused start included, is kept for the user.
  const fs::path log = postgresql_log_path(data, version);
  command.out = platform::Output::append_to(log);
  command.err = platform::Output::append_to(log);
  const uint64_t log_offset = size_on_disk(log);
  auto spawned = platform::spawn(std::move(command));
  if (!spawned) return make_error("Lỗi khởi chạy PostgreSQL: " + spawned.error());
  platform::Child& child = spawned.value();
  const std::string answer = "PID: " + std::to_string(child.pid());

  // A server that stops during its start (a port in use, a broken
  // configuration, a damaged folder) is a failed start; one that accepts
  // connections, or is still starting when the wait ends, runs on.
  const StartOutcome outcome =
      watch_start(child, port, {kStartProbes, kStartProbePause, kStartProbePause});
  if (outcome.kind == StartOutcome::Kind::Ended) {
    return make_error("PostgreSQL đã dừng khi đang khởi động: " +
                      exit_cause(log, log_offset, outcome.status));
  }
  if (!child.running()) {
    return make_error(
        "PostgreSQL đã dừng khi đang khởi động: " +
        exit_cause(log, log_offset, child.exit_status().value_or(platform::ExitStatus{})));
  }
  child.detach();
  return answer;
}

namespace {
std::string_view postgresql_default_config(std::string_view) {
  return kPostgresqlTemplate;
}
constexpr ConfigKind kPostgresqlConfig{postgresql_config_path, postgresql_default_config};
}  // namespace

Status ensure_postgresql_config(base::Context& app, const std::string& version) {
  auto text = read_server_config(app, kPostgresqlConfig, version);
  if (!text) return text.take_error();
  return unit;
}

Result<std::string> get_postgresql_config(base::Context& app, const std::string& version) {
  return read_server_config(app, kPostgresqlConfig, version);
}

Result<std::string> save_postgresql_config(base::Context& app, const std::string& version,
                                           const std::string& content) {
  return save_server_config(app, kPostgresqlConfig, version, content);
}

}  // namespace varnoke::db_servers

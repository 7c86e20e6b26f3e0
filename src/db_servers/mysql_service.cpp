/*
 * Starts MySQL or MariaDB servers and keeps their option files and data folders under the app's
 * data folder. A start looks up the program, checks that the port is free, initialises the data
 * folder if needed, spawns the server and probes its port until it accepts, ends or the attempts
 * run out. Progress goes to a start-up log of the app's own, while the server writes error.log in
 * its data folder. The configuration commands share the option file path with the start.
 */
#include "db_servers/mysql_service.h"

#include <chrono>
#include <ctime>
#include <fstream>

#include "base/context.h"
#include "base/file_io.h"
#include "base/file_read.h"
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

// The port written in either template is only a default: start_mysql passes --port on the command
// line, which takes precedence over the option file. The same holds for bind-address.
constexpr std::string_view kMysql57Template =
    "[mysqld]\n"
    "# MySQL 5.7 Configuration\n"
    "port=3306\n"
    "bind-address=127.0.0.1\n"
    "\n"
    "# Optimized settings\n"
    "innodb_buffer_pool_size=128M\n"
    "innodb_log_file_size=64M\n"
    "innodb_flush_log_at_trx_commit=2\n"
    "max_allowed_packet=32M\n";

constexpr std::string_view kMysql80Template =
    "[mysqld]\n"
    "# MySQL 8.0 Configuration\n"
    "port=3306\n"
    "bind-address=127.0.0.1\n"
    "\n"
    "# Optimized settings\n"
    "innodb_buffer_pool_size=256M\n"
    "innodb_log_file_size=128M\n"
    "innodb_flush_log_at_trx_commit=2\n"
    "performance_schema=OFF\n"
    "max_allowed_packet=64M\n"
    "character-set-server=utf8mb4\n"
    "collation-server=utf8mb4_unicode_ci\n";

// The probe limits work together: 40 attempts with pauses of 500 ms make about 20 s of pauses, and
// each connection attempt may add up to 500 ms. The progress messages in start_mysql derive their
// times from the pause, so a change here affects them too.
constexpr int kProbeAttempts = 40;
constexpr std::chrono::milliseconds kProbePause{500};
constexpr std::chrono::milliseconds kConnectTimeout{500};
constexpr size_t kErrorLogTailLines = 30;
constexpr const char* kLoopback = "127.0.0.1";

std::string slow_start_answer(pid_t pid) {
  return "PID: " + std::to_string(pid) +
         " (Cảnh báo: MySQL khởi động chậm, có thể chưa sẵn sàng ngay lập tức)";
}

// The last `count` lines of `text`; lines end at "\n" or "\r\n", a final line
// break starts no further line.
std::vector<std::string_view> last_lines(std::string_view text, size_t count) {
  std::vector<std::string_view> lines = base::split_lines(text, true);
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
  return lines;
}

// Copies the end of the server's error log into the start-up log: its last
// lines, read from the file's last 64 KiB however large it grew.
void append_error_log_tail(const fs::path& debug_log, const fs::path& error_log) {
  // An error log that cannot be read adds nothing to the start-up log and does not change the
  // answer of the start.
  auto text = base::read_file_tail(error_log, 64 * 1024);
  if (!text) return;
  std::string joined;
  for (auto line : last_lines(*text, kErrorLogTailLines)) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  log::append_debug_log(debug_log,
                        "=== MYSQL ERROR LOG TAIL ===\n" + joined + "\n======================");
}

// Renames the data folder's option file out of the way for the length of an
// initialisation that wants an empty folder, and back afterwards.
class OptionFileAside {
 public:
  // The file is parked beside the data folder, not inside it, because the folder itself has to be
  // empty. For /d/x/my.ini the parked name is /d/.x.my.ini.aside; including the folder's name
  // keeps the files of different versions apart.
  explicit OptionFileAside(const fs::path& file) : file_(file) {
    std::string name = ".";
    name += file.parent_path().filename().string();
    name += ".my.ini.aside";
    aside_ = file.parent_path().parent_path() / name;
    std::error_code ec;
    // With no file there is nothing to move, and moved_ stays false. symlink_status does not
    // follow links, so a dangling link counts as present and is moved as well.
    if (fs::symlink_status(file_, ec).type() == fs::file_type::not_found) return;
    fs::rename(file_, aside_, ec);
    moved_ = !ec;
  }
  ~OptionFileAside() {
    // Only a rename that succeeded is undone, so the destructor never touches a parked file that
    // this object did not put there.
    if (!moved_) return;
    std::error_code ec;
    fs::rename(aside_, file_, ec);
  }
  OptionFileAside(const OptionFileAside&) = delete;
  OptionFileAside& operator=(const OptionFileAside&) = delete;

 private:
  fs::path file_, aside_;
  bool moved_ = false;
};

// Creates the system tables of an uninitialised data folder. Debian's MariaDB
// has its own initialiser; other servers initialise themselves
// (--initialize-insecure) and want an empty folder for it. Either way root
// may log in on 127.0.0.1 without a password.
Status initialise_data_dir(const fs::path& base, const fs::path& server, const fs::path& data_dir) {
  const fs::path installer = base / "bin" / platform::kMariadbInstallDb;
  platform::Command command;
  // Holds the option file aside until this function returns, which is after the initialiser has
  // finished. It is filled only in the branch that needs an empty folder, and its destructor puts
  // the file back on the error returns too.
  std::optional<OptionFileAside> aside;
  if (base::exists(installer)) {
    command.program = installer.string();
    command.args = {"--no-defaults", "--basedir=" + base::slashed_path(base),
                    "--datadir=" + base::slashed_path(data_dir),
                    "--auth-root-authentication-method=normal", "--skip-test-db"};
  } else {
    aside.emplace(data_dir / "my.ini");
    command.program = server.string();
    command.args = {"--initialize-insecure", "--basedir=" + base::slashed_path(base),
                    "--datadir=" + base::slashed_path(data_dir)};
  }
  auto done = platform::run(std::move(command));
  if (!done) return done.take_error();
  if (!done->status.success()) {
    // mariadb-install-db reports some failures on its standard output.
    const std::string& said =
        done->err.find_first_not_of(" \t\r\n") != std::string::npos ? done->err : done->out;
    // The message uses standard error unless that is blank, and standard output otherwise. The
    // bytes come from another program and may not be valid UTF-8, so they are converted before
    // they join the answer.
    return make_error("Khởi tạo Data thất bại: " + base::utf8_lossy(said));
  }
  return unit;
}

}  // namespace

fs::path mysql_data_dir(const fs::path& app_data_dir, std::string_view version) {
  return app_data_dir / mysql_data_dir_name(version);
}

// Asking for the path also creates the data folder, so read_server_config and save_server_config
// can write the file straight away. The file itself is not created here. A failure to create the
// folder is not reported at this point; it shows when the file is written.
fs::path ensure_mysql_config_path(const fs::path& app_data_dir, std::string_view version) {
  const fs::path dir = mysql_data_dir(app_data_dir, version);
  (void)base::create_folder(dir);
  return dir / "my.ini";
}

// Only the first character decides: "8.0" and "8.4" get the 8.0 text, while "5.7", "10.6" and an
// empty version get the 5.7 text. The empty check must come first because front() on an empty view
// is undefined.
std::string_view mysql_config_template(std::string_view version) {
  return !version.empty() && version.front() == '8' ? kMysql80Template : kMysql57Template;
}

// An unavailable data folder gives an empty list instead of an error. The names come from the
// folders alone, without checking that each holds a server program.
std::vector<std::string> get_mysql_versions(base::Context& app) {
  auto data = app.ensure_data_dir();
  if (!data) return {};
  return list_version_folders(*data / kMysqlVersionsFolder);
}

// The answer is a success text with the process id, or an error. The order of the steps matters:
// the port is probed before the data folder is touched, and the folder is initialised before the
// server is spawned on it.
Result<std::string> start_mysql(base::Context& app, const std::string& version, uint16_t port) {
  if (!base::is_plain_version_name(version)) return invalid_version_error(version);
  auto data_folder = app.ensure_data_dir();
  if (!data_folder) return data_folder.take_error();
  const fs::path data = *data_folder;
  const fs::path debug_log = data / "mysql_startup_debug.log";
  const std::string port_text = std::to_string(port);
  log::append_debug_log(debug_log,
                        "=== STARTING MYSQL v" + version + " on port " + port_text + " ===");

  // Beyond refusing to start without an install folder, this check guarantees that
  // lookup.install_candidate is set, which the error text below dereferences.
  if (!app.install_dir()) return make_error(base::Context::kNoInstallDir);
  const fs::path program = fs::path("bin") / platform::kMysqldProgram;
  const auto lookup =
      find_version_folder(data, app.install_dir(), kMysqlVersionsFolder, version, program);
  if (!lookup.found) {
    return make_error(
        "Không tìm thấy file thực thi MySQL!\n- Đã thử tìm ở AppData: " +
        (lookup.data_candidate / program).string() +
        "\n- Đã thử tìm ở Resource: " + (*lookup.install_candidate / program).string() +
        "\nVui lòng xoá thư mục phiên bản cũ hoặc bấm Download lại để App tự sửa lỗi.");
  }
  const fs::path base = *lookup.found;
  const fs::path server = base / program;
  // A port that already answers would pass the readiness probe for a server
  // that cannot bind it.
  if (platform::tcp_port_accepts(kLoopback, port, kConnectTimeout)) {
    return make_error("Lỗi start MySQL: cổng " + port_text +
                      " đang được một tiến trình khác sử dụng");
  }

  const fs::path data_dir = mysql_data_dir(data, version);
  if (auto made = base::create_folder(data_dir); !made) {
    return make_error("Không thể tạo thư mục dữ liệu MySQL: " + made.error());
  }
  log::line("DEBUG: Starting MySQL with basedir: " + base::slashed_path(base));
  log::line("DEBUG: Starting MySQL with datadir: " + base::slashed_path(data_dir));

  // A folder without the system schema has never been initialised, whatever
  // else it holds (my.ini written by the settings screen, say).
  std::error_code ec;
  if (!fs::is_directory(data_dir / "mysql", ec)) {
    log::append_debug_log(debug_log, "Initializing data directory...");
    // A failed initialisation ends the start here, so the server is not spawned on a folder that
    // lacks its system schema.
    if (auto initialised = initialise_data_dir(base, server, data_dir); !initialised) {
      return initialised.take_error();
    }
  }

  // By now any option file moved aside for the initialisation is back in place, so the existence
  // test below sees it. The file is used when present but not created from the template here.
  const fs::path option_file = ensure_mysql_config_path(data, version);
  const fs::path error_log = data_dir / "error.log";
  platform::Command command;
  command.program = server.string();
  // Without an option file of its own the server would read the system's.
  command.args.push_back(base::exists(option_file)
                             ? "--defaults-file=" + base::slashed_path(option_file)
                             : "--no-defaults");
  // The option-file argument pushed above has to stay first, because mysqld accepts
  // --defaults-file and --no-defaults only at the front. The options from here on override the
  // same settings in the file.
  command.args.push_back("--basedir=" + base::slashed_path(base));
  command.args.push_back("--datadir=" + base::slashed_path(data_dir));
  command.args.push_back("--port=" + port_text);
  command.args.push_back("--log-error=" + base::slashed_path(error_log));
  command.args.push_back("--bind-address=127.0.0.1");
  // Socket and pid file stay inside the data folder, never the system's.
  command.args.push_back("--socket=" + base::slashed_path(data_dir / "mysqld.sock"));
  command.args.push_back("--pid-file=" + base::slashed_path(data_dir / "mysqld.pid"));
  command.new_session = true;
  // What the server says before its error log is open (a broken option file,
  // say) lands in that log too.
  command.err = platform::Output::append_to(error_log);

  log::append_debug_log(debug_log, std::string("Spawning ") + platform::kMysqldProgram + "...");
  // The size is taken before the spawn, so it marks where this start's messages begin in a log
  // that also keeps those of earlier runs. exit_cause receives it together with the log.
  const uint64_t log_offset = size_on_disk(error_log);
  auto spawned = platform::spawn(std::move(command));
  if (!spawned) return make_error("Lỗi start MySQL: " + spawned.error());
  platform::Child& child = spawned.value();
  const pid_t pid = child.pid();
  const std::string pid_text = std::to_string(pid);
  log::append_debug_log(debug_log, "mysqld spawned with PID: " + pid_text);
  log::line("DEBUG: Waiting for MySQL (PID: " + pid_text + ") to be ready...");

  StartWatch watch{kProbeAttempts, kProbePause, kConnectTimeout};
  watch.probing = [&](int attempt) {
    log::append_debug_log(debug_log, "Testing TCP 127.0.0.1:" + port_text + " (Attempt " +
                                         std::to_string(attempt) + ")...");
  };
  watch.refused = [&](int attempt) {
    // Writes a line on every fourth refusal only. Attempts are half a second apart, so attempt / 2
    // gives the seconds: attempt 4 reports 2s and attempt 40 reports 20s.
    if (attempt % 4 == 0) {
      log::line("DEBUG: Still waiting for MySQL on port " + port_text + "... (" +
                std::to_string(attempt / 2) + "s)");
    }
  };
  const StartOutcome outcome = watch_start(child, port, watch);
  if (outcome.kind == StartOutcome::Kind::Accepting) {
    // The time is the attempt number times the pause, so attempt 3 reports 1500ms; time spent
    // inside the connection attempts is not counted.
    log::line("DEBUG: MySQL TCP port is open after " +
              std::to_string((outcome.attempt * kProbePause).count()) + "ms");
    child.detach();
    return "PID: " + pid_text;
  }
  if (outcome.kind == StartOutcome::Kind::Ended) {
    log::append_debug_log(debug_log, "mysqld (PID: " + pid_text + ") exited during start-up");
    // The tail goes to the start-up log for later reading, while the error returned to the caller
    // carries the cause that exit_cause works out from the log and the exit status.
    append_error_log_tail(debug_log, error_log);
    return make_error("MySQL đã dừng khi đang khởi động: " +
                      exit_cause(error_log, log_offset, outcome.status));
  }

  // Reached when the attempts ran out with the server neither accepting nor ended. It is left
  // running, and the answer is a success with a warning, since a slow first start can still
  // complete. The log tail is saved because it may show what the server is busy with.
  append_error_log_tail(debug_log, error_log);
  child.detach();
  return slow_start_answer(pid);
}

namespace {
// Ties the shared configuration code to MySQL. Its path function creates the data folder, so
// reading the configuration of a version that was never started creates that folder and my.ini.
// start_mysql still initialises such a folder, because it tests for the mysql subfolder.
constexpr ConfigKind kMysqlConfig{ensure_mysql_config_path, mysql_config_template};
}  // namespace

Result<std::string> get_mysql_config(base::Context& app, const std::string& version) {
  return read_server_config(app, kMysqlConfig, version);
}

// The content is stored as given, without checking its options. A running server is not told about
// it; the file is read when the server next starts.
Result<std::string> save_mysql_config(base::Context& app, const std::string& version,
                                      const std::string& content) {
  return save_server_config(app, kMysqlConfig, version, content);
}

}  // namespace varnoke::db_servers

/*
 * Sets the MySQL root password by running a temporary mysqld on the data folder with an init file
 * of SQL. The entry point first makes the checks that need no server stopped, then takes the lock,
 * stops our server if it runs on that folder, hands over to the reset proper and starts the
 * stopped server again whatever the outcome. The reset proper retries a client login over loopback
 * TCP until it succeeds, fails for good or runs out of time. The password store is written last,
 * after a proven login and with the temporary server already shut down.
 */
#include "db_admin/password_reset.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/version_name.h"
#include "db_admin/mysql_access.h"
#include "db_admin/mysql_tools.h"
#include "db_admin/password_store.h"
#include "db_servers/installed_versions.h"
#include "db_servers/mysql_service.h"
#include "db_servers/version_names.h"
#include "platform/constants.h"
#include "platform/layout.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/tcp.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace varnoke::db_admin {
namespace {

// How long the temporary server may take to accept the new password, and a
// server to end after SIGTERM before it is killed.
constexpr auto kVerifyTimeout = 60s;
// The pause between login attempts, and the limit of a single attempt. The overall deadline is
// looked at only after an attempt has failed, so one begun at 59 s may still run its 10 s and end
// the wait near 69 s.
constexpr auto kVerifyPause = 250ms;
constexpr auto kLoginTimeout = 10s;
constexpr auto kShutdownGrace = 60s;

const char* const kResetDone = "Reset mật khẩu thành công và đã đồng bộ hệ thống!";

// One reset at a time: resets of one major share its data folder.
std::mutex& reset_mutex() {
  // Made on first use, which C++ keeps free of races between threads. It orders resets within this
  // process only.
  static std::mutex m;
  return m;
}

// The first "[ERROR]" line the server wrote to its log, else its last line.
std::string server_log_cause(const fs::path& log) {
  // An unreadable log and a missing one both give an empty cause, so the caller's message then
  // ends after its own prefix.
  auto bytes = base::read_file_bytes(log);
  if (!bytes || !*bytes) return {};
  const std::string text = base::utf8_lossy(**bytes);
  std::string_view last;
  for (auto line : base::split_lines(text, true)) {
    // The lines are views into the local text, hence the copy into a string before returning.
    if (line.find("[ERROR]") != std::string_view::npos) return std::string(line);
    if (!line.empty()) last = line;
  }
  return std::string(last);
}

// Whether a failed login is final: the server answered (it applies the init
// file before it takes connections), so trying again changes nothing.
bool server_answered(std::string_view client_error) {
  // Other client errors, such as a refused connection while the server is still starting, count as
  // not ready yet and are retried until the deadline.
  return client_error.find("ERROR 1045") != std::string_view::npos ||
         client_error.find("ERROR 1698") != std::string_view::npos;
}

// Ends a server we started: SIGTERM, a bounded wait, SIGKILL only after it.
void shut_down(platform::Child& server) {
  if (!server.running()) return;
  (void)server.kill(SIGTERM);
  if (!server.wait(kShutdownGrace)) {
    log::line("DEBUG: temporary MySQL server did not end after SIGTERM; killing it");
    (void)server.kill(SIGKILL);
    // This wait has no limit, as SIGKILL cannot be caught or ignored. Returning earlier could
    // leave the data folder in use when our own server is started again.
    server.wait();
  }
}

// The reset proper, once our own server is out of the way.
Result<std::string> reset_stopped(base::Context& app, std::string_view version,
                                  std::string_view password, const fs::path& base,
                                  const fs::path& data_dir) {
  // The new password is proven the way the program logs in later: root on
  // 127.0.0.1 over TCP, against a server that reads the option file ours
  // reads. The temporary server listens on a free loopback port of its own.
  auto port = platform::free_loopback_port();
  if (!port) return make_error("Lỗi khởi động Server Reset: " + port.error());
  // Holds the socket, the init file, the pid file and the server's log. It is declared before the
  // init file and the child, so it is destroyed after them, and the log must be read before this
  // function returns.
  auto folder = PrivateFolder::create("varnoke-reset-");
  if (!folder) return make_error("Không thể tạo file reset: " + folder.error());
  const fs::path socket = folder->path() / "reset.sock";
  if (socket.native().size() >= platform::local_socket_path_max()) {
    return make_error("Không thể tạo file reset: đường dẫn socket quá dài: " + socket.string());
  }
  // Contains the new password as SQL text, hence the private file. It has to exist until the
  // server has read it, and it lives to the end of this function, past the shutdown.
  auto init_file = PrivateFile::create("mysql_varnoke_reset-", ".sql", folder->path());
  if (!init_file) return make_error("Không thể tạo file reset: " + init_file.error());
  if (auto written = init_file->write(reset_init_sql(password)); !written) {
    return make_error("Không thể tạo file reset: " + written.error());
  }
  const fs::path client = base / "bin" / platform::program_file_name("mysql");
  if (!base::exists(client)) {
    return make_error("Không tìm thấy công cụ mysql để xác nhận mật khẩu tại: " +
                      base::quote_text(client.string()));
  }
  // Prepared before the server is spawned, so a failure here leaves no process to end. The object
  // must outlive the login loop, because its arguments name an option file that goes away with it.
  auto login = tool_login_with(
      password, {"--protocol=TCP", "--host=127.0.0.1", "--port=" + std::to_string(*port)});
  if (!login) return make_error("Không thể tạo file reset: " + login.error());

  log::line("DEBUG: Unified Robust Password Reset running...");
  log::line("DEBUG: Basedir: " + base::slashed_path(base) +
            ", Datadir: " + base::slashed_path(data_dir));
  const fs::path server_log = folder->path() / "reset.err";
  platform::Command command;
  command.program = (base / "bin" / platform::kMysqldProgram).string();
  const fs::path option_file = data_dir / "my.ini";
  // MySQL programs accept --defaults-file and --no-defaults only as the first argument. The
  // options after it override the same ones in my.ini, so the temporary server keeps its own port,
  // socket and log even when that file sets others.
  command.args = {base::exists(option_file) ? "--defaults-file=" + base::slashed_path(option_file)
                                            : std::string("--no-defaults"),
                  "--basedir=" + base::slashed_path(base),
                  "--datadir=" + base::slashed_path(data_dir),
                  "--init-file=" + base::slashed_path(init_file->path()),
                  "--bind-address=127.0.0.1",
                  "--port=" + std::to_string(*port),
                  "--socket=" + socket.string(),
                  "--pid-file=" + (folder->path() / "reset.pid").string(),
                  "--log-error=" + server_log.string()};
  // What the server prints to stderr lands in the same file as its log, where the search for a
  // cause can find it.
  command.err = platform::Output::append_to(server_log);
  auto spawned = platform::spawn(std::move(command));
  if (!spawned) return make_error("Lỗi khởi động Server Reset: " + spawned.error());
  // From here on the loop leaves by break, not return, so that the shutdown below is reached on
  // each outcome.
  platform::Child& server = *spawned;

  std::string cause;
  bool verified = false;
  const auto deadline = std::chrono::steady_clock::now() + kVerifyTimeout;
  while (!verified) {
    if (!server.running()) {
      cause = "MySQL tạm thời đã dừng: " + server_log_cause(server_log);
      break;
    }
    platform::Command probe;
    probe.program = client.string();
    // The login's arguments come first because its option-file argument must lead. They are
    // copied, not moved, since the next attempt needs them again.
    probe.args = login->args;
    probe.env = login->env;
    for (const char* arg : {"-N", "-B", "-e", "SELECT 1"}) probe.args.emplace_back(arg);
    auto done = platform::run(std::move(probe), {.input = std::nullopt, .timeout = kLoginTimeout});
    if (!done) {
      cause = done.error();
      break;
    }
    if (done->success()) {
      verified = true;
      break;
    }
    const std::string said = base::utf8_lossy(done->err);
    if (server_answered(said)) {
      cause = std::string(base::trim_white_space(said));
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      cause =
          "hết thời gian chờ MySQL tạm thời (" + std::string(base::trim_white_space(said)) + ")";
      break;
    }
    std::this_thread::sleep_for(kVerifyPause);
  }
  // Done on success and failure alike, before the store is touched, so the data folder is free
  // when the caller restarts our server.
  shut_down(server);
  if (!verified) {
    return make_error("Reset mật khẩu thất bại, mật khẩu đã lưu không thay đổi: " + cause);
  }
  if (auto stored = store_root_password(app, version, password); !stored) {
    return make_error("Mật khẩu root đã được đổi nhưng không thể lưu: " + stored.error());
  }
  log::line("DEBUG: Sync varnoke_db.json -> password synced successfully.");
  return std::string(kResetDone);
}

}  // namespace

std::string sql_string_body(std::string_view text) {
  // The escapes of a MySQL string literal for what would break its line or
  // its quotes.
  static constexpr char kEscapes[] =
      "\\\\''\nn\rr\0"
      "0\x1aZ";
  // The explicit length keeps the NUL pair, at which a plain C-string conversion would stop; the
  // minus one drops only the literal's own terminator, 13 bytes to 12. The literal is split after
  // \0 so that the following 0 is not read as part of the octal escape. With these pairs it's
  // becomes it\'s.
  return backslash_escaped(text, std::string_view(kEscapes, sizeof kEscapes - 1));
}

// CREATE USER IF NOT EXISTS leaves an existing account as it is, so an ALTER USER follows to set
// the password in both cases. The localhost account is changed only if present. Line feeds in the
// password are escaped, so each statement stays on its own line.
std::string reset_init_sql(std::string_view password) {
  const std::string p = sql_string_body(password);
  return "ALTER USER IF EXISTS 'root'@'localhost' IDENTIFIED BY '" + p +
         "';\n"
         "CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '" +
         p +
         "';\n"
         "ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '" +
         p +
         "';\n"
         "GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;\n"
         "CREATE USER IF NOT EXISTS 'root'@'::1' IDENTIFIED BY '" +
         p +
         "';\n"
         "ALTER USER 'root'@'::1' IDENTIFIED BY '" +
         p +
         "';\n"
         "GRANT ALL PRIVILEGES ON *.* TO 'root'@'::1' WITH GRANT OPTION;\n"
         "FLUSH PRIVILEGES;";
}

Result<fs::path> reset_server_base(base::Context& app, std::string_view version) {
  // Checked first, as the version becomes part of a path below.
  if (!base::is_plain_version_name(version)) return db_servers::invalid_version_error(version);
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  auto install = app.install_dir_or_error();
  if (!install) return install.take_error();
  const fs::path program = fs::path("bin") / platform::kMysqldProgram;
  const auto found = db_servers::find_version_base(
      {*data, *install}, db_servers::kMysqlVersionsFolder, version, program);
  if (!found) {
    return make_error("Không tìm thấy binary mysqld để reset password tại: " +
                      base::quote_text((platform::layout::mysql_versions_dir(*install) /
                                        base::shortened(version) / program)
                                           .string()));
  }
  if (auto storable = check_root_password_store(app); !storable) return storable.take_error();
  return *found;
}

Result<std::string> reset_mysql_root_password(base::Context& app, std::string_view version,
                                              std::string_view password,
                                              const std::optional<fs::path>& given_data_dir) {
  if (!base::is_plain_version_name(version)) return db_servers::invalid_version_error(version);
  // The SQL text could carry an escaped NUL, but the client's option file could not, so the login
  // that proves the password would be impossible.
  if (!is_presentable_password(password)) {
    return make_error("Mật khẩu không được chứa ký tự NUL");
  }
  auto found = reset_server_base(app, version);
  if (!found) return found.take_error();
  // A password that could not be stored once set is refused before the
  // server is touched.
  if (!password.empty()) {
    // The empty password is stored as empty text and needs no machine key, so it skips this check.
    if (auto sealable = check_password_sealing(app, version); !sealable) {
      return make_error("Reset mật khẩu thất bại, mật khẩu đã lưu không thay đổi: " +
                        sealable.error());
    }
  }
  const fs::path& base = *found;
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  const fs::path data_dir =
      given_data_dir ? *given_data_dir : db_servers::mysql_data_dir(*data, version);
  std::error_code ec;
  // The mysql subfolder holds the server's system tables, including the accounts. With the error
  // code overload, a folder that cannot be examined counts as missing instead of throwing.
  if (!fs::is_directory(data_dir / "mysql", ec)) {
    return make_error("Thư mục dữ liệu MySQL chưa được khởi tạo: " + data_dir.string());
  }

  // Held until return, restart included. The search for a running server comes after it, so a
  // second reset does not act on a server state the first is still changing.
  std::lock_guard lock(reset_mutex());
  // Our own server holds the folder's locks: the temporary one could apply
  // nothing while it runs.
  const auto running = running_mysql_on(app, data_dir);
  if (running) {
    log::line("DEBUG: stopping MySQL (PID: " + std::to_string(running->pid) +
              ") for the password reset");
    if (auto stopped = platform::terminate_process(running->pid, kShutdownGrace); !stopped) {
      return make_error("Không thể dừng MySQL đang chạy: " + stopped.error());
    }
  }
  auto answer = reset_stopped(app, version, password, base, data_dir);
  if (running) {
    // Versions of one major share the folder: the one that ran goes on.
    const std::string ran = running_version(app, *running).value_or(std::string(version));
    // Runs after a failed reset too, on the port used before. If 8.0.30 was serving the folder
    // while 8.0.36 was asked for, 8.0.30 comes back; the requested version is used only when the
    // running one cannot be told.
    auto restarted = db_servers::start_mysql(app, ran, running->port);
    if (!restarted) {
      // The reset's own outcome leads the message, because after a successful reset this error
      // still means that the new password is set and stored.
      const std::string outcome = answer ? std::string(kResetDone) : answer.error();
      return make_error(outcome + " Không thể khởi động lại MySQL: " + restarted.error());
    }
  }
  return answer;
}

Result<std::string> change_password(base::Context& app, const std::string& version,
                                    const std::string& new_password) {
  return reset_mysql_root_password(app, version, new_password, std::nullopt);
}

}  // namespace varnoke::db_admin

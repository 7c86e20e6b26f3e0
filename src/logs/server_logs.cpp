/*
 * Turns a log type name into the recent text of the matching log file. read_server_logs settles
 * the install and data folders, picks a path, and hands a file that exists to read_log_tail, which
 * bounds the read. Four types have fixed paths; "mysql" goes through mysql_error_log, which tries
 * the running server's arguments, then the newest file on disk, then a default folder. Nothing is
 * kept between calls, so the search runs anew each time.
 */
#include "logs/server_logs.h"

#include <optional>

#include "base/context.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/utf8.h"
#include "db_servers/mysql_service.h"
#include "host/service_processes.h"
#include "platform/constants.h"
#include "platform/layout.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace varnoke::logs {
namespace {

// The error log of the MySQL data folder in use: the one our running server
// writes (its --log-error, else error.log of its --datadir), else the most
// recently written error.log of the data folders present, else that of
// mysql_data.
fs::path mysql_error_log(const base::Context& app, const fs::path& data_dir) {
  const auto roots = host::own_program_roots(app);
  for (const char* image : platform::kMysqlServerPrograms) {
    // Only the first process found for an image is asked; a failed lookup or unreadable arguments
    // lead on to the next image.
    auto running = platform::find_by_image(image, roots);
    if (!running || running->empty()) continue;
    auto args = platform::process_arguments(running->front());
    if (!args) continue;
    std::optional<fs::path> log, datadir;
    for (const std::string& arg : *args) {
      if (arg.rfind("--log-error=", 0) == 0) log = arg.substr(12);
      if (arg.rfind("--datadir=", 0) == 0) datadir = arg.substr(10);
    }
    // An absolute log path stands alone, while a relative one is joined to the datadir. A relative
    // path without a datadir is dropped and the search goes on.
    if (log && log->is_absolute()) return *log;
    if (datadir) return *datadir / (log ? *log : fs::path("error.log"));
  }
  std::optional<fs::path> newest;
  fs::file_time_type newest_time;
  std::error_code ec;
  // An error in opening or advancing the listing ends the loop, and the newest file found until
  // then still counts.
  for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name != "mysql_data" && name.rfind("mysql_data_", 0) != 0) continue;
    const fs::path candidate = it->path() / "error.log";
    std::error_code time_ec;
    const auto time = fs::last_write_time(candidate, time_ec);
    if (time_ec) continue;
    // newest_time is no real file time until newest is set, so !newest has to be tested first.
    if (!newest || time > newest_time) {
      newest = candidate;
      newest_time = time;
    }
  }
  return newest.value_or(db_servers::mysql_data_dir(data_dir, "5") / "error.log");
}

}  // namespace

Result<std::string> read_log_tail(const fs::path& file) {
  return base::read_file_tail(file, kLogTailBytes);
}

Result<std::string> read_server_logs(base::Context& app, const std::string& log_type) {
  const auto& install_dir = app.install_dir();
  if (!install_dir) return make_error(base::Context::kNoInstallDir);
  // The data folder is required for the Apache types too, though their paths do not use it.
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  const fs::path data_dir = *data;
  const fs::path apache_logs = platform::layout::apache_dir(*install_dir) / "logs";

  fs::path file;
  if (log_type == "apache_access") {
    file = apache_logs / "access_log";
  } else if (log_type == "apache_error") {
    file = apache_logs / "error_log";
  } else if (log_type == "apache_startup") {
    file = apache_logs / "apache_startup.log";
  } else if (log_type == "mysql") {
    file = mysql_error_log(app, data_dir);
  } else if (log_type == "php") {
    file = data_dir / "logs" / "php_errors.log";
  } else {
    return make_error("Loại log không hợp lệ");
  }

  // A missing file is a successful answer that carries a notice, unlike an unknown type, which is
  // an error.
  if (!base::exists(file)) {
    return "--- Không tìm thấy file log tại: " + base::utf8_lossy(file.string()) + " ---";
  }
  return read_log_tail(file);
}

}  // namespace varnoke::logs

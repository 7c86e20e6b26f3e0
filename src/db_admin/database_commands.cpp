#include "db_admin/database_commands.h"

#include <cerrno>
#include <optional>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/sql_names.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "base/version_name.h"
#include "db_admin/gzip_stream.h"
#include "db_admin/mysql_access.h"
#include "db_admin/mysql_batch.h"
#include "db_admin/mysql_tools.h"
#include "db_admin/password_reset.h"
#include "db_servers/mysql_service.h"
#include "platform/process.h"
#include "platform/remove_tree.h"

namespace fs = std::filesystem;

namespace varnoke::db_admin {
namespace {

const char* const kBadName = "Tên Database không hợp lệ hoặc chứa ký tự cấm!";
constexpr size_t kPipeChunk = 256 * 1024;
constexpr size_t kSqlReadBuffer = 8192;

// A run of `tool` as root with `args` after the login; the option file
// holding the password lives as long as this object.
struct ToolRun {
  ToolLogin login;
  platform::Command command;
};

Result<ToolRun> prepare_tool(const base::Context& app, const std::string& version,
                             const fs::path& tool, std::vector<std::string> args) {
  auto login = tool_login(app, version);
  if (!login) return login.take_error();
  ToolRun run{std::move(*login), {}};
  run.command.program = tool.string();
  run.command.args = std::move(run.login.args);
  run.command.env = run.login.env;
  for (auto& arg : args) run.command.args.push_back(std::move(arg));
  return run;
}

// Runs the version's mysql client to completion. The error is the reason the
// tool could not be started.
Result<platform::Completed> run_mysql(const base::Context& app, const std::string& version,
                                      std::vector<std::string> args) {
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  auto tool = mysql_tool_path(*data, version, "mysql");
  if (!tool) return make_error(base::os_error_message(ENOENT));
  auto prepared = prepare_tool(app, version, *tool, std::move(args));
  if (!prepared) return prepared.take_error();
  return platform::run(std::move(prepared->command));
}

// The server dropped the database but left its folder behind with files of
// its own in it: remove the folder ourselves, when the server we talked to is
// ours of this version (its folder is the version's data folder).
Result<std::string> drop_fallback(const base::Context& app, const std::string& version,
                                  const std::string& name, const std::string& tool_error) {
  log::line("⚠️ [SQL] MySQL can't rmdir, attempting manual cleanup for '" + name + "'...");
  auto data = app.ensure_data_dir();
  if (!data || !running_mysql(app, version)) return make_error(tool_error);
  const fs::path data_dir = db_servers::mysql_data_dir(*data, version);
  struct Candidate {
    std::string folder;
    const char* note;
  };
  const Candidate candidates[] = {{encoded_folder_name(name), "force cleanup"},
                                  {name, "raw cleanup"}};
  for (const auto& candidate : candidates) {
    if (!base::is_plain_version_name(candidate.folder)) continue;
    const fs::path folder = data_dir / candidate.folder;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) continue;
    if (auto removed = platform::remove_tree(folder); !removed) {
      log::line("❌ [SQL] Manual cleanup failed: " + removed.error());
      return make_error(
          "Lỗi: MySQL không thể xóa thư mục, và Varnoke cũng không thể xóa cưỡng ép: " +
          removed.error());
    }
    log::line("✅ [SQL] Manual cleanup successful: " + folder.string());
    return "Đã xóa Database '" + name + "' thành công (Varnoke " + candidate.note + ")!";
  }
  return make_error(tool_error);
}

// Writes all of `bytes` into the pipe; false when the reader has gone (EPIPE).
Result<bool> feed(int fd, std::string_view bytes) {
  auto written = base::write_all(fd, bytes);
  if (written) return true;
  if (written.error().code == EPIPE) return false;
  return written.take_error();
}

}  // namespace

bool is_accepted_database_name(std::string_view name) {
  return !name.empty() && name.find_first_of("`'\";") == std::string_view::npos;
}

std::string encoded_folder_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '.') {
      out += "@002e";
    } else if (c == '-') {
      out += "@002d";
    } else {
      out += c;
    }
  }
  return out;
}

Result<std::string> create_database(base::Context& app, const std::string& version,
                                    const std::string& db_name) {
  if (!is_accepted_database_name(db_name)) return make_error(kBadName);
  const std::string sql = "CREATE DATABASE IF NOT EXISTS " + base::mysql_identifier(db_name) +
                          " CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;";
  auto done = run_mysql(app, version, {"-e", sql});
  if (!done) return make_error("Lỗi thực thi: " + done.error());
  if (!done->success()) return make_error(base::utf8_lossy(done->err));
  return "Đã tạo Database '" + db_name + "' thành công!";
}

Result<std::string> drop_database(base::Context& app, const std::string& version,
                                  const std::string& db_name) {
  if (!is_accepted_database_name(db_name)) return make_error(kBadName);
  const std::string sql = "DROP DATABASE IF EXISTS " + base::mysql_identifier(db_name) + ";";
  log::line("🔴 [SQL] Executing: " + sql);
  auto done = run_mysql(app, version, {"-e", sql});
  if (!done) {
    log::line("❌ [SQL] System Error: " + done.error());
    return make_error("Lỗi thực thi: " + done.error());
  }
  if (done->success()) {
    log::line("✅ [SQL] Success: " + base::utf8_lossy(done->out));
    return "Đã xóa Database '" + db_name + "' thành công!";
  }
  const std::string error = base::utf8_lossy(done->err);
  log::line("❌ [SQL] Error: " + error);
  if (error.find("ERROR 1010") != std::string::npos &&
      (error.find("errno: 66") != std::string::npos ||
       error.find("Directory not empty") != std::string::npos)) {
    return drop_fallback(app, version, db_name, error);
  }
  return make_error(error);
}

Result<std::string> rename_database(base::Context& app, const std::string& version,
                                    const std::string& old_name, const std::string& new_name) {
  const std::string old_id = base::mysql_identifier(old_name);
  const std::string new_id = base::mysql_identifier(new_name);
  auto listed =
      run_mysql(app, version, {"-N", "-B", "-e", "SHOW FULL TABLES FROM " + old_id + ";"});
  if (!listed) return make_error("Lỗi kết nối: " + listed.error());
  if (!listed->success()) return make_error(base::utf8_lossy(listed->err));
  std::vector<std::string> tables;
  size_t views = 0;
  for (auto& row : batch_rows(listed->out)) {
    if (row.size() > 1 && row[1] == "VIEW") {
      ++views;
    } else {
      tables.push_back(std::move(row[0]));
    }
  }

  // Views, triggers, routines and events belong to the database's name and
  // do not move with RENAME TABLE: such a database is refused before
  // anything changes.
  const std::string schema = "'" + sql_string_body(old_name) + "'";
  auto bound = run_mysql(
      app, version,
      {"-N", "-B", "-e",
       "SELECT (SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " + schema +
           "), (SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " + schema +
           "), (SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = " + schema +
           ");"});
  if (!bound) return make_error("Lỗi kết nối: " + bound.error());
  if (!bound->success()) return make_error(base::utf8_lossy(bound->err));
  const auto counts = batch_rows(bound->out);
  if (counts.size() != 1 || counts[0].size() != 3) {
    return make_error("Không đọc được các đối tượng của database " + old_name);
  }
  std::string kept;
  auto note = [&](const std::string& count, const char* what) {
    if (count == "0" || count.empty()) return;
    if (!kept.empty()) kept += ", ";
    kept += count + " " + what;
  };
  note(views == 0 ? std::string() : std::to_string(views), "view");
  note(counts[0][0], "procedure/function");
  note(counts[0][1], "trigger");
  note(counts[0][2], "event");
  if (!kept.empty()) {
    return make_error("Không thể đổi tên " + old_name + ": database có " + kept +
                      " không chuyển được sang tên mới. Chưa có gì bị thay đổi.");
  }

  auto created = run_mysql(app, version, {"-e", "CREATE DATABASE " + new_id + ";"});
  if (!created) return make_error("Lỗi thực thi rename: " + created.error());
  if (!created->success()) return make_error(base::utf8_lossy(created->err));
  if (!tables.empty()) {
    // One statement: every table moves, or none does.
    std::string script = "RENAME TABLE ";
    bool first = true;
    for (const auto& table : tables) {
      if (!first) script += ", ";
      first = false;
      const std::string table_id = base::mysql_identifier(table);
      script += old_id + "." + table_id + " TO " + new_id + "." + table_id;
    }
    script += ";";
    auto moved = run_mysql(app, version, {"-e", script});
    if (!moved || !moved->success()) {
      const std::string cause =
          moved ? base::utf8_lossy(moved->err) : "Lỗi thực thi rename: " + moved.error();
      // The new database is still empty: it goes again.
      (void)run_mysql(app, version, {"-e", "DROP DATABASE " + new_id + ";"});
      return make_error(cause);
    }
  }
  auto dropped = run_mysql(app, version, {"-e", "DROP DATABASE " + old_id + ";"});
  if (!dropped) return make_error("Lỗi thực thi rename: " + dropped.error());
  if (!dropped->success()) return make_error(base::utf8_lossy(dropped->err));
  return "Đổi tên " + old_name + " thành " + new_name + " thành công!";
}

Result<std::string> export_database(base::Context& app, const std::string& version,
                                    const std::string& db_name, const std::string& save_path) {
  const char* const kNoTool = "Không tìm thấy công cụ mysqldump!";
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  auto tool = mysql_tool_path(*data, version, "mysqldump");
  std::error_code ec;
  if (!tool || !fs::is_regular_file(*tool, ec)) return make_error(kNoTool);

  // The dump goes into a file beside the target, which replaces the target
  // only once the dump is complete: a failed export leaves an older backup
  // as it was. It is made before the tool starts, so that a target that is
  // not a regular file (a device, a pipe, a socket, or a link to one) is
  // refused with nothing run.
  auto file = base::FileReplacement::create(save_path);
  if (!file) return make_error("Không thể tạo file lưu: " + file.error());

  auto prepared = prepare_tool(app, version, *tool, {"--", db_name});
  if (!prepared) return make_error("Lỗi khởi động mysqldump: " + prepared.error());
  prepared->command.out = platform::Output::pipe();
  auto spawned = platform::spawn(std::move(prepared->command));
  if (!spawned) return make_error("Lỗi khởi động mysqldump: " + spawned.error());
  platform::Child& dump = *spawned;

  auto gzip = GzipWriter::open(file->fd());
  if (!gzip) return make_error("Lỗi trong quá trình nén: " + gzip.error());
  std::string buffer(kPipeChunk, '\0');
  for (;;) {
    auto n = base::read_some(dump.stdout_pipe().get(), buffer.data(), buffer.size());
    if (!n) return make_error("Lỗi trong quá trình nén: " + n.error().text());
    if (*n == 0) break;
    if (auto written = gzip->write(std::string_view(buffer.data(), *n)); !written) {
      return make_error("Lỗi trong quá trình nén: " + written.error());
    }
  }
  dump.stdout_pipe().reset();
  auto status = dump.wait();
  if (!status) return make_error("Lỗi chờ tiến trình hoàn tất: " + base::os_error_message(ECHILD));
  if (!status->success()) {
    return make_error("Quá trình Export thất bại (Vui lòng kiểm tra lại quyền hoặc DB)");
  }
  if (auto finished = gzip->finish(); !finished) {
    return make_error("Lỗi đóng gói file zip: " + finished.error());
  }
  if (auto placed = file->commit(); !placed) {
    return make_error("Lỗi đóng gói file zip: " + placed.error());
  }
  return std::string("Backup thành công!");
}

Result<std::string> import_database(base::Context& app, const std::string& version,
                                    const std::string& db_name, const std::string& file_path) {
  // Without a database the dump would run wherever its own statements lead.
  if (db_name.empty()) return make_error(kBadName);
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  auto tool = mysql_tool_path(*data, version, "mysql");
  std::error_code ec;
  if (!tool || !fs::is_regular_file(*tool, ec)) {
    return make_error("Không tìm thấy tệp thực thi mysql!");
  }
  const fs::path path(file_path);
  if (!fs::exists(path, ec)) return make_error("File được chọn không tồn tại.");

  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (extension != "gz" && extension != "sql") {
    return make_error("Định dạng file không được hỗ trợ. Vui lòng chọn tệp .sql hoặc .sql.gz");
  }
  // Only a regular file is read: a named pipe is not waited on, and a device
  // (a link to /dev/zero, say) is never streamed into the client.
  auto opened = base::open_named_regular_file(path);
  if (!opened) return make_error("Không thể mở file import: " + opened.error());
  base::UniqueFd file = std::move(*opened);
  // An export saved under a .sql name is gzip all the same.
  char head[2] = {0, 0};
  auto sniffed = base::read_up_to_at(file.get(), head, 2, 0);
  const bool gzipped =
      extension == "gz" || (sniffed && *sniffed == 2 && has_gzip_magic(std::string_view(head, 2)));
  const std::string failure =
      gzipped ? "Lỗi trong quá trình giải nén và nạp dữ liệu: " : "Lỗi khi đọc file SQL: ";

  // Client commands in the dump (a "\!" shell escape, say) stay inert.
  auto prepared = prepare_tool(app, version, *tool, {"--binary-mode", "--", db_name});
  if (!prepared) return make_error("Lỗi khởi động mysql: " + prepared.error());
  prepared->command.pipe_stdin = true;
  auto spawned = platform::spawn(std::move(prepared->command));
  if (!spawned) return make_error("Lỗi khởi động mysql: " + spawned.error());
  platform::Child& client = *spawned;
  const int input = client.stdin_pipe().get();

  // On a broken dump the client is ended, not handed the end of its input,
  // so the half statement it holds never runs.
  auto abandon = [&](const std::string& cause) -> Result<std::string> {
    (void)client.kill();
    client.wait();
    return make_error(failure + cause);
  };
  std::optional<GzipReader> gzip;
  if (gzipped) {
    auto reader = GzipReader::open(file.get());
    if (!reader) return abandon(reader.error());
    gzip.emplace(std::move(*reader));
  }
  std::string buffer(gzipped ? kPipeChunk : kSqlReadBuffer, '\0');
  for (;;) {
    auto n = gzip ? gzip->read(buffer.data(), buffer.size())
                  : base::read_some(file.get(), buffer.data(), buffer.size()).to_result();
    if (!n) return abandon(n.error());
    if (*n == 0) break;
    auto fed = feed(input, std::string_view(buffer.data(), *n));
    if (!fed) return abandon(fed.error());
    if (!*fed) break;  // the client has stopped: its exit status tells why
  }
  client.stdin_pipe().reset();
  auto status = client.wait();
  if (!status) return make_error("Lỗi tiến trình thực thi: " + base::os_error_message(ECHILD));
  if (!status->success()) {
    return make_error("Lỗi Import. Vui lòng kiểm tra định dạng file hoặc cấu trúc dữ liệu!");
  }
  return std::string("Phục hồi dữ liệu thành công!");
}

}  // namespace varnoke::db_admin

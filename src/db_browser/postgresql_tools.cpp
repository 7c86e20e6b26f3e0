#include "db_browser/postgresql_tools.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <random>

#include "base/file_read.h"
#include "base/log.h"
#include "base/sql_names.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/version_name.h"
#include "db_browser/statement_watch.h"
#include "db_servers/installed_versions.h"
#include "db_servers/postgresql_service.h"
#include "host/service_processes.h"
#include "platform/constants.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace varnoke::db_browser {
namespace {

constexpr const char* kPsql = "psql";
constexpr const char* kCreatedb = "createdb";
constexpr const char* kDropdb = "dropdb";
constexpr const char* kTab = "\t";

// A local server answers at once; a stuck one must not hold the window:
// 10 s to connect, 30 s for the answer. A statement still running then is
// cancelled on the server (pg_cancel_backend); the tool itself is ended only
// when even that brings no answer.
constexpr int kConnectTimeoutSeconds = 10;
constexpr auto kRunLimit = std::chrono::seconds(kConnectTimeoutSeconds + 30);
constexpr auto kCancelGrace = std::chrono::seconds(30);

constexpr std::string_view kDatabasesQuery =
    "SELECT\n"
    "datname as name,\n"
    "CASE WHEN datname = current_database() THEN (SELECT count(*) FROM pg_class c JOIN "
    "pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = 'public' AND c.relkind = 'r') "
    "ELSE 0 END as table_count,\n"
    "pg_database_size(datname)::float / (1024 * 1024) as size_mb\n"
    "FROM pg_database\n"
    "WHERE datistemplate = false;";

constexpr std::string_view kTablesQuery =
    "SELECT\n"
    "c.relname as name,\n"
    "c.reltuples::bigint as rows,\n"
    "pg_total_relation_size(c.oid)::float / 1024 as size_kb\n"
    "FROM pg_class c\n"
    "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
    "WHERE c.relkind = 'r'\n"
    "AND n.nspname = 'public'\n"
    "ORDER BY c.relname;";

std::string structure_query(std::string_view table) {
  return "SELECT\n"
         "column_name,\n"
         "data_type,\n"
         "is_nullable,\n"
         "'' as key,\n"
         "column_default,\n"
         "'' as extra\n"
         "FROM information_schema.columns\n"
         "WHERE table_name = " +
         base::postgres_literal(table) +
         "\n"
         "ORDER BY ordinal_position;";
}

const char* const kSystemDatabaseRefusal =
    "Không thể xóa database hệ thống (postgres hoặc template1)!";

// One run of a tool of the version.
struct ToolRun {
  const char* tool;
  std::vector<std::string> args;  // after the connection arguments
  std::optional<std::string> input;
  std::string start_error_prefix;  // put before the system's text when it cannot start
};

// Runs the tool and answers its standard output, or its standard error when
// it fails.
// A name no other session of the server carries: the cancel finds the
// statement by it.
std::string session_name() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return "varnoke-" + std::to_string(random()) + "-" + std::to_string(++counter);
}

// A tool of the version with the connection arguments, reached under the
// session name `session`.
Result<platform::Command> tool_command(const base::Context& app, std::string_view version,
                                       const char* tool, const std::string& session) {
  auto program = postgres_tool_path(app, version, tool);
  if (!program) return program.take_error();
  platform::Command command;
  command.program = program->string();
  // A user's ~/.psqlrc must not change what psql prints.
  if (std::string_view(tool) == kPsql) command.args.push_back("-X");
  command.args.insert(command.args.end(), {"-U", "postgres", "-h", "localhost"});
  if (auto port = running_postgresql_port(app, version)) {
    command.args.insert(command.args.end(), {"-p", std::to_string(*port)});
  }
  command.env.set("PGCONNECT_TIMEOUT", std::to_string(kConnectTimeoutSeconds));
  command.env.set("PGAPPNAME", session);
  return command;
}

// Asks the server to cancel what the session `target` runs: whether a
// statement of it was found, or why the server could not be asked.
Result<bool> cancel_session(const base::Context& app, std::string_view version,
                            const std::string& target) {
  auto command = tool_command(app, version, kPsql, session_name());
  if (!command) return command.take_error();
  command->args.insert(
      command->args.end(),
      {"-d", "postgres", "-tAc",
       "SELECT count(*) FROM (SELECT pg_cancel_backend(pid) FROM "
       "pg_stat_activity WHERE application_name = " +
           base::postgres_literal(target) + " AND pid <> pg_backend_pid()) AS c;"});
  auto done = platform::run(std::move(*command),
                            {.input = std::nullopt, .timeout = std::chrono::seconds(10)});
  if (!done) return done.take_error();
  if (!done->success()) return make_error(base::utf8_lossy(done->err));
  return base::trim_white_space(base::utf8_lossy(done->out)) != "0";
}

Result<std::string> run_tool(const base::Context& app, std::string_view version, ToolRun run) {
  const std::string session = session_name();
  auto command = tool_command(app, version, run.tool, session);
  if (!command) return command.take_error();
  command->args.insert(command->args.end(), std::make_move_iterator(run.args.begin()),
                       std::make_move_iterator(run.args.end()));

  const auto limit = statement_limit(kRunLimit);
  bool cancelled = false;
  std::optional<std::string> cancel_failure;
  CancelAfter watch(limit, [&] {
    if (auto done = cancel_session(app, version, session); done) {
      cancelled = *done;
      if (cancelled) log::line("DEBUG: PostgreSQL statement cancelled after " + limit_text(limit));
    } else {
      cancel_failure = done.error();
    }
  });
  auto done = platform::run(std::move(*command),
                            {.input = std::move(run.input), .timeout = limit + kCancelGrace});
  watch.disarm();
  if (!done) return make_error(run.start_error_prefix + done.error());
  if (done->timed_out) {
    return make_error("Quá thời gian chờ: " + std::string(run.tool) + " không trả lời sau " +
                      limit_text(limit + kCancelGrace) +
                      (cancel_failure ? "; không huỷ được câu lệnh (" + *cancel_failure +
                                            "), nó có thể vẫn đang chạy"
                                      : std::string()));
  }
  if (!done->status.success()) {
    const std::string said = base::utf8_lossy(done->err);
    if (cancelled) {
      return make_error("Quá thời gian chờ " + limit_text(limit) +
                        ": câu lệnh đang chạy đã bị huỷ trên máy chủ (pg_cancel_backend); các "
                        "câu lệnh đã xong trước nó vẫn giữ kết quả. " +
                        said);
    }
    return make_error(said);
  }
  return base::utf8_lossy(done->out);
}

std::optional<uint16_t> parse_port(std::string_view text) {
  uint16_t port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port == 0) return std::nullopt;
  return port;
}

// table_count: an unsigned decimal with at most one leading '+'; anything
// else (also an overflow) reads as 0.
uint64_t read_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return 0;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// size_mb: a decimal comma counts as a point; 0 when it does not read.
double read_size(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  std::string_view v = s;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || v.front() == '+') return 0;
  double value = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec != std::errc() || end != v.data() + v.size()) return 0;
  return value;
}

}  // namespace

Result<fs::path> postgres_tool_path(const base::Context& app, std::string_view version,
                                    std::string_view tool) {
  const std::string name = platform::program_file_name(std::string(tool));
  auto not_found = [&] {
    return make_error("Không tìm thấy công cụ PostgreSQL: " + std::string(tool));
  };
  if (!base::is_plain_version_name(version)) return not_found();
  std::vector<fs::path> roots;
  auto data = app.ensure_data_dir();
  if (data) roots.push_back(*data);
  if (app.install_dir()) roots.push_back(*app.install_dir());
  const fs::path program = fs::path("bin") / name;
  auto base =
      db_servers::find_version_base(roots, db_servers::kPostgresqlVersionsFolder, version, program);
  if (!base) return not_found();
  return *base / program;
}

namespace {

// The port of process `pid` when it is a server of `cluster` (its -D and -p
// arguments as started).
std::optional<uint16_t> port_serving(pid_t pid, const fs::path& cluster) {
  auto args = platform::process_arguments(pid);
  if (!args) return std::nullopt;
  bool serves_cluster = false;
  std::optional<uint16_t> port;
  for (size_t i = 1; i + 1 < args->size(); ++i) {
    const std::string& option = (*args)[i];
    const std::string& value = (*args)[i + 1];
    if (option == "-D") serves_cluster = fs::path(value).lexically_normal() == cluster;
    if (option == "-p") port = parse_port(value);
  }
  return serves_cluster ? port : std::nullopt;
}

// The PID the server wrote on the first line of the cluster's
// postmaster.pid, while the file is there.
std::optional<pid_t> postmaster_pid(const fs::path& cluster) {
  auto bytes = base::read_file_bytes(cluster / "postmaster.pid");
  if (!bytes || !*bytes) return std::nullopt;
  const std::string_view text = **bytes;
  const std::string_view first = text.substr(0, text.find('\n'));
  int pid = 0;
  const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), pid);
  if (error != std::errc() || end != first.data() + first.size() || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

}  // namespace

std::optional<uint16_t> running_postgresql_port(const base::Context& app,
                                                std::string_view version) {
  auto data = app.app_data_dir();
  if (!data) return std::nullopt;
  const fs::path cluster = db_servers::postgresql_data_dir(*data, version).lexically_normal();
  // Every page of a table asks, so the process the cluster's own file names
  // is looked at first; the machine's processes only when that is not it. A
  // file a crash left behind may name a PID that another program has since
  // been given: the process counts only as the scan would count it.
  const auto roots = host::own_program_roots(app);
  if (auto pid = postmaster_pid(cluster);
      pid && platform::runs_image(*pid, platform::kPostgresProgram, roots)) {
    if (auto port = port_serving(*pid, cluster)) return port;
  }
  auto pids = platform::find_by_image(platform::kPostgresProgram, roots);
  if (!pids) return std::nullopt;
  for (pid_t pid : *pids) {
    if (auto port = port_serving(pid, cluster)) return port;
  }
  return std::nullopt;
}

std::vector<std::vector<std::string>> split_tool_rows(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  for (std::string_view line : base::split_lines(text, true)) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
      size_t tab = line.find('\t', from);
      fields.emplace_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

std::vector<DatabaseInfo> database_infos_from(std::string_view text) {
  std::vector<DatabaseInfo> out;
  for (const auto& fields : split_tool_rows(text)) {
    if (fields.size() < 3) continue;
    out.push_back({std::string(base::trim_white_space(fields[0])),
                   read_count(base::trim_white_space(fields[1])),
                   read_size(base::trim_white_space(fields[2]))});
  }
  return out;
}

std::string dbname_conninfo(std::string_view name) {
  std::string out = "dbname='";
  for (char c : name) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

Result<std::vector<DatabaseInfo>> get_postgresql_databases(base::Context& app,
                                                           const std::string& version) {
  auto out = run_tool(app, version,
                      {kPsql,
                       {"-t", "-A", "-F", kTab, "-c", std::string(kDatabasesQuery), "postgres"},
                       std::nullopt,
                       "Lỗi thực thi psql: "});
  if (!out) return out.take_error();
  return database_infos_from(*out);
}

Result<std::string> create_postgresql_database(base::Context& app, const std::string& version,
                                               const std::string& db_name) {
  auto out = run_tool(app, version, {kCreatedb, {"--", db_name}, std::nullopt, ""});
  if (!out) return out.take_error();
  return "Đã tạo Database '" + db_name + "' thành công!";
}

Result<std::string> drop_postgresql_database(base::Context& app, const std::string& version,
                                             const std::string& db_name) {
  if (db_name == "postgres" || db_name == "template1") return make_error(kSystemDatabaseRefusal);
  auto out = run_tool(app, version, {kDropdb, {"--", db_name}, std::nullopt, ""});
  if (!out) return out.take_error();
  return "Đã xóa Database '" + db_name + "' thành công!";
}

Result<std::vector<TableInfo>> get_postgresql_tables(base::Context& app, const std::string& version,
                                                     const std::string& db_name) {
  auto out = run_tool(
      app, version,
      {kPsql,
       {"-t", "-A", "-F", kTab, "-d", dbname_conninfo(db_name), "-c", std::string(kTablesQuery)},
       std::nullopt,
       ""});
  if (!out) return out.take_error();
  std::vector<TableInfo> tables;
  for (auto& fields : split_tool_rows(*out)) {
    if (fields.size() < 3) continue;
    tables.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2])});
  }
  return tables;
}

Result<std::vector<ColumnInfo>> get_postgresql_table_structure(base::Context& app,
                                                               const std::string& version,
                                                               const std::string& db_name,
                                                               const std::string& table_name) {
  auto out = run_tool(
      app, version,
      {kPsql,
       {"-t", "-A", "-F", kTab, "-d", dbname_conninfo(db_name), "-c", structure_query(table_name)},
       std::nullopt,
       ""});
  if (!out) return out.take_error();
  std::vector<ColumnInfo> columns;
  for (auto& f : split_tool_rows(*out)) {
    if (f.size() < 6) continue;
    std::optional<std::string> default_value;
    if (!f[4].empty() && f[4] != "NULL") default_value = std::move(f[4]);
    columns.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3]),
                       std::move(default_value), std::move(f[5])});
  }
  return columns;
}

// psql's closing row-count line is left out ("footer=off"): the page turns
// every line after the header into a grid row.
Result<std::string> get_postgresql_table_data(base::Context& app, const std::string& version,
                                              const std::string& db_name,
                                              const std::string& table_name, uint32_t limit,
                                              uint32_t offset) {
  std::string query = "SELECT * FROM " + base::postgres_identifier(table_name) + " LIMIT " +
                      std::to_string(limit) + " OFFSET " + std::to_string(offset) + ";";
  return run_tool(app, version,
                  {kPsql,
                   {"-A", "-F", kTab, "-P", "footer=off", "-d", dbname_conninfo(db_name), "-c",
                    std::move(query)},
                   std::nullopt,
                   ""});
}

// The user's text goes to psql's standard input unchanged. ON_ERROR_STOP
// makes a failing statement end psql with an error (otherwise it exits 0 and
// the failure would read as success). Quiet ("-q") leaves out the command
// tags of statements without rows ("CREATE TABLE", "INSERT 0 1"): a tag line
// cannot be told apart from a one-column result headed by the same word
// (SELECT 1 AS "SET"), so the answer holds the results alone.
Result<std::string> execute_postgresql_query(base::Context& app, const std::string& version,
                                             const std::string& db_name, const std::string& query) {
  auto out = run_tool(app, version,
                      {kPsql,
                       {"-q", "-v", "ON_ERROR_STOP=1", "-A", "-F", kTab, "-P", "footer=off", "-d",
                        dbname_conninfo(db_name)},
                       query,
                       ""});
  if (!out) return out.take_error();
  if (base::trim_white_space(*out).empty()) return std::string("Thực thi thành công!");
  return out;
}

}  // namespace varnoke::db_browser

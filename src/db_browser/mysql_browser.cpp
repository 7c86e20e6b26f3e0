#include "db_browser/mysql_browser.h"

#include <errmsg.h>
#include <mysql.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <span>

#include "base/log.h"
#include "base/sql_names.h"
#include "db_browser/mysql_client.h"
#include "db_browser/statement_watch.h"
#include "platform/tcp.h"

namespace varnoke::db_browser {
namespace {

// A row count has no limit, but it waits this long at most for a lock that
// another session holds on its table, and while it runs the server is asked
// this often whether it still answers at all.
constexpr std::chrono::seconds kCountLockWait{30};
constexpr std::chrono::seconds kCountAnswerCheck{30};

constexpr std::string_view kDatabasesQuery =
    "SELECT schema_name AS name, \n"
    "                 (SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
    "schema_name) AS table_count, \n"
    "                 (SELECT COALESCE(SUM(data_length + index_length), 0) / 1024 / 1024 FROM "
    "information_schema.tables WHERE table_schema = schema_name) AS size_mb \n"
    "                 FROM information_schema.schemata \n"
    "                 WHERE schema_name NOT IN ('information_schema', 'mysql', "
    "'performance_schema', 'sys')";

// Bounds the lock waits of the count's session: a lock that another session
// holds on the table (a LOCK TABLES left in place, a long ALTER TABLE) is
// waited for a while only; the server then answers that the lock wait timed
// out. A server that lacks one of the variables (MySQL before 5.5 has no
// lock_wait_timeout, a server without InnoDB no innodb_lock_wait_timeout)
// refuses its statement: that wait keeps no bound, as before there was one,
// and the count runs. Only a connection that failed fails the count.
Status bound_lock_waits(MYSQL* c) {
  const auto wait = std::chrono::ceil<std::chrono::seconds>(
      test_override_or("VARNOKE_TEST_LOCK_WAIT_MS", kCountLockWait));
  const std::string server_wide =
      test_override_or("VARNOKE_TEST_LOCK_WAIT_VARIABLE", std::string("lock_wait_timeout"));
  for (const std::string& variable : {server_wide, std::string("innodb_lock_wait_timeout")}) {
    const std::string sql =
        "SET SESSION " + base::mysql_identifier(variable) + " = " + std::to_string(wait.count());
    if (mysql_real_query(c, sql.data(), sql.size()) == 0) continue;
    const unsigned code = mysql_errno(c);
    if (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) return connection_error(c);
    log::line("WARNING: the MySQL row count waits for locks without a bound (" + variable +
              "): " + connection_error(c).text);
  }
  return unit;
}

// The row count of `table_name` on the count's own connection `c`. The count
// only reads and ends by itself: it runs without the statement limit and
// waits for its reply as long as it takes, so that a large table can still be
// opened. No estimate stands in for it. A scan sends nothing until it ends,
// just as a server that has stopped (SIGSTOP, a hung disk) sends nothing; so
// the server is asked now and then from a connection of its own, and only
// when that gets no reply is the count given up.
Result<uint32_t> count_watched(base::Context& app, const std::string& version, MYSQL* c,
                               const std::string& table_name) {
  std::optional<uint32_t> count;
  auto first_count = [&](const std::vector<Cell>& row) -> Status {
    if (count) return unit;
    if (row.empty() || !row[0]) return conversion_error("NULL", "u32");
    auto n = read_number<uint32_t>(row[0], "u32");
    if (!n) return n.take_error();
    count = *n;
    return unit;
  };
  std::atomic<bool> given_up = false;
  const int socket = static_cast<int>(mysql_get_socket(c));
  Status read = unit;
  {
    CheckEvery watch(test_override_or("VARNOKE_TEST_ANSWER_CHECK_MS", kCountAnswerCheck), [&] {
      if (server_answers(app, version)) return true;
      given_up = true;
      platform::shut_down(socket);
      return false;
    });
    read = bound_lock_waits(c);
    if (read) {
      read = read_result_set(
          c, "SELECT COUNT(*) FROM " + base::mysql_identifier(table_name),
          [](std::span<const MYSQL_FIELD>) {}, first_count);
    }
  }
  if (!read) {
    if (!given_up) return read.take_error();
    return make_error("Máy chủ MySQL không còn trả lời (không nhận kết nối mới trong " +
                      std::to_string(kConnectTimeoutSeconds) +
                      " giây), đã ngừng chờ kết quả đếm: " + read.error());
  }
  return count.value_or(0);
}

}  // namespace

Result<std::vector<DatabaseInfo>> get_databases(base::Context& app, const std::string& version) {
  auto c = connect(app, version, "");
  if (!c) return c.take_error();
  std::vector<DatabaseInfo> list;
  auto read = for_each_row(*c, kDatabasesQuery, [&](const std::vector<Cell>& row) -> Status {
    if (row.size() < 3) return make_error("Couldn't convert the row: too few columns");
    auto count = read_number<uint64_t>(row[1], "u64");
    if (!count) return count.take_error();
    auto size = read_number<double>(row[2], "f64");
    if (!size) return size.take_error();
    list.push_back({text_of(row[0]), *count, *size});
    return unit;
  });
  if (!read) return read.take_error();
  return list;
}

Result<std::vector<std::string>> get_tables(base::Context& app, const std::string& version,
                                            const std::string& db_name) {
  auto c = connect(app, version, db_name);
  if (!c) return c.take_error();
  std::vector<std::string> names;
  auto read = for_each_row(*c, "SHOW TABLES", [&](const std::vector<Cell>& row) -> Status {
    names.push_back(row.empty() ? std::string() : text_of(row[0]));
    return unit;
  });
  if (!read) return read.take_error();
  return names;
}

Result<std::vector<DescribeRow>> get_table_structure(base::Context& app, const std::string& version,
                                                     const std::string& db_name,
                                                     const std::string& table_name) {
  auto c = connect(app, version, db_name);
  if (!c) return c.take_error();
  std::vector<DescribeRow> rows;
  auto read =
      for_each_row(*c, "DESCRIBE " + base::mysql_identifier(table_name),
                   [&](const std::vector<Cell>& row) -> Status {
                     if (row.size() < 6) {
                       return make_error("Couldn't convert the row: too few columns");
                     }
                     std::optional<std::string> default_value;
                     if (row[4]) default_value = text_of(row[4]);
                     rows.push_back({text_of(row[0]), text_of(row[1]), text_of(row[2]),
                                     text_of(row[3]), std::move(default_value), text_of(row[5])});
                     return unit;
                   });
  if (!read) return read.take_error();
  return rows;
}

Result<std::string> get_table_data(base::Context& app, const std::string& version,
                                   const std::string& db_name, const std::string& table_name,
                                   uint32_t limit, uint32_t offset) {
  return execute_custom_query(app, version, db_name,
                              "SELECT * FROM " + base::mysql_identifier(table_name) + " LIMIT " +
                                  std::to_string(limit) + " OFFSET " + std::to_string(offset));
}

Result<uint32_t> count_table_rows(base::Context& app, const std::string& version,
                                  const std::string& db_name, const std::string& table_name) {
  auto c = connect(app, version, db_name, ReplyWait::Unbounded);
  if (!c) return c.take_error();
  return count_watched(app, version, c->get(), table_name);
}

// The value and the key travel as bound parameters, never inside the SQL text.
Result<std::string> update_table_cell(base::Context& app, const std::string& version,
                                      const std::string& db_name, const std::string& table_name,
                                      const std::string& column_name, const std::string& new_value,
                                      const std::string& pk_column, const std::string& pk_value) {
  auto c = connect(app, version, db_name);
  if (!c) return c.take_error();
  const std::string sql = "UPDATE " + base::mysql_identifier(table_name) + " SET " +
                          base::mysql_identifier(column_name) + " = ? WHERE " +
                          base::mysql_identifier(pk_column) + " = ?";
  StatementPtr statement(mysql_stmt_init(c->get()));
  if (!statement) return connection_error(c->get());
  if (mysql_stmt_prepare(statement.get(), sql.data(), sql.size()) != 0) {
    return statement_error(statement.get());
  }
  MYSQL_BIND binds[2] = {};
  unsigned long lengths[2] = {new_value.size(), pk_value.size()};
  const std::string* values[2] = {&new_value, &pk_value};
  for (int i = 0; i < 2; ++i) {
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    binds[i].buffer = const_cast<char*>(values[i]->data());
    binds[i].buffer_length = lengths[i];
    binds[i].length = &lengths[i];
  }
  if (mysql_stmt_bind_param(statement.get(), binds) != 0) return statement_error(statement.get());
  Limited limited;
  if (run_limited(*c, limited, [&] { return mysql_stmt_execute(statement.get()); }) != 0) {
    return limited_error(limited, statement_error(statement.get()));
  }
  return std::string("Cập nhật thành công");
}

Result<std::string> execute_custom_query(base::Context& app, const std::string& version,
                                         const std::string& db_name, const std::string& query) {
  auto c = connect(app, version, db_name);
  if (!c) return c.take_error();
  auto text = result_text(*c, query);
  if (!text) return text.take_error();
  if (text->empty()) return std::string("Thực thi thành công!");
  return text;
}

}  // namespace varnoke::db_browser

#include "db_browser/mysql_browser.h"

#include <errmsg.h>
#include <mysql.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "base/log.h"
#include "base/sql_names.h"
#include "base/utf8.h"
#include "db_admin/mysql_access.h"
#include "db_browser/statement_watch.h"
#include "platform/tcp.h"

namespace varnoke::db_browser {
namespace {

// A local server answers at once; a stuck one must not hold the window. A
// statement still running after its limit is cancelled on the server (KILL
// QUERY); the reply time-out of the connection only catches a server that
// no longer answers at all.
constexpr unsigned kConnectTimeoutSeconds = 10;
constexpr std::chrono::seconds kStatementLimit{30};
constexpr std::chrono::seconds kReplyGrace{30};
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

struct CloseConnection {
  void operator()(MYSQL* c) const { mysql_close(c); }
};
struct FreeResult {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
struct CloseStatement {
  void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
using ConnectionPtr = std::unique_ptr<MYSQL, CloseConnection>;
using ResultPtr = std::unique_ptr<MYSQL_RES, FreeResult>;
using StatementPtr = std::unique_ptr<MYSQL_STMT, CloseStatement>;

// The library's text for an error: "ERROR 1146 (42S02): Table 'x.y' doesn't exist".
std::string error_text(unsigned code, const char* state, const char* message) {
  return "ERROR " + std::to_string(code) + " (" + state + "): " + base::utf8_lossy(message);
}
Error connection_error(MYSQL* c) {
  return make_error(error_text(mysql_errno(c), mysql_sqlstate(c), mysql_error(c)));
}
Error statement_error(MYSQL_STMT* s) {
  return make_error(error_text(mysql_stmt_errno(s), mysql_stmt_sqlstate(s), mysql_stmt_error(s)));
}

Error conversion_error(std::string_view value, std::string_view type) {
  return make_error("Couldn't convert the value `" + base::utf8_lossy(value) + "` to " +
                    std::string(type));
}

bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// One connection for one command, with what it takes to open another one
// to cancel its statement.
struct Connection {
  ConnectionPtr handle;
  base::Context* app = nullptr;
  std::string version;
  MYSQL* get() const { return handle.get(); }
};

// How long the connection waits for a reply: bounded (the statement limit
// and a grace), or as long as the statement takes.
enum class ReplyWait { Bounded, Unbounded };

// Why a connection could not be made: the text a command answers, and the
// library's error number when the library refused it (0 otherwise).
struct ConnectFailure {
  std::string message;
  unsigned client_code = 0;
  std::string text() const { return message; }
};
using Connecting = Failable<Connection, ConnectFailure>;

// One connection for one command: root on 127.0.0.1 at our server's port, the
// command's database selected (none when empty), several statements per text
// allowed. A failure answers "Failed to create pool: {}".
Connecting connect(base::Context& app, const std::string& version, const std::string& database,
                   ReplyWait reply_wait = ReplyWait::Bounded) {
  static std::once_flag library_ready;
  std::call_once(library_ready, [] { mysql_library_init(0, nullptr, nullptr); });

  auto stored = db_admin::stored_root_password(app, version);
  if (!stored) return ConnectFailure{"Failed to create pool: " + stored.error()};
  const std::string password = stored->value_or("");
  // The library takes texts that end at a NUL: such a name or password
  // would reach the server cut short.
  if (holds_nul(database) || holds_nul(password)) {
    return ConnectFailure{"Invalid connection URL: NUL byte in the database name or the password"};
  }
  ConnectionPtr c(mysql_init(nullptr));
  if (!c) return ConnectFailure{"Failed to create pool: out of memory"};
  const unsigned connect_timeout = kConnectTimeoutSeconds;
  const auto limit = statement_limit(kStatementLimit);
  const unsigned reply_timeout =
      static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(limit + kReplyGrace).count());
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  const unsigned no_local_files = 0;
  mysql_options(c.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  if (reply_wait == ReplyWait::Bounded) {
    mysql_options(c.get(), MYSQL_OPT_READ_TIMEOUT, &reply_timeout);
  }
  mysql_options(c.get(), MYSQL_OPT_WRITE_TIMEOUT, &reply_timeout);
  mysql_options(c.get(), MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(c.get(), MYSQL_OPT_LOCAL_INFILE, &no_local_files);
  mysql_options(c.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const char* db = database.empty() ? nullptr : database.c_str();
  if (mysql_real_connect(c.get(), "127.0.0.1", "root",
                         password.empty() ? nullptr : password.c_str(), db,
                         db_admin::mysql_port(app, version), nullptr,
                         CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS) == nullptr) {
    return ConnectFailure{
        "Failed to create pool: " +
            error_text(mysql_errno(c.get()), mysql_sqlstate(c.get()), mysql_error(c.get())),
        mysql_errno(c.get())};
  }
  return Connection{std::move(c), &app, version};
}

// Whether the server still answers: a new connection gets its greeting
// within the connect time-out. An error the server sends (too many
// connections, access denied) is an answer too; only the client's own
// errors (no reply, connection lost or refused) are none.
bool server_answers(base::Context& app, const std::string& version) {
  auto probe = connect(app, version, "");
  if (probe) return true;
  const unsigned code = probe.error().client_code;
  return code < CR_MIN_ERROR || code > CR_MAX_ERROR;
}

// The outcome of a statement run under the limit.
struct Limited {
  bool cancelled = false;                     // the limit passed and KILL QUERY was accepted
  std::optional<std::string> cancel_failure;  // the limit passed and the kill failed
};

// Runs `statement` (a call on the connection) under the statement limit:
// once the limit passes, a second connection asks the server to end it.
template <class Fn>
auto run_limited(const Connection& c, Limited& limited, Fn&& statement) {
  const unsigned long id = mysql_thread_id(c.get());
  const auto limit = statement_limit(kStatementLimit);
  CancelAfter watch(limit, [&] {
    auto killer = connect(*c.app, c.version, "");
    if (!killer) {
      limited.cancel_failure = killer.error().text();
      return;
    }
    const std::string kill = "KILL QUERY " + std::to_string(id);
    if (mysql_real_query(killer->get(), kill.data(), kill.size()) != 0) {
      limited.cancel_failure = connection_error(killer->get()).text;
      return;
    }
    limited.cancelled = true;
    log::line("DEBUG: MySQL statement cancelled after " + limit_text(limit));
  });
  auto outcome = statement();
  watch.disarm();
  return outcome;
}

// The error of a statement the limit ended, or its own error.
Error limited_error(const Limited& limited, Error error) {
  const std::string limit = limit_text(statement_limit(kStatementLimit));
  if (limited.cancelled) {
    return make_error("Quá thời gian chờ " + limit +
                      ": câu lệnh đang chạy đã bị huỷ trên máy chủ (KILL QUERY); các câu lệnh "
                      "đã xong trước nó vẫn giữ kết quả. " +
                      error.text);
  }
  if (limited.cancel_failure) {
    return make_error("Quá thời gian chờ " + limit +
                      " và không huỷ được câu lệnh, nó có thể vẫn đang chạy (" +
                      *limited.cancel_failure + "): " + error.text);
  }
  return error;
}

// Reads and drops the result sets after the first. A statement among them
// that failed is answered as the error it is.
Status drain_results(MYSQL* c) {
  for (;;) {
    int status = mysql_next_result(c);
    if (status < 0) return unit;
    if (status > 0) return connection_error(c);
    ResultPtr rest(mysql_use_result(c));
    if (!rest && mysql_field_count(c) != 0) return connection_error(c);
  }
}

using Cell = std::optional<std::string_view>;

// Runs `sql`, hands the first result set's columns to `header` and the cells
// of each of its rows to `row` (views valid during the call only), then drops
// the other result sets. A text whose first statement has no result set
// calls neither.
template <class HeaderFn, class RowFn>
Status read_result_set(MYSQL* c, std::string_view sql, HeaderFn&& header, RowFn&& row) {
  if (mysql_real_query(c, sql.data(), sql.size()) != 0) return connection_error(c);
  ResultPtr result(mysql_use_result(c));
  if (!result && mysql_field_count(c) != 0) return connection_error(c);
  if (result) {
    const unsigned columns = mysql_num_fields(result.get());
    header(std::span<const MYSQL_FIELD>(mysql_fetch_fields(result.get()), columns));
    std::vector<Cell> cells(columns);
    while (MYSQL_ROW values = mysql_fetch_row(result.get())) {
      const unsigned long* lengths = mysql_fetch_lengths(result.get());
      for (unsigned i = 0; i < columns; ++i) {
        cells[i] = values[i] == nullptr ? Cell() : Cell(std::string_view(values[i], lengths[i]));
      }
      if (auto taken = row(cells); !taken) return taken;
    }
    if (mysql_errno(c) != 0) return connection_error(c);
  }
  return drain_results(c);
}

// The same under the statement limit; `limited` tells how the limit acted.
template <class HeaderFn, class RowFn>
Status read_first_result(const Connection& c, std::string_view sql, HeaderFn&& header, RowFn&& row,
                         Limited& limited) {
  Status read = run_limited(c, limited, [&] { return read_result_set(c.get(), sql, header, row); });
  if (!read) return limited_error(limited, read.take_error());
  return read;
}

template <class HeaderFn, class RowFn>
Status read_first_result(const Connection& c, std::string_view sql, HeaderFn&& header,
                         RowFn&& row) {
  Limited limited;
  return read_first_result(c, sql, header, row, limited);
}

template <class RowFn>
Status for_each_row(const Connection& c, std::string_view sql, RowFn&& row, Limited& limited) {
  return read_first_result(
      c, sql, [](std::span<const MYSQL_FIELD>) {}, row, limited);
}

template <class RowFn>
Status for_each_row(const Connection& c, std::string_view sql, RowFn&& row) {
  return read_first_result(
      c, sql, [](std::span<const MYSQL_FIELD>) {}, row);
}

std::string text_of(const Cell& cell) {
  return cell ? base::utf8_lossy(*cell) : std::string();
}

// Appends `bytes` as UTF-8 text, each ill-formed sequence as U+FFFD.
void append_text(std::string& out, std::string_view bytes) {
  if (base::is_valid_utf8(bytes)) {
    out.append(bytes);
  } else {
    out += base::utf8_lossy(bytes);
  }
}

template <class T>
Result<T> read_number(const Cell& cell, std::string_view type) {
  if (!cell) return T{};
  T value{};
  auto [end, ec] = std::from_chars(cell->data(), cell->data() + cell->size(), value);
  if (ec != std::errc() || end != cell->data() + cell->size()) return conversion_error(*cell, type);
  return value;
}

// The result text of a query: the first result set's column names, then its
// rows, TAB between fields and LF after every line, NULL for SQL NULL;
// nothing is quoted or escaped.
Result<std::string> result_text(const Connection& c, std::string_view sql) {
  std::string out;
  auto header = [&](std::span<const MYSQL_FIELD> fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out += '\t';
      append_text(out, std::string_view(fields[i].name, fields[i].name_length));
    }
    if (!fields.empty()) out += '\n';
  };
  auto row = [&](const std::vector<Cell>& cells) -> Status {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out += '\t';
      if (cells[i]) {
        append_text(out, *cells[i]);
      } else {
        out += "NULL";
      }
    }
    out += '\n';
    return unit;
  };
  if (auto read = read_first_result(c, sql, header, row); !read) return read.take_error();
  return out;
}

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

#pragma once

#include <mysql.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/result.h"
#include "db_browser/statement_watch.h"

// The MySQL client under the table browser (mysql_browser.h), over MariaDB
// Connector/C: a connection for each command, statements run under a time
// limit after which the server is asked to end them, and result sets read
// row by row. Errors are the library's texts.
namespace varnoke::db_browser {

// A local server answers at once; a stuck one must not hold the window. A
// statement still running after its limit is cancelled on the server (KILL
// QUERY); the reply time-out of the connection only catches a server that
// no longer answers at all.
inline constexpr unsigned kConnectTimeoutSeconds = 10;
inline constexpr std::chrono::seconds kStatementLimit{30};
inline constexpr std::chrono::seconds kReplyGrace{30};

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

// The library's error of the connection, or of the statement, as
// "ERROR 1146 (42S02): Table 'x.y' doesn't exist".
Error connection_error(MYSQL* c);
Error statement_error(MYSQL_STMT* s);
// "Couldn't convert the value `<value>` to <type>".
Error conversion_error(std::string_view value, std::string_view type);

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
                   ReplyWait reply_wait = ReplyWait::Bounded);

// Whether the server still answers: a new connection gets its greeting
// within the connect time-out. An error the server sends (too many
// connections, access denied) is an answer too; only the client's own
// errors (no reply, connection lost or refused) are none.
bool server_answers(base::Context& app, const std::string& version);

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
Error limited_error(const Limited& limited, Error error);

// Reads and drops the result sets after the first. A statement among them
// that failed is answered as the error it is.
Status drain_results(MYSQL* c);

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

// A cell's text, ill-formed UTF-8 replaced; "" for SQL NULL.
std::string text_of(const Cell& cell);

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
Result<std::string> result_text(const Connection& c, std::string_view sql);

}  // namespace varnoke::db_browser

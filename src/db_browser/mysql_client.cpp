/*
 * Opens connections to the local MySQL server, turns the library's errors into messages and
 * renders a result set as tab-separated text. A command first calls connect, then runs its SQL
 * through the templates of the header, which call back into connect for a second session when a
 * statement has to be cancelled. Statements may come several to a text, so the result sets after
 * the first are drained here, and a failure among them becomes the failure of the whole text.
 * Handles are held by owning pointers, so early returns close them.
 */
#include "db_browser/mysql_client.h"

#include <errmsg.h>

#include <mutex>

#include "base/utf8.h"
#include "db_admin/mysql_access.h"

namespace varnoke::db_browser {
namespace {

// The library's text for an error: "ERROR 1146 (42S02): Table 'x.y' doesn't exist".
std::string error_text(unsigned code, const char* state, const char* message) {
  return "ERROR " + std::to_string(code) + " (" + state + "): " + base::utf8_lossy(message);
}

bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// Appends `bytes` as UTF-8 text, each ill-formed sequence as U+FFFD.
void append_text(std::string& out, std::string_view bytes) {
  if (base::is_valid_utf8(bytes)) {
    out.append(bytes);
  } else {
    out += base::utf8_lossy(bytes);
  }
}

}  // namespace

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

Connecting connect(base::Context& app, const std::string& version, const std::string& database,
                   ReplyWait reply_wait) {
  static std::once_flag library_ready;
  // Library initialisation is not thread-safe, so it happens once, before the first mysql_init.
  std::call_once(library_ready, [] { mysql_library_init(0, nullptr, nullptr); });

  auto stored = db_admin::stored_root_password(app, version);
  if (!stored) return ConnectFailure{"Failed to create pool: " + stored.error()};
  // A version with no stored password logs in without one: the empty string is passed on as null
  // below.
  const std::string password = stored->value_or("");
  // The library takes texts that end at a NUL: such a name or password
  // would reach the server cut short.
  if (holds_nul(database) || holds_nul(password)) {
    return ConnectFailure{"Invalid connection URL: NUL byte in the database name or the password"};
  }
  ConnectionPtr c(mysql_init(nullptr));
  if (!c) return ConnectFailure{"Failed to create pool: out of memory"};
  const unsigned connect_timeout = kConnectTimeoutSeconds;
  // The read time-out must outlast the statement limit, or the connection would drop before the
  // cancel could act: 30 s plus 30 s of grace gives 60. The option takes whole seconds, hence the
  // rounding up.
  const auto limit = statement_limit(kStatementLimit);
  const unsigned reply_timeout =
      static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(limit + kReplyGrace).count());
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  const unsigned no_local_files = 0;
  // Options only take effect when set before mysql_real_connect.
  mysql_options(c.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  // An unbounded wait lifts the read time-out alone; connecting and writing stay bounded.
  if (reply_wait == ReplyWait::Bounded) {
    mysql_options(c.get(), MYSQL_OPT_READ_TIMEOUT, &reply_timeout);
  }
  mysql_options(c.get(), MYSQL_OPT_WRITE_TIMEOUT, &reply_timeout);
  mysql_options(c.get(), MYSQL_OPT_PROTOCOL, &protocol);
  // Keeps LOAD DATA LOCAL from reading files on this machine.
  mysql_options(c.get(), MYSQL_OPT_LOCAL_INFILE, &no_local_files);
  mysql_options(c.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const char* db = database.empty() ? nullptr : database.c_str();
  if (mysql_real_connect(c.get(), "127.0.0.1", "root",
                         password.empty() ? nullptr : password.c_str(), db,
                         db_admin::mysql_port(app, version), nullptr,
                         CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS) == nullptr) {
    // The error number is kept beside the text because server_answers decides by it.
    return ConnectFailure{
        "Failed to create pool: " +
            error_text(mysql_errno(c.get()), mysql_sqlstate(c.get()), mysql_error(c.get())),
        mysql_errno(c.get())};
  }
  return Connection{std::move(c), &app, version};
}

bool server_answers(base::Context& app, const std::string& version) {
  auto probe = connect(app, version, "");
  if (probe) return true;
  // Failures before the library is asked to connect carry code 0 and so count as an answer. Server
  // errors such as 1045 (access denied) do too, while 2003 (cannot connect) lies in the client's
  // range and does not.
  const unsigned code = probe.error().client_code;
  return code < CR_MIN_ERROR || code > CR_MAX_ERROR;
}

// Call this only for a statement that failed; one that finished despite a late cancel keeps its
// result. With neither field set, the limit played no part and the error passes through unchanged.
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

Status drain_results(MYSQL* c) {
  for (;;) {
    int status = mysql_next_result(c);
    // A negative status means no more results, a positive one an error, and zero another result to
    // take.
    if (status < 0) return unit;
    if (status > 0) return connection_error(c);
    // Freeing an unbuffered result reads off its remaining rows, which must happen before the next
    // result can be asked for.
    ResultPtr rest(mysql_use_result(c));
    // A null result with no fields is a statement such as UPDATE; with fields, fetching the result
    // failed.
    if (!rest && mysql_field_count(c) != 0) return connection_error(c);
  }
}

std::string text_of(const Cell& cell) {
  return cell ? base::utf8_lossy(*cell) : std::string();
}

// `SELECT 1 AS a, NULL AS b` gives "a", TAB, "b", LF, "1", TAB, "NULL", LF. If the first statement
// has no result set, the text stays empty, while a result without rows still has its header line.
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
  // Rows gathered before a failure are dropped, so the caller gets the error alone.
  if (auto read = read_first_result(c, sql, header, row); !read) return read.take_error();
  return out;
}

}  // namespace varnoke::db_browser

// The table browsers against real servers: MariaDB over its protocol and
// PostgreSQL through its tools, both started once through the runner on
// ports of their own, with a schema of awkward names and values.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "base/json.h"
#include "platform/process.h"
#include "support/db_stack.h"
#include "support/invoker.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace varnoke::test {
namespace {

constexpr uint16_t kMysqlPort = 13330;
constexpr uint16_t kPgPort = 15460;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The shared servers: started once for all tests of this file.
struct Servers {
  DbStack stack;
  std::unique_ptr<Invoker> runner;
};
std::unique_ptr<Servers> g_servers;

platform::Completed mysql(const std::string& sql) {
  return run_program(g_servers->stack.mysql_base / "bin" / "mysql",
                     {"--no-defaults", "--protocol=TCP", "-h", "127.0.0.1", "-P",
                      std::to_string(kMysqlPort), "-u", "root", "-N", "-B", "-e", sql});
}

platform::Completed psql(const std::string& db, const std::string& sql) {
  return run_program(g_servers->stack.pg_base / "bin" / "psql",
                     {"-X", "-h", "127.0.0.1", "-p", std::to_string(kPgPort), "-U", "postgres",
                      "-v", "ON_ERROR_STOP=1", "-d", db, "-tAc", sql});
}

void stop_servers(const DbStack& stack) {
  for (const char* image : {"mysqld", "postgres"}) {
    (void)platform::kill_by_image(image, {stack.install, stack.data});
  }
}

constexpr const char* kMysqlSchema = R"sql(
CREATE DATABASE shop;
CREATE DATABASE empty_db;
CREATE DATABASE `we?ird/db`;
CREATE TABLE `we?ird/db`.t (x INT);
INSERT INTO `we?ird/db`.t VALUES (7);
USE shop;
CREATE TABLE items (
  id INT NOT NULL PRIMARY KEY,
  name VARCHAR(40) NOT NULL,
  note TEXT NULL,
  data VARBINARY(8) NULL,
  price DECIMAL(6,2) DEFAULT 1.50
);
INSERT INTO items VALUES
  (1, 'tab\there', 'two\nlines', 0xFF00C3, 2.50),
  (2, 'O''Brien', NULL, NULL, NULL),
  (3, 'plain', '', 0x616263, 10.00);
CREATE TABLE nokey (k VARCHAR(5), v INT);
INSERT INTO nokey VALUES ('x', 1), ('x', 2), ('y', 3);
CREATE TABLE empty_t (id INT, v TEXT);
CREATE TABLE ab (n INT);
INSERT INTO ab VALUES (1), (2);
CREATE TABLE `-dash "q"` (`odd 'col'` INT);
INSERT INTO `-dash "q"` VALUES (5);
CREATE TABLE `a``b` (`k``ey` INT PRIMARY KEY, `v``al` INT);
INSERT INTO `a``b` VALUES (1, 10), (2, 20), (3, 30);
)sql";

constexpr const char* kPgShopSchema = R"sql(
CREATE TABLE items (id serial PRIMARY KEY, name text NOT NULL DEFAULT 'x', note text, data bytea);
INSERT INTO items (name, note, data) VALUES ('a', 'tab	in', '\x00ff'), ('b', NULL, NULL);
CREATE TABLE "we""ird" (v int);
INSERT INTO "we""ird" VALUES (1), (2);
CREATE TABLE "it's" (a int, b text DEFAULT 'q');
CREATE TABLE "-dash" (n int);
ANALYZE;
)sql";

class Tables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_servers = std::make_unique<Servers>(Servers{provision_db_stack("tables"), nullptr});
    const DbStack& s = g_servers->stack;
    stop_servers(s);
    // psql must read no start-up file of the user: one here would switch
    // the output to the aligned form with footers.
    write_file(s.home / ".psqlrc",
               "\\pset format aligned\n\\pset footer on\n\\pset null '(null)'\n");
    g_servers->runner = std::make_unique<Invoker>(s.options());
    Invoker& runner = *g_servers->runner;
    ASSERT_TRUE(
        runner.call("start_mysql", {{"version", s.mysql_version}, {"port", kMysqlPort}})["ok"]);
    ASSERT_TRUE(
        runner.call("start_postgresql", {{"version", s.pg_version}, {"port", kPgPort}})["ok"]);
    auto schema = mysql(kMysqlSchema);
    ASSERT_TRUE(schema.success()) << schema.err;
    ASSERT_TRUE(eventually([] { return psql("postgres", "SELECT 1").out == "1\n"; }));
    for (const char* db : {"shop", "we?ird/db"}) {
      auto created = psql("postgres", "CREATE DATABASE \"" + std::string(db) + "\"");
      ASSERT_TRUE(created.success()) << created.err;
    }
    auto pg_schema = psql("shop", kPgShopSchema);
    ASSERT_TRUE(pg_schema.success()) << pg_schema.err;
    auto weird = psql("we?ird/db", "CREATE TABLE w (v int); INSERT INTO w VALUES (3);");
    ASSERT_TRUE(weird.success()) << weird.err;
  }

  static void TearDownTestSuite() {
    if (g_servers == nullptr) return;
    if (g_servers->runner) {
      EXPECT_EQ(g_servers->runner->finish(), 0);
    }
    stop_servers(g_servers->stack);
    fs::remove(g_servers->stack.home / ".psqlrc");
    g_servers.reset();
  }

  Invoker& runner() { return *g_servers->runner; }
  const std::string& mysql_version() { return g_servers->stack.mysql_version; }
  const std::string& pg_version() { return g_servers->stack.pg_version; }

  Json my(const std::string& db, Json args = Json::object()) {
    args["version"] = mysql_version();
    args["dbName"] = db;
    return args;
  }
  Json pg(const std::string& db, Json args = Json::object()) {
    args["version"] = pg_version();
    args["dbName"] = db;
    return args;
  }
};

// ---- MySQL ----

TEST_F(Tables, MysqlDatabasesListTheUsersSchemasOnly) {
  const Json list = runner().value("get_databases", {{"version", mysql_version()}});
  std::map<std::string, Json> by_name;
  for (const Json& db : list) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : db.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "table_count", "size_mb"}));
    by_name[db["name"].get<std::string>()] = db;
  }
  for (const char* hidden : {"information_schema", "mysql", "performance_schema", "sys"}) {
    EXPECT_EQ(by_name.count(hidden), 0u) << hidden;
  }
  ASSERT_EQ(by_name.count("shop"), 1u);
  EXPECT_EQ(by_name["shop"]["table_count"], 6);
  EXPECT_GT(by_name["shop"]["size_mb"].get<double>(), 0);
  EXPECT_EQ(dump_compact(by_name["empty_db"]),
            R"({"name":"empty_db","table_count":0,"size_mb":0.0})");
  EXPECT_EQ(by_name["we?ird/db"]["table_count"], 1);
}

TEST_F(Tables, MysqlTablesAndStructure) {
  auto tables = runner().value("get_tables", my("shop")).get<std::vector<std::string>>();
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables,
            (std::vector<std::string>{"-dash \"q\"", "a`b", "ab", "empty_t", "items", "nokey"}));
  // The database name selects that database however odd it is.
  EXPECT_EQ(runner().value("get_tables", my("we?ird/db")), Json::parse(R"(["t"])"));

  const Json structure =
      runner().value("get_table_structure", my("shop", {{"tableName", "items"}}));
  EXPECT_EQ(
      dump_compact(structure),
      R"J([{"Field":"id","Type":"int(11)","Null":"NO","Key":"PRI","Default":null,"Extra":""},)J"
      R"J({"Field":"name","Type":"varchar(40)","Null":"NO","Key":"","Default":null,"Extra":""},)J"
      R"J({"Field":"note","Type":"text","Null":"YES","Key":"","Default":null,"Extra":""},)J"
      R"J({"Field":"data","Type":"varbinary(8)","Null":"YES","Key":"","Default":null,"Extra":""},)J"
      R"J({"Field":"price","Type":"decimal(6,2)","Null":"YES","Key":"","Default":"1.50",)J"
      R"J("Extra":""}])J");
}

// A name holding a backtick addresses that very table and column, never the
// name without it (a`b is not ab).
TEST_F(Tables, MysqlNamesWithBackticksAddressThemselves) {
  const Json structure = runner().value("get_table_structure", my("shop", {{"tableName", "a`b"}}));
  ASSERT_EQ(structure.size(), 2u);
  EXPECT_EQ(structure[0]["Field"], "k`ey");
  EXPECT_EQ(runner().value("count_table_rows", my("shop", {{"tableName", "a`b"}})), 3);
  EXPECT_EQ(runner().value("get_table_data",
                           my("shop", {{"tableName", "a`b"}, {"limit", 1}, {"offset", 1}})),
            "k`ey\tv`al\n2\t20\n");
  EXPECT_EQ(runner().value("update_table_cell", my("shop", {{"tableName", "a`b"},
                                                            {"columnName", "v`al"},
                                                            {"newValue", "21"},
                                                            {"pkColumn", "k`ey"},
                                                            {"pkValue", "2"}})),
            "Cập nhật thành công");
  EXPECT_EQ(mysql("SELECT `k``ey`, `v``al` FROM shop.`a``b` ORDER BY 1").out,
            "1\t10\n2\t21\n3\t30\n");
  EXPECT_EQ(mysql("SELECT n FROM shop.ab ORDER BY n").out, "1\n2\n");
  EXPECT_EQ(runner().error("count_table_rows", my("shop", {{"tableName", "a`b`"}})),
            "ERROR 1146 (42S02): Table 'shop.a`b`' doesn't exist");
  EXPECT_TRUE(mysql("UPDATE shop.`a``b` SET `v``al` = 20 WHERE `k``ey` = 2").success());
}

TEST_F(Tables, MysqlResultTextKeepsValuesAsTheServerSendsThem) {
  const std::string header = "id\tname\tnote\tdata\tprice\n";
  EXPECT_EQ(runner().value("get_table_data",
                           my("shop", {{"tableName", "items"}, {"limit", 2}, {"offset", 0}})),
            header + "1\ttab\there\ttwo\nlines\t" + kReplacement + std::string("\0", 1) +
                kReplacement + "\t2.50\n" + "2\tO'Brien\tNULL\tNULL\tNULL\n");
  EXPECT_EQ(runner().value("get_table_data",
                           my("shop", {{"tableName", "items"}, {"limit", 5}, {"offset", 2}})),
            header + "3\tplain\t\tabc\t10.00\n");
  // Past the end and an empty table: the header alone.
  EXPECT_EQ(
      runner().value("get_table_data",
                     my("shop", {{"tableName", "items"}, {"limit", 50}, {"offset", 4000000000u}})),
      header);
  EXPECT_EQ(runner().value("get_table_data",
                           my("shop", {{"tableName", "empty_t"}, {"limit", 50}, {"offset", 0}})),
            "id\tv\n");
  EXPECT_EQ(runner().value("get_table_data",
                           my("shop", {{"tableName", "-dash \"q\""}, {"limit", 1}, {"offset", 0}})),
            "odd 'col'\n5\n");
  EXPECT_EQ(runner().value("count_table_rows", my("shop", {{"tableName", "items"}})), 3);
  EXPECT_EQ(runner().value("count_table_rows", my("shop", {{"tableName", "empty_t"}})), 0);

  // Out-of-range paging is refused before anything runs.
  for (const Json& bad : {Json(-1), Json(4294967296), Json("5"), Json(1.5)}) {
    const std::string error = runner().error(
        "get_table_data", my("shop", {{"tableName", "items"}, {"limit", bad}, {"offset", 0}}));
    EXPECT_EQ(error.rfind("invalid args `limit` for command `get_table_data`: ", 0), 0u) << error;
  }
}

TEST_F(Tables, MysqlFreeQueries) {
  auto run = [&](const std::string& query) {
    return runner().call("execute_custom_query", my("shop", {{"query", query}}));
  };
  EXPECT_EQ(run("SELECT NULL AS a, 'x' AS b")["value"], "a\tb\nNULL\tx\n");
  EXPECT_EQ(run("SELECT 1 AS p; SELECT 2 AS q")["value"], "p\n1\n");
  EXPECT_EQ(run("SELECT n FROM ab WHERE n > 5")["value"], "n\n");
  EXPECT_EQ(run("UPDATE ab SET n = n WHERE n = 1")["value"], "Thực thi thành công!");
  EXPECT_EQ(run("SELECT _binary 0xC328 AS b")["value"], "b\n" + kReplacement + "(\n");

  // Server errors come with their code, state and message.
  EXPECT_EQ(run("SELECT * FROM nope")["error"],
            "ERROR 1146 (42S02): Table 'shop.nope' doesn't exist");
  EXPECT_EQ(run("SELEC 1")["error"].get<std::string>().rfind("ERROR 1064 (42000): ", 0), 0u);
  // A later statement that fails is an error, not success; the earlier
  // statements keep their effect.
  EXPECT_EQ(run("INSERT INTO empty_t VALUES (9, 'kept'); INSERT INTO nope VALUES (1)")["error"],
            "ERROR 1146 (42S02): Table 'shop.nope' doesn't exist");
  EXPECT_EQ(run("SELECT v FROM empty_t WHERE id = 9")["value"], "v\nkept\n");
  EXPECT_TRUE(mysql("DELETE FROM shop.empty_t").success());

  EXPECT_EQ(runner().error("get_tables", my("nope")),
            "Failed to create pool: ERROR 1049 (42000): Unknown database 'nope'");
  EXPECT_EQ(runner().error("count_table_rows", my("shop", {{"tableName", "nope"}})),
            "ERROR 1146 (42S02): Table 'shop.nope' doesn't exist");
}

TEST_F(Tables, MysqlCellUpdatesBindTheValueAndTheKey) {
  auto update = [&](const char* table, const char* column, const std::string& value,
                    const char* key, const std::string& key_value) {
    return runner().call("update_table_cell", my("shop", {{"tableName", table},
                                                          {"columnName", column},
                                                          {"newValue", value},
                                                          {"pkColumn", key},
                                                          {"pkValue", key_value}}));
  };
  const std::string tricky = "O'Brien\\ `x`; DROP TABLE ab; --";
  EXPECT_EQ(update("items", "name", tricky, "id", "1")["value"], "Cập nhật thành công");
  EXPECT_EQ(update("items", "note", "", "id", "2")["value"], "Cập nhật thành công");
  EXPECT_EQ(mysql("SELECT id, name, note IS NULL, HEX(note) FROM shop.items ORDER BY id").out,
            "1\t" + std::string("O'Brien\\\\ `x`; DROP TABLE ab; --") +
                "\t0\t74776F0A6C696E6573\n"
                "2\tO'Brien\t0\t\n"
                "3\tplain\t0\t\n");
  // A key that matches nothing still answers success; a key column that is
  // not unique changes every row it names.
  EXPECT_EQ(update("items", "name", "z", "id", "99")["value"], "Cập nhật thành công");
  EXPECT_EQ(update("nokey", "v", "0", "k", "x")["value"], "Cập nhật thành công");
  EXPECT_EQ(mysql("SELECT k, v FROM shop.nokey ORDER BY v, k").out, "x\t0\nx\t0\ny\t3\n");
  EXPECT_EQ(update("items", "nope", "1", "id", "1")["error"],
            "ERROR 1054 (42S22): Unknown column 'nope' in 'SET'");
  EXPECT_EQ(mysql("SELECT COUNT(*) FROM shop.ab").out, "2\n");
  EXPECT_TRUE(mysql("UPDATE shop.items SET name = 'tab\\there' WHERE id = 1; "
                    "UPDATE shop.items SET note = NULL WHERE id = 2; "
                    "UPDATE shop.nokey SET v = 1 WHERE v = 0 LIMIT 1; "
                    "UPDATE shop.nokey SET v = 2 WHERE v = 0")
                  .success());
}

// The stored root password of the version is the login's; a password with
// URL-like characters needs no encoding, and a wrong one is the server's
// refusal.
TEST_F(Tables, MysqlLogsInWithTheStoredPassword) {
  const std::string password = "p@ss:w/rd?#%'\"\\ é";
  std::string literal = "'";
  for (char c : password) {
    if (c == '\'' || c == '\\') literal += c;
    literal += c;
  }
  literal += "'";
  auto set_password = [&](const std::string& value) {
    std::string sql;
    for (const char* host : {"localhost", "127.0.0.1", "::1"}) {
      sql += std::string("ALTER USER IF EXISTS 'root'@'") + host + "' IDENTIFIED BY " + value + ";";
    }
    return runner().call("execute_custom_query", my("", {{"query", sql}}));
  };
  const fs::path store = g_servers->stack.data / "varnoke_db.json";
  const std::string key =
      "mysql_root_password_" + mysql_version().substr(0, mysql_version().find('.'));
  ASSERT_TRUE(set_password(literal)["ok"]);
  // Until the store holds it, root is refused.
  const std::string refused = runner().error("get_tables", my("shop"));
  EXPECT_EQ(
      refused.rfind("Failed to create pool: ERROR 1045 (28000): Access denied for user 'root'@", 0),
      0u)
      << refused;
  // An older store's plain value is used as it stands.
  write_file(store, Json{{key, password}}.dump());
  EXPECT_EQ(runner().value("count_table_rows", my("shop", {{"tableName", "ab"}})), 2);
  ASSERT_TRUE(set_password("''")["ok"]);
  fs::remove(store);
  EXPECT_EQ(runner().value("count_table_rows", my("shop", {{"tableName", "ab"}})), 2);
}

// A runner with test settings in its environment.
std::unique_ptr<Invoker> runner_with(const std::map<std::string, std::string>& settings) {
  Invoker::Options options = g_servers->stack.options();
  for (const auto& [name, value] : settings) options.env[name] = value;
  return std::make_unique<Invoker>(options);
}

// A runner whose statements have a short limit (1.5 s).
std::unique_ptr<Invoker> short_limit_runner() {
  return runner_with({{"VARNOKE_TEST_STATEMENT_LIMIT_MS", "1500"}});
}

// A client session of the test's own that takes a lock with `lock_sql`, then
// holds it (asleep in a marked statement) until the test ends the session.
// It is ready once the server shows that statement running: the lock was
// taken before it.
class MysqlLockHolder {
 public:
  explicit MysqlLockHolder(const std::string& lock_sql) {
    platform::Command command;
    command.program = (g_servers->stack.mysql_base / "bin" / "mysql").string();
    command.args = {"--no-defaults",
                    "--protocol=TCP",
                    "-h",
                    "127.0.0.1",
                    "-P",
                    std::to_string(kMysqlPort),
                    "-u",
                    "root",
                    "-e",
                    lock_sql + " SELECT SLEEP(120) AS " + kMarker + ";"};
    fs::remove(err_file());
    command.err = platform::Output::append_to(err_file());
    auto child = platform::spawn(std::move(command));
    if (!child) throw std::runtime_error(child.error());
    child_ = std::make_unique<platform::Child>(std::move(child.value()));
  }

  // The holder's connection id once it holds its lock ("" when it never did).
  std::string wait_until_held() {
    std::string id;
    eventually([&] {
      auto found = mysql(
          "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE "
          "'SELECT SLEEP(120) AS " +
          std::string(kMarker) + "%'");
      if (found.success() && !found.out.empty()) id = found.out.substr(0, found.out.find('\n'));
      return !id.empty() || !child_->running();
    });
    id_ = id;
    return id;
  }

  bool running() { return child_->running(); }
  // What the client printed on its error stream (why it never held its lock).
  std::string errors() const { return read_file(err_file()); }

  // Ends the session on the server (its transaction or table lock goes with
  // it) and waits for the client.
  void release() {
    if (!id_.empty()) (void)mysql("KILL " + id_);
    (void)child_->wait(30s);
  }

  ~MysqlLockHolder() { release(); }

 private:
  static constexpr const char* kMarker = "varnoke_lock_holder";
  static fs::path err_file() { return g_servers->stack.home / "lock_holder.err"; }
  std::unique_ptr<platform::Child> child_;
  std::string id_;
};

// A statement still running when its limit passes is ended on the server,
// never left to commit behind an error answer. A row count only reads and
// has no limit: it waits past it and answers the count.
TEST_F(Tables, MysqlStatementsPastTheirLimitAreCancelledOnTheServer) {
  auto made = mysql(
      "CREATE TABLE shop.locked (id INT PRIMARY KEY, v INT) ENGINE=InnoDB;"
      "INSERT INTO shop.locked VALUES (1, 10), (2, 20); ANALYZE TABLE shop.locked;");
  ASSERT_TRUE(made.success()) << made.err;
  auto app = short_limit_runner();
  {
    MysqlLockHolder holder("BEGIN; SELECT v FROM shop.locked WHERE id = 1 FOR UPDATE;");
    ASSERT_NE(holder.wait_until_held(), "") << holder.errors();
    const std::string edited = app->error("update_table_cell", my("shop", {{"tableName", "locked"},
                                                                           {"columnName", "v"},
                                                                           {"newValue", "11"},
                                                                           {"pkColumn", "id"},
                                                                           {"pkValue", "1"}}));
    EXPECT_EQ(edited.rfind("Quá thời gian chờ 1.5 giây: câu lệnh đang chạy đã bị huỷ", 0), 0u)
        << edited;
    const std::string typed = app->error(
        "execute_custom_query", my("shop", {{"query", "UPDATE locked SET v = 12 WHERE id = 1"}}));
    EXPECT_NE(typed.find("(KILL QUERY)"), std::string::npos) << typed;
    EXPECT_NE(typed.find("ERROR 1317"), std::string::npos) << typed;
    EXPECT_TRUE(holder.running());  // the lock was held throughout
  }
  // Neither change went on once the lock was free.
  EXPECT_EQ(mysql("SELECT v FROM shop.locked WHERE id = 1").out, "10\n");

  {
    MysqlLockHolder holder("LOCK TABLES shop.locked WRITE;");
    ASSERT_NE(holder.wait_until_held(), "") << holder.errors();
    app->send_line(Json{
        {"id", 9001}, {"cmd", "count_table_rows"}, {"args", my("shop", {{"tableName", "locked"}})}}
                       .dump());
    // Twice the limit passes with no answer: the count still waits for the lock.
    EXPECT_FALSE(app->next_answer(3s).has_value());
    EXPECT_TRUE(holder.running());
    holder.release();
    const auto counted = app->next_answer(30s);
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(*counted, (Json{{"id", 9001}, {"ok", true}, {"value", 2}})) << *counted;
  }
  // Within the limit, as ever.
  EXPECT_EQ(app->value("execute_custom_query", my("shop", {{"query", "SELECT SLEEP(0.2) AS s"}})),
            "s\n0\n");
  EXPECT_EQ(app->finish(), 0);
  ASSERT_TRUE(mysql("DROP TABLE shop.locked").success());
}

// A count behind a lock that is never let go waits only for the lock wait
// bound (2 s here), answers the server's error, and the window's next calls
// run.
TEST_F(Tables, MysqlRowCountBehindALockHeldForGoodAnswersAnError) {
  auto made = mysql("CREATE TABLE shop.held (id INT PRIMARY KEY) ENGINE=InnoDB;");
  ASSERT_TRUE(made.success()) << made.err;
  auto app = runner_with({{"VARNOKE_TEST_LOCK_WAIT_MS", "2000"}});
  {
    MysqlLockHolder holder("LOCK TABLES shop.held WRITE;");
    ASSERT_NE(holder.wait_until_held(), "") << holder.errors();
    app->send_line(
        Json{{"id", 1}, {"cmd", "count_table_rows"}, {"args", my("shop", {{"tableName", "held"}})}}
            .dump());
    const auto counted = app->next_answer(60s);
    ASSERT_TRUE(counted.has_value()) << "the count still waits for the lock";
    EXPECT_FALSE((*counted)["ok"]) << *counted;
    EXPECT_EQ((*counted)["error"],
              "ERROR 1205 (HY000): Lock wait timeout exceeded; try restarting "
              "transaction")
        << *counted;
    EXPECT_TRUE(holder.running());  // the lock was held throughout
    EXPECT_EQ(app->value("count_table_rows", my("shop", {{"tableName", "ab"}})), 2);
    EXPECT_EQ(app->value("execute_custom_query", my("shop", {{"query", "SELECT 7 AS n"}})),
              "n\n7\n");
  }
  EXPECT_EQ(app->finish(), 0);
  ASSERT_TRUE(mysql("DROP TABLE shop.held").success());
}

// A server that lacks a lock wait variable (here one that no server has)
// refuses to set it: the count runs all the same, and the refusal is logged.
TEST_F(Tables, MysqlRowCountRunsWhereTheServerLacksALockWaitVariable) {
  TempDir diagnostics;
  Invoker::Options options = g_servers->stack.options();
  options.env["VARNOKE_TEST_LOCK_WAIT_VARIABLE"] = "no_such_wait";
  options.stderr_file = diagnostics / "stderr.log";
  Invoker app(options);
  EXPECT_EQ(app.value("count_table_rows", my("shop", {{"tableName", "ab"}})), 2);
  EXPECT_EQ(app.finish(), 0);
  const std::string log = read_file(diagnostics / "stderr.log");
  EXPECT_NE(log.find("WARNING: the MySQL row count waits for locks without a bound "
                     "(no_such_wait): ERROR 1193 (HY000): Unknown system variable "
                     "'no_such_wait'\n"),
            std::string::npos)
      << log;
}

// A count's scan sends nothing until it ends, as a stopped server sends
// nothing: the count is given up only once the server takes no new
// connection either (asked every 0.5 s here), and the next call runs once the
// server goes on.
TEST_F(Tables, MysqlRowCountEndsWhenTheServerStopsAnswering) {
  auto made = mysql("CREATE TABLE shop.frozen (id INT PRIMARY KEY) ENGINE=InnoDB;");
  ASSERT_TRUE(made.success()) << made.err;
  // The count waits behind a lock, far longer than the test runs, and sees
  // the server stop while it waits.
  auto app = runner_with(
      {{"VARNOKE_TEST_LOCK_WAIT_MS", "600000"}, {"VARNOKE_TEST_ANSWER_CHECK_MS", "500"}});
  const Json server = runner().value("check_service_status", {{"serviceId", "mysql"}});
  ASSERT_TRUE(server.is_number()) << server;
  const pid_t pid = server.get<pid_t>();
  {
    MysqlLockHolder holder("LOCK TABLES shop.frozen WRITE;");
    ASSERT_NE(holder.wait_until_held(), "") << holder.errors();
    app->send_line(Json{
        {"id", 1}, {"cmd", "count_table_rows"}, {"args", my("shop", {{"tableName", "frozen"}})}}
                       .dump());
    ASSERT_TRUE(eventually([] {
      return mysql(
                 "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = "
                 "'SELECT COUNT(*) FROM `frozen`' AND STATE LIKE 'Waiting for%'")
                 .out == "1\n";
    }));
    EXPECT_FALSE(app->next_answer(1500ms).has_value()) << "a server that answers is waited for";
    struct Resume {
      pid_t pid;
      ~Resume() { ::kill(pid, SIGCONT); }
    } resume{pid};
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const auto counted = app->next_answer(60s);
    ASSERT_TRUE(counted.has_value()) << "the count still waits for the stopped server";
    EXPECT_FALSE((*counted)["ok"]) << *counted;
    EXPECT_EQ((*counted)["error"].get<std::string>().rfind(
                  "Máy chủ MySQL không còn trả lời (không nhận kết nối mới trong 10 giây), đã "
                  "ngừng chờ kết quả đếm: ERROR 2013 (HY000): ",
                  0),
              0u)
        << *counted;
  }
  EXPECT_EQ(app->value("execute_custom_query", my("shop", {{"query", "SELECT 7 AS n"}})), "n\n7\n");
  EXPECT_EQ(app->finish(), 0);
  ASSERT_TRUE(mysql("DROP TABLE shop.frozen").success());
}

// ---- PostgreSQL ----

// The same for PostgreSQL: a statement past its limit is cancelled on the
// server (the tool alone ending would leave it running) and never commits.
TEST_F(Tables, PostgresqlStatementsPastTheirLimitAreCancelledOnTheServer) {
  ASSERT_TRUE(psql("shop", "CREATE TABLE slow (n int)").success());
  auto app = short_limit_runner();
  const std::string error =
      app->error("execute_postgresql_query",
                 pg("shop", {{"query", "INSERT INTO slow SELECT 1 FROM pg_sleep(4);"}}));
  EXPECT_EQ(error.rfind("Quá thời gian chờ 1.5 giây: câu lệnh đang chạy đã bị huỷ trên máy chủ "
                        "(pg_cancel_backend)",
                        0),
            0u)
      << error;
  EXPECT_NE(error.find("canceling statement due to user request"), std::string::npos) << error;
  EXPECT_EQ(psql("postgres",
                 "SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(4)%' AND pid "
                 "<> pg_backend_pid()")
                .out,
            "0\n");
  std::this_thread::sleep_for(3s);  // past the sleep the statement asked for
  EXPECT_EQ(psql("shop", "SELECT count(*) FROM slow").out, "0\n");
  // Within the limit, as ever.
  EXPECT_EQ(app->value("execute_postgresql_query", pg("shop", {{"query", "SELECT 7 AS n;"}})),
            "n\n7\n");
  EXPECT_EQ(app->finish(), 0);
  ASSERT_TRUE(psql("shop", "DROP TABLE slow").success());
}

TEST_F(Tables, PostgresqlDatabasesCreateAndDrop) {
  auto names = [&] {
    std::vector<std::string> out;
    for (const Json& db : runner().value("get_postgresql_databases", {{"version", pg_version()}})) {
      out.push_back(db["name"]);
      EXPECT_EQ(db["table_count"], 0) << db;
      EXPECT_GT(db["size_mb"].get<double>(), 1) << db;
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"postgres", "shop", "we?ird/db"}));

  // Names that look like options or connection strings are names.
  const std::vector<std::string> odd = {"-weird db", "--maintenance-db=x", "x' host=evil",
                                        "a\\b\"c"};
  for (const auto& name : odd) {
    EXPECT_EQ(runner().value("create_postgresql_database", pg(name)),
              "Đã tạo Database '" + name + "' thành công!");
  }
  auto with_odd = names();
  for (const auto& name : odd) {
    EXPECT_NE(std::find(with_odd.begin(), with_odd.end(), name), with_odd.end()) << name;
    // psql connects to that very database.
    EXPECT_EQ(runner().value("execute_postgresql_query",
                             pg(name, {{"query", "SELECT current_database();"}})),
              "current_database\n" + name + "\n");
  }
  const std::string exists = runner().error("create_postgresql_database", pg("shop"));
  EXPECT_NE(exists.find("database \"shop\" already exists"), std::string::npos) << exists;
  for (const auto& name : odd) {
    EXPECT_EQ(runner().value("drop_postgresql_database", pg(name)),
              "Đã xóa Database '" + name + "' thành công!");
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"postgres", "shop", "we?ird/db"}));
  EXPECT_EQ(runner().error("drop_postgresql_database", pg("postgres")),
            "Không thể xóa database hệ thống (postgres hoặc template1)!");
  const std::string missing = runner().error("drop_postgresql_database", pg("nope"));
  EXPECT_NE(missing.find("database \"nope\" does not exist"), std::string::npos) << missing;
}

TEST_F(Tables, PostgresqlTablesAndStructure) {
  const Json tables = runner().value("get_postgresql_tables", pg("shop"));
  std::vector<std::string> names;
  for (const Json& t : tables) {
    names.push_back(t["name"]);
    EXPECT_EQ(t.size(), 3u);
    EXPECT_TRUE(t["size_kb"].is_string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"-dash", "it's", "items", "we\"ird"}));
  EXPECT_EQ(tables[2]["rows"], "2");
  EXPECT_EQ(runner().value("get_postgresql_tables", pg("we?ird/db"))[0]["name"], "w");

  EXPECT_EQ(
      dump_compact(
          runner().value("get_postgresql_table_structure", pg("shop", {{"tableName", "items"}}))),
      R"J([{"field":"id","type_name":"integer","null":"NO","key":"",)J"
      R"J("default":"nextval('items_id_seq'::regclass)","extra":""},)J"
      R"({"field":"name","type_name":"text","null":"NO","key":"","default":"'x'::text","extra":""},)"
      R"({"field":"note","type_name":"text","null":"YES","key":"","default":null,"extra":""},)"
      R"({"field":"data","type_name":"bytea","null":"YES","key":"","default":null,"extra":""}])");
  EXPECT_EQ(
      dump_compact(
          runner().value("get_postgresql_table_structure", pg("shop", {{"tableName", "it's"}}))),
      R"([{"field":"a","type_name":"integer","null":"YES","key":"","default":null,"extra":""},)"
      R"({"field":"b","type_name":"text","null":"YES","key":"","default":"'q'::text","extra":""}])");
  EXPECT_EQ(runner().value("get_postgresql_table_structure", pg("shop", {{"tableName", "nope"}})),
            Json::array());
  const std::string no_db = runner().error("get_postgresql_tables", pg("nope"));
  EXPECT_NE(no_db.find("database \"nope\" does not exist"), std::string::npos) << no_db;
}

TEST_F(Tables, PostgresqlDataAndFreeQueries) {
  auto data = [&](const char* table, uint32_t limit, uint32_t offset) {
    return runner().value("get_postgresql_table_data",
                          pg("shop", {{"tableName", table}, {"limit", limit}, {"offset", offset}}));
  };
  // psql's unaligned form, without its row-count footer.
  EXPECT_EQ(data("items", 50, 0), "id\tname\tnote\tdata\n1\ta\ttab\tin\t\\x00ff\n2\tb\t\t\n");
  EXPECT_EQ(data("items", 1, 1), "id\tname\tnote\tdata\n2\tb\t\t\n");
  EXPECT_EQ(data("items", 50, 5), "id\tname\tnote\tdata\n");
  EXPECT_EQ(data("we\"ird", 50, 0), "v\n1\n2\n");
  EXPECT_EQ(data("-dash", 50, 0), "n\n");

  auto query = [&](const std::string& text) {
    return runner().call("execute_postgresql_query", pg("shop", {{"query", text}}));
  };
  EXPECT_EQ(query("-- only a comment")["value"], "Thực thi thành công!");
  EXPECT_EQ(query("SELECT 1 AS a; SELECT 'x' AS b, NULL AS c;")["value"], "a\n1\nb\tc\nx\t\n");
  // Only results are answered: no command tag, so a one-column result headed
  // by a tag's word is a result like any other.
  const std::pair<const char*, const char*> answers[] = {
      {"CREATE TABLE tmp_t (n int); INSERT INTO tmp_t VALUES (1); DROP TABLE tmp_t;",
       "Thực thi thành công!"},
      {"SELECT 1 AS \"SET\";", "SET\n1\n"},
      {"SELECT 'x' AS \"SHOW\";", "SHOW\nx\n"},
      {"SELECT 'c' AS \"COMMENT\";", "COMMENT\nc\n"},
      {"SELECT 2 AS \"DO\";", "DO\n2\n"},
      {"SET search_path TO public; SELECT 3 AS \"SET\";", "SET\n3\n"},
      {"BEGIN; CREATE TEMP TABLE tmp_r (n int); INSERT INTO tmp_r VALUES (4) RETURNING n; "
       "COMMIT;",
       "n\n4\n"},
      {"SELECT 5 AS a; DO $$ BEGIN END $$; SELECT 6 AS b;", "a\n5\nb\n6\n"},
  };
  for (const auto& [text, answer] : answers) EXPECT_EQ(query(text)["value"], answer) << text;
  const Json dropped = query("DROP TABLE nope;");
  EXPECT_FALSE(dropped["ok"]);
  EXPECT_NE(dropped["error"].get<std::string>().find("table \"nope\" does not exist"),
            std::string::npos)
      << dropped;
  // The statement after a failing one never runs.
  const Json stopped = query("SELECT * FROM nope; CREATE TABLE never_made (n int);");
  EXPECT_FALSE(stopped["ok"]);
  EXPECT_EQ(psql("shop", "SELECT count(*) FROM pg_class WHERE relname = 'never_made'").out, "0\n");
}

// A server that stops answering holds a command only until its time-out.
TEST_F(Tables, StuckServersTimeOut) {
  std::vector<pid_t> stopped;
  for (const char* service : {"mysql", "postgresql"}) {
    const Json pid = runner().value("check_service_status", {{"serviceId", service}});
    ASSERT_TRUE(pid.is_number()) << service;
    stopped.push_back(pid.get<pid_t>());
  }
  struct Resume {
    std::vector<pid_t>& pids;
    ~Resume() {
      for (pid_t pid : pids) ::kill(pid, SIGCONT);
    }
  } resume{stopped};
  for (pid_t pid : stopped) ASSERT_EQ(::kill(pid, SIGSTOP), 0);

  auto start = std::chrono::steady_clock::now();
  const std::string mysql_error = runner().error("get_tables", my("shop"));
  EXPECT_EQ(mysql_error.rfind("Failed to create pool: ", 0), 0u) << mysql_error;
  const std::string pg_error = runner().error("get_postgresql_tables", pg("shop"));
  EXPECT_NE(pg_error.find("timeout"), std::string::npos) << pg_error;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

}  // namespace
}  // namespace varnoke::test

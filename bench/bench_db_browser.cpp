// Table pages through the browsers beside the servers' own clients: a
// 1,000-row page of a 1,000,000-row table, get_table_data through
// varnoke-invoke beside `mariadb -B`, and get_postgresql_table_data beside
// `psql -A`, alternating, on servers the runner started. Database servers
// refuse root: run it through tests/run-server-tests (make bench does).
//
//   bench_db_browser [rounds]      (default 9; ports 13340 and 15470)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "platform/process.h"
#include "support/db_stack.h"
#include "support/invoker.h"

namespace fs = std::filesystem;
using varnoke::bench::Clock;
using varnoke::bench::median;
using varnoke::bench::ms_since;
using varnoke::test::Invoker;
using varnoke::test::Json;

namespace {

constexpr uint16_t kMysqlPort = 13340;
constexpr uint16_t kPgPort = 15470;
// Used for the limit of the command and for the clients' SQL, so both sides fetch pages of one
// size. The title in compare spells out 1,000 rows and has to change along with it.
constexpr uint32_t kPage = 1000;

[[noreturn]] void fail(const std::string& why) {
  varnoke::bench::fail("bench_db_browser", why);
}

// For the steps that have to succeed: the first failure ends the benchmark with the program's name
// and its stderr.
varnoke::platform::Completed must_run(const fs::path& program, std::vector<std::string> args) {
  auto done = varnoke::test::run_program(program, std::move(args));
  if (!done.success()) fail(program.filename().string() + ": " + done.err);
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const varnoke::test::DbStack stack = varnoke::test::provision_db_stack("bench-tables");
  const std::vector<fs::path> roots = {stack.install, stack.data};
  varnoke::bench::cleanup() = [&] {
    for (const char* image : {"mysqld", "postgres"}) {
      (void)varnoke::platform::kill_by_image(image, roots);
    }
  };
  // Run once before anything starts, so that a mysqld or postgres left under these roots does not
  // get in the way of the new ones.
  varnoke::bench::cleanup()();

  Invoker runner(stack.options());
  auto started =
      runner.call("start_mysql", {{"version", stack.mysql_version}, {"port", kMysqlPort}});
  if (!started.value("ok", false)) fail("start_mysql: " + started.dump());
  started = runner.call("start_postgresql", {{"version", stack.pg_version}, {"port", kPgPort}});
  if (!started.value("ok", false)) fail("start_postgresql: " + started.dump());

  const fs::path mariadb = stack.mysql_base / "bin/mariadb";
  // --no-defaults must come first for the client to accept it, which is why with() appends the
  // other options after the login.
  const std::vector<std::string> mariadb_login = {
      "--no-defaults", "--protocol=TCP", "-h", "127.0.0.1", "-P", std::to_string(kMysqlPort), "-u",
      "root"};
  const fs::path psql = stack.pg_base / "bin/psql";
  // -X skips the user's psqlrc, whose settings could change the output or the timing.
  const std::vector<std::string> psql_login = {
      "-X", "-U", "postgres", "-h", "localhost", "-p", std::to_string(kPgPort)};
  // Both lists are taken by value, so the login list is left unchanged for the next call.
  auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  std::printf("bench_db_browser: filling two tables of 1,000,000 rows...\n");
  // A step of its own, because the next command connects straight to bench with -D.
  must_run(mariadb, with(mariadb_login, {"-e", "CREATE DATABASE bench"}));
  // The rows come from MariaDB's sequence engine in one statement. Row 1500, for example, is
  // name-1500 with qty 500, made 1,500 seconds after midnight, at 00:25:00.
  must_run(mariadb,
           with(mariadb_login, {"-D", "bench", "-e",
                                "CREATE TABLE big (id INT PRIMARY KEY, name VARCHAR(40), qty INT, "
                                "note TEXT, made DATETIME); "
                                "INSERT INTO big SELECT seq, CONCAT('name-', seq), seq % 1000, "
                                "REPEAT('x', 20), '2024-01-01 00:00:00' + INTERVAL seq SECOND "
                                "FROM seq_1_to_1000000"}));
  // Waits until the server answers queries: up to 200 tries with 50 ms between them, about 10 s
  // plus the tries themselves. If none succeeds, the CREATE DATABASE below fails and reports the
  // reason.
  for (int i = 0; i < 200; ++i) {
    if (varnoke::test::run_program(psql, with(psql_login, {"-c", "SELECT 1"})).success()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  must_run(psql, with(psql_login, {"-c", "CREATE DATABASE bench"}));
  // Same row values as in the MySQL table, so the two page sizes are comparable. ANALYZE gives the
  // planner its statistics now, where autovacuum might otherwise do that work during the timed
  // rounds.
  must_run(psql,
           with(psql_login, {"-d", "bench", "-c",
                             "CREATE TABLE big (id int PRIMARY KEY, name text, qty int, note text, "
                             "made timestamp); INSERT INTO big SELECT g, 'name-' || g, g % 1000, "
                             "repeat('x', 20), '2024-01-01'::timestamp + g * interval '1 second' "
                             "FROM generate_series(1, 1000000) g; ANALYZE big;"}));

  // As in the comparison below, the application is the first of a pair and the server's own client
  // the second.
  struct Side {
    const char* label;
    std::function<void(uint32_t offset)> run;
  };
  auto app_page = [&](const char* command, const std::string& version) {
    // The returned function outlives this call, so version is copied into it; runner is held by
    // reference and lives until main returns.
    return [&runner, command, version](uint32_t offset) {
      Json answer = runner.call(command, {{"version", version},
                                          {"dbName", "bench"},
                                          {"tableName", "big"},
                                          {"limit", kPage},
                                          {"offset", offset}});
      if (!answer.value("ok", false)) fail(std::string(command) + ": " + answer.dump());
    };
  };
  // For the second offset this gives SELECT * FROM big LIMIT 1000 OFFSET 500000.
  auto page_sql = [](const char* table, uint32_t offset) {
    return std::string("SELECT * FROM ") + table + " LIMIT " + std::to_string(kPage) + " OFFSET " +
           std::to_string(offset);
  };
  const Side mysql_sides[2] = {
      {"get_table_data via varnoke-invoke", app_page("get_table_data", stack.mysql_version)},
      {"mariadb -B", [&](uint32_t offset) {
         must_run(mariadb,
                  with(mariadb_login, {"-B", "-D", "bench", "-e", page_sql("big", offset)}));
       }}};
  // psql writes unaligned, tab-separated rows, so it spends no time on padding columns, much like
  // the batch output of mariadb -B.
  const Side pg_sides[2] = {{"get_postgresql_table_data via varnoke-invoke",
                             app_page("get_postgresql_table_data", stack.pg_version)},
                            {"psql -A", [&](uint32_t offset) {
                               must_run(psql,
                                        with(psql_login, {"-A", "-F", "\t", "-d", "bench", "-c",
                                                          page_sql("big", offset) + ";"}));
                             }}};

  auto compare = [&](const char* title, const Side(&sides)[2], uint32_t offset) {
    // One untimed run of each side at this very offset, so that neither side's first timed run
    // pays for reading cold pages.
    sides[0].run(offset);  // warm-up
    sides[1].run(offset);
    std::vector<double> times[2];
    for (int i = 0; i < rounds; ++i) {
      for (int s = 0; s < 2; ++s) {
        auto start = Clock::now();
        sides[s].run(offset);
        times[s].push_back(ms_since(start));
      }
    }
    const double app = median(times[0]), client = median(times[1]);
    std::printf("%s, 1,000 rows at offset %u, median of %d\n", title, offset, rounds);
    std::printf("  %-46s %8.1f ms\n", sides[0].label, app);
    std::printf("  %-46s %8.1f ms\n", sides[1].label, client);
    // Application time over client time, so lower is better: 12 ms against 10 ms is 1.20x, the
    // limit of the aim.
    std::printf("  %-46s %8.2fx (aim <= 1.20x)\n", "ratio", app / client);
  };
  // At offset 0 the server does little, so the cost around the query shows most. At 500,000 it has
  // to pass over half the table first, and that work is common to both sides.
  for (uint32_t offset : {0u, 500000u}) {
    compare("MySQL page", mysql_sides, offset);
    compare("PostgreSQL page", pg_sides, offset);
  }
  runner.finish();
  varnoke::bench::cleanup()();
  return 0;
}

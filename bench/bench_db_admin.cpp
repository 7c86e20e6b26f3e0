// Database backups through the commands beside the tools run by hand: a
// database of about 200 MB exported with export_database beside
// `mysqldump | gzip -6`, and that dump imported with import_database beside
// `gunzip -c | mysql`, alternating, on a server the runner started. Database
// servers refuse root: run it through tests/run-server-tests (make bench does).
//
//   bench_db_admin [rounds] [rows]   (default 3 rounds, 1,000,000 rows; port 13352)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "platform/process.h"
#include "support/db_stack.h"
#include "support/invoker.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using varnoke::bench::Clock;
using varnoke::bench::median;
using varnoke::bench::ms_since;
using varnoke::test::Invoker;
using varnoke::test::Json;

namespace {

constexpr uint16_t kPort = 13352;
// Passed with the export and import calls, which move the whole dump; start_mysql is called
// without it.
constexpr std::chrono::minutes kLong{30};

[[noreturn]] void fail(const std::string& why) {
  varnoke::bench::fail("bench_db_admin", why);
}

// Runs `script` with /bin/sh to completion; gives up when it fails.
void shell(const std::string& script) {
  varnoke::platform::Command command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  auto done = varnoke::platform::run(command);
  // A command that could not be run has no stderr to show, so the message then takes the error of
  // the run itself.
  if (!done || !done->success()) fail(script + ": " + (done ? done->err : done.error()));
}

// Makes a path one word for /bin/sh. Nothing is special inside single quotes except the quote
// itself, which is written as close, escaped quote, reopen: it's becomes 'it'\''s'.
std::string quoted(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, so the medians have at least one time
  // to work on.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const long rows = argc > 2 ? std::max(1L, std::atol(argv[2])) : 1000000L;
  const varnoke::test::DbStack stack = varnoke::test::provision_db_stack("bench-dbadmin");
  const std::vector<fs::path> roots = {stack.install, stack.data};
  // Set before the server starts, and run once at the next line to clear a mysqld left under the
  // same two roots. It holds roots by reference, so roots must outlive its last call.
  varnoke::bench::cleanup() = [&] { (void)varnoke::platform::kill_by_image("mysqld", roots); };
  varnoke::bench::cleanup()();

  Invoker runner(stack.options());
  auto started = runner.call("start_mysql", {{"version", stack.mysql_version}, {"port", kPort}});
  if (!started.value("ok", false)) fail("start_mysql: " + started.dump());

  const fs::path bin = stack.mysql_base / "bin";
  // The MySQL clients accept --no-defaults only as the first option, so it has to stay at the
  // front. It keeps option files on the machine from changing the login or the dump.
  const std::string login =
      "--no-defaults --protocol=TCP -h 127.0.0.1 -P " + std::to_string(kPort) + " -u root";
  const std::string mysql = quoted(bin / "mysql") + " " + login;
  const std::string mysqldump = quoted(bin / "mysqldump") + " " + login;

  std::printf("bench_db_admin: filling a table of %ld rows...\n", rows);
  // seq_1_to_N is a table of MariaDB's sequence engine, so one statement fills the table without a
  // loop. Row 1000 gets tag-23 (1000 % 977), qty 0 and a note of 32 hex digits, a space and 14 x's
  // (1000 % 17). The SHA-512 digest is 128 hex digits, filling its column exactly, and keeps gzip
  // from shrinking the rows to almost nothing.
  shell(mysql +
        " -e \"CREATE DATABASE bench; USE bench; CREATE TABLE big (id INT PRIMARY KEY, "
        "digest CHAR(128), tag VARCHAR(40), qty INT, note TEXT); INSERT INTO big SELECT "
        "seq, SHA2(seq, 512), CONCAT('tag-', seq % 977), seq % 1000, "
        "CONCAT(MD5(seq), ' ', REPEAT('x', seq % 17)) FROM seq_1_to_" +
        std::to_string(rows) + "\"");

  varnoke::test::TempDir out("bench-dbadmin");
  const fs::path by_app = out / "app.sql.gz";
  const fs::path by_hand = out / "hand.sql.gz";
  const Json version = stack.mysql_version;

  // One way of doing the job. In each pair the application comes first and the tools second;
  // compare relies on that order for its labels and its ratio.
  struct Side {
    const char* label;
    std::function<void()> run;
  };
  const Side exports[2] = {
      {"export_database via varnoke-invoke",
       [&] {
         Json answer = runner.call(
             "export_database",
             {{"version", version}, {"dbName", "bench"}, {"savePath", by_app.string()}}, kLong);
         if (!answer.value("ok", false)) fail("export_database: " + answer.dump());
       }},
      {"mysqldump | gzip -6",
       [&] { shell(mysqldump + " -- bench | gzip -6 > " + quoted(by_hand)); }}};
  // Each import goes into a fresh database.
  auto fresh = [&] {
    // IF EXISTS covers the first import, when there is no restored database to drop yet.
    shell(mysql + " -e \"DROP DATABASE IF EXISTS restored; CREATE DATABASE restored\"");
  };
  // Both sides read the application's dump, so they differ only in how they import it. The file
  // exists only once the export comparison has run.
  const Side imports[2] = {
      {"import_database via varnoke-invoke",
       [&] {
         Json answer = runner.call(
             "import_database",
             {{"version", version}, {"dbName", "restored"}, {"filePath", by_app.string()}}, kLong);
         if (!answer.value("ok", false)) fail("import_database: " + answer.dump());
       }},
      {"gunzip -c | mysql",
       [&] { shell("gunzip -c " + quoted(by_app) + " | " + mysql + " --binary-mode restored"); }}};

  // Takes turns within each round, so that a slow drift of the machine falls on both sides alike.
  // With 3 rounds the order is app, tools, app, tools, app, tools, and each median is taken over
  // three times.
  auto compare = [&](const char* title, const Side(&sides)[2],
                     const std::function<void()>& before) {
    std::vector<double> times[2];
    for (int i = 0; i < rounds; ++i) {
      for (int s = 0; s < 2; ++s) {
        // Preparation stays outside the timed part. Export passes nullptr, which makes an empty
        // function that tests false here.
        if (before) before();
        auto start = Clock::now();
        sides[s].run();
        times[s].push_back(ms_since(start));
      }
    }
    const double app = median(times[0]), hand = median(times[1]);
    std::printf("%s, median of %d\n", title, rounds);
    std::printf("  %-40s %10.0f ms\n", sides[0].label, app);
    std::printf("  %-40s %10.0f ms\n", sides[1].label, hand);
    // Tool time over application time, so higher is better: 9,500 ms by hand against 10,000 ms
    // through the application gives 0.95x, which just meets the aim.
    std::printf("  %-40s %10.2fx (aim >= 0.95x)\n", "speed beside the tools", hand / app);
  };
  compare("Export", exports, nullptr);
  std::printf("  dump: %.1f MB gzip\n", static_cast<double>(fs::file_size(by_app)) / 1048576.0);
  // Counts the unpacked bytes through a pipe, without writing them to disk. It runs the command
  // itself because shell() discards the output. A failure gives 0.0 and does not end the
  // benchmark, as the size is only printed.
  const auto plain = [&] {
    varnoke::platform::Command command;
    command.program = "/bin/sh";
    command.args = {"-c", "gunzip -c " + quoted(by_app) + " | wc -c"};
    auto done = varnoke::platform::run(command);
    return done && done->success() ? std::atof(done->out.c_str()) / 1048576.0 : 0.0;
  }();
  std::printf("  dump: %.1f MB SQL\n", plain);
  compare("Import", imports, fresh);
  runner.finish();
  varnoke::bench::cleanup()();
  return 0;
}

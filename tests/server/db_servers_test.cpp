// MySQL (Debian's MariaDB) and PostgreSQL started through the commands, as the
// page starts them, on loopback ports of this suite's range.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "base/unique_fd.h"
#include "db_servers/installed_versions.h"
#include "db_servers/version_names.h"
#include "platform/constants.h"
#include "platform/layout.h"
#include "platform/process.h"
#include "platform/tcp.h"
#include "support/db_stack.h"
#include "support/http.h"
#include "support/invoker.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace varnoke::test {
namespace {

// Each role has its own port, so an occupied port, a server outside the app and a server the app
// starts can exist side by side in one test. The busy ports 13307 and 15433 are also spelled out
// in the messages expected by PortInUseIsRefusedAndNoServerIsLeft, so a change here must be made
// there too.
constexpr uint16_t kMysqlPort = 13306;
constexpr uint16_t kMysqlBusyPort = 13307;
constexpr uint16_t kMysqlOutsidePort = 13310;
constexpr uint16_t kPgPort = 15432;
constexpr uint16_t kPgBusyPort = 15433;
constexpr uint16_t kPgOutsidePort = 15440;
constexpr uint16_t kPgFailPort = 15447;
constexpr uint16_t kMysqlStackPort = 13316;
constexpr uint16_t kPgStackPort = 15446;
constexpr uint16_t kApachePort = 18094;

// Everything the tests share, provisioned once.
const DbStack& stack() {
  // Provisioning runs at the first call rather than at program load, and its result lives until
  // the process ends. The tests therefore share one data folder, which is why those that need an
  // untouched database folder call fresh().
  static const DbStack s = provision_db_stack("db");
  return s;
}

Invoker::Options options() {
  return stack().options();
}

std::vector<pid_t> ours(const char* image) {
  // The install and data folders bound the search, so a server with the same program name running
  // elsewhere is left out. A failed lookup gives the same empty list as no match.
  auto found = platform::find_by_image(image, {stack().install, stack().data});
  return found ? found.value() : std::vector<pid_t>{};
}

void stop_ours() {
  // The outcome is dropped because finding nothing to kill is a normal case here, both before and
  // after a test.
  for (const char* image : {platform::kMysqldProgram, platform::kPostgresProgram}) {
    (void)platform::kill_by_image(image, {stack().install, stack().data});
  }
}

pid_t pid_of(const Json& answer) {
  std::smatch m;
  const std::string text = answer.get<std::string>();
  // regex_match must cover the whole text: "PID: 4711" gives 4711, while the same text followed by
  // the slow-start warning is recorded as a failure. ADD_FAILURE does not end the test, so the
  // caller goes on with -1. Some tests call this only for that check and ignore the number.
  if (!std::regex_match(text, m, std::regex("PID: ([0-9]+)"))) {
    ADD_FAILURE() << "not a PID answer: " << text;
    return -1;
  }
  return static_cast<pid_t>(std::stol(m[1]));
}

std::vector<std::string> cmdline(pid_t pid) {
  // The kernel ends each argument with a NUL byte, so the loop cuts at every NUL: "a\0b\0" becomes
  // {a, b}. Text after the last NUL is not returned, and an empty read gives an empty list.
  const std::string raw = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1) {
    args.push_back(raw.substr(start, end - start));
  }
  return args;
}

// The MySQL client as database administration uses it: root over TCP.
platform::Completed mysql(uint16_t port, const std::string& sql) {
  // The client accepts --no-defaults only as its first argument. Forcing TCP keeps it from using a
  // Unix socket, so the port is really tested. With -N and -B the output is bare rows without
  // column names or a frame, which lets a test compare it with "kept_across_restarts\n".
  return run_program(stack().mysql_base / "bin" / "mysql",
                     {"--no-defaults", "--protocol=TCP", "-h", "127.0.0.1", "-P",
                      std::to_string(port), "-u", "root", "-N", "-B", "-e", sql});
}

platform::Completed psql(uint16_t port, const std::string& sql) {
  // -X skips the user's psqlrc, and -t with -A leaves unpadded rows without header or row count,
  // so "select 1" prints exactly "1\n".
  return run_program(stack().pg_base / "bin" / "psql",
                     {"-X", "-h", "127.0.0.1", "-p", std::to_string(port), "-U", "postgres", "-d",
                      "postgres", "-tAc", sql});
}

// The messages of the start-up log, without their time stamps (checked here).
std::vector<std::string> debug_log_messages() {
  const std::string text = read_file(stack().data / "mysql_startup_debug.log");
  // The only capture group is the text after the stamp, so a stamped "Spawning mysqld..." comes
  // back as just those words. Lines without a stamp, such as server output copied into the log, do
  // not match and are left out.
  const std::regex stamped(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*))");
  std::vector<std::string> messages;
  size_t start = 0;
  // Only lines closed by a newline are taken; a last line still without one is ignored.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    std::smatch m;
    if (std::regex_match(line, m, stamped)) messages.push_back(m[1]);
  }
  return messages;
}

size_t count(const std::vector<std::string>& items, const std::string& item) {
  // Whole messages are compared, so a search for "(Attempt 4)..." would not count a line that says
  // "(Attempt 40)...".
  return static_cast<size_t>(std::count(items.begin(), items.end(), item));
}

// Servers are stopped on both sides of each test. SetUp removes those an aborted earlier run may
// have left, and TearDown runs even when an ASSERT leaves the test body early. Data folders and
// logs stay between tests, so a test must either start with fresh() or accept what earlier ones
// wrote.
class DatabaseServices : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)stack();
    stop_ours();
  }
  void TearDown() override { stop_ours(); }

  // A data folder as it is before its first use.
  static fs::path fresh(const std::string& name) {
    // The folder is removed but not created again, so the start command meets a path that does not
    // exist unless the test fills it. Call this before starting a server on that folder, as it
    // would delete the files under a running one.
    const fs::path dir = stack().data / name;
    fs::remove_all(dir);
    return dir;
  }
};

TEST_F(DatabaseServices, MysqlFirstStartInitialisesAndRestartsKeepTheData) {
  const DbStack& s = stack();
  const fs::path dir = fresh(db_servers::mysql_data_dir_name(s.mysql_version));
  Invoker runner(options());
  const Json version = s.mysql_version;

  // The settings screen reads my.ini before the first start: the folder is
  // then no longer empty, yet it is initialised.
  ASSERT_TRUE(runner.call("get_mysql_config", {{"version", version}})["ok"]);
  ASSERT_TRUE(fs::exists(dir / "my.ini"));

  // The start-up log grows across starts, so its length is kept here to separate the messages of
  // this start from older ones.
  const size_t log_before = debug_log_messages().size();
  const pid_t pid =
      pid_of(runner.value("start_mysql", {{"version", version}, {"port", kMysqlPort}}));
  // The answer comes once the port accepts connections.
  EXPECT_TRUE(platform::tcp_port_accepts("127.0.0.1", kMysqlPort, 500ms));
  // The system schema folder proves that initialisation ran although my.ini was already in the
  // data folder.
  EXPECT_TRUE(fs::is_directory(dir / "mysql"));
  EXPECT_TRUE(fs::exists(dir / "mysqld.sock"));
  EXPECT_TRUE(fs::exists(dir / "mysqld.pid"));
  const auto args = cmdline(pid);
  ASSERT_GE(args.size(), 2u);
  // args[0] is the program itself. The server honours --defaults-file only as its first option, so
  // the position matters and not just the presence.
  EXPECT_EQ(args[1], "--defaults-file=" + (dir / "my.ini").string());
  EXPECT_NE(std::find(args.begin(), args.end(), "--port=" + std::to_string(kMysqlPort)),
            args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "--bind-address=127.0.0.1"), args.end());
  EXPECT_EQ(runner.value("check_service_status", {{"serviceId", "mysql"}}), pid);

  const auto messages = debug_log_messages();
  const std::vector<std::string> first_start(messages.begin() + static_cast<long>(log_before),
                                             messages.end());
  const std::string port = std::to_string(kMysqlPort);
  const std::vector<std::string> expected = {
      "=== STARTING MYSQL v" + s.mysql_version + " on port " + port + " ===",
      "Initializing data directory...",
      "Spawning mysqld...",
      "mysqld spawned with PID: " + std::to_string(pid),
      "Testing TCP 127.0.0.1:" + port + " (Attempt 1)...",
  };
  // This has to stop the test before the next line, which steps five entries from begin() and
  // would run past the end of a shorter list. More messages may follow, such as further probe
  // attempts, so only the first five are compared.
  ASSERT_GE(first_start.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(first_start.begin(), first_start.begin() + 5), expected);

  // Root logs in on 127.0.0.1 without a password.
  auto created = mysql(kMysqlPort, "CREATE DATABASE kept_across_restarts");
  ASSERT_TRUE(created.success()) << created.err;

  // A restart reuses the data; without my.ini the server reads no option
  // file at all (not the system's).
  EXPECT_EQ(runner.value("stop_service", {{"serviceId", "mysql"}}),
            "Đã dừng thành công service mysql");
  EXPECT_EQ(runner.value("check_service_status", {{"serviceId", "mysql"}}), nullptr);
  // The next start uses the same port, and a start on a port still in use is refused, so the test
  // waits until nothing accepts there.
  ASSERT_TRUE(
      eventually([] { return !platform::tcp_port_accepts("127.0.0.1", kMysqlPort, 100ms); }));
  fs::remove(dir / "my.ini");
  const pid_t again =
      pid_of(runner.value("start_mysql", {{"version", version}, {"port", kMysqlPort}}));
  EXPECT_EQ(cmdline(again).at(1), "--no-defaults");
  auto listed = mysql(kMysqlPort, "SHOW DATABASES LIKE 'kept_across_restarts'");
  EXPECT_EQ(listed.out, "kept_across_restarts\n") << listed.err;
  // The messages were captured after the first start, so equal counts over the whole log mean that
  // the restart added no second initialisation.
  EXPECT_EQ(count(debug_log_messages(), "Initializing data directory..."),
            count(messages, "Initializing data directory..."));
  EXPECT_EQ(runner.finish(), 0);
}

TEST_F(DatabaseServices, MysqlThatStopsDuringStartIsAnErrorWithItsCause) {
  const DbStack& s = stack();
  Invoker runner(options());
  const Json version = s.mysql_version;
  struct Case {
    const char* option_file;
    const char* cause;
  };
  // The two files fail at different stages: the first can be parsed but names an option the server
  // does not know, the second cannot be parsed at all. Each pass of the loop saves its content
  // over the previous my.ini.
  const Case cases[] = {
      {"[mysqld]\nno_such_option_here=1\n", "unknown variable 'no_such_option_here=1'"},
      {"this is not an option file\n", "Found option without preceding group"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(
        runner.call("save_mysql_config", {{"version", version}, {"content", c.option_file}})["ok"]);
    const std::string error =
        runner.error("start_mysql", {{"version", version}, {"port", kMysqlPort}});
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the result is 0 when the message begins with the text and npos otherwise.
    EXPECT_EQ(error.rfind("MySQL đã dừng khi đang khởi động: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    EXPECT_TRUE(ours(platform::kMysqldProgram).empty());
  }
  const std::string log = read_file(s.data / "mysql_startup_debug.log");
  EXPECT_NE(log.find("=== MYSQL ERROR LOG TAIL ===\n"), std::string::npos);
  EXPECT_NE(log.find("\n======================\n"), std::string::npos);
  // Later tests start this same version without clearing its data folder, and the broken my.ini
  // would make those starts fail.
  fs::remove(s.data / db_servers::mysql_data_dir_name(s.mysql_version) / "my.ini");
  EXPECT_EQ(runner.finish(), 0);
}

// A server that neither answers nor ends through the 40 probes is answered
// with its PID and a warning, and the end of its error log joins the
// start-up log.
TEST_F(DatabaseServices, MysqlThatNeverAnswersIsReportedSlowWithItsLogTail) {
  const DbStack& s = stack();
  // Placing the fake among the version folders in the data folder lets start_mysql run it by its
  // version number, like an installed one.
  const fs::path fake = s.data / db_servers::kMysqlVersionsFolder / "66.1";
  fs::remove_all(fake);
  fs::create_directories(fake / "bin");
  std::string script = "#!/bin/sh\n";
  for (int i = 1; i <= 35; ++i) script += "echo 'slow line " + std::to_string(i) + "' >&2\n";
  // exec replaces the shell with sleep under the same PID, so the process reported by the command
  // is the one that stays alive. It never opens the port, and 120 seconds are meant to outlast the
  // probes.
  script += "exec sleep 120\n";
  write_file(fake / "bin" / platform::kMysqldProgram, script);
  fs::permissions(fake / "bin" / platform::kMysqldProgram, fs::perms::owner_all);
  const fs::path dir = fresh("mysql_data_66");
  // The fake has no initialiser, so the system schema folder must already be there for the data
  // folder to count as initialised.
  fs::create_directories(dir / "mysql");
  // An error log grown large over earlier starts: its end is read all the same.
  write_file(dir / "error.log", "");
  // Growing the empty file to 65 MiB (65 * 1048576 = 68157440 bytes) fills it with zero bytes,
  // without writing them out here. The 35 lines from the script come after them.
  fs::resize_file(dir / "error.log", 65u << 20);

  Invoker runner(options());
  // pid_of() cannot read this answer because of the warning behind the number, so the test has its
  // own pattern. The longer time limit leaves room for all the probes.
  const std::string answer =
      runner.value("start_mysql", {{"version", "66.1"}, {"port", kMysqlPort}}, 120s)
          .get<std::string>();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      answer, m,
      std::regex("PID: ([0-9]+) \\(Cảnh báo: MySQL khởi động chậm, có thể chưa sẵn sàng ngay "
                 "lập tức\\)")))
      << answer;
  const pid_t pid = static_cast<pid_t>(std::stol(m[1]));
  // Signal 0 delivers nothing and only checks that the process exists. The test then kills it by
  // PID, because after exec it runs sleep and no longer a program named mysqld.
  EXPECT_EQ(::kill(pid, 0), 0);  // still running, left to itself
  ::kill(pid, SIGKILL);

  const auto messages = debug_log_messages();
  const std::string port = std::to_string(kMysqlPort);
  EXPECT_EQ(count(messages, "Testing TCP 127.0.0.1:" + port + " (Attempt 40)..."), 1u);
  EXPECT_EQ(count(messages, "Testing TCP 127.0.0.1:" + port + " (Attempt 41)..."), 0u);
  // The last 30 lines of the server's log, between the markers.
  std::string tail;
  // Of 35 lines the last 30 are numbers 6 to 35, since 35 - 30 + 1 = 6. Each piece starts with its
  // newline, so the whole tail can be joined directly to the opening marker, and an extra or
  // missing line breaks the match.
  for (int i = 6; i <= 35; ++i) tail += "\nslow line " + std::to_string(i);
  const std::string log = read_file(s.data / "mysql_startup_debug.log");
  EXPECT_NE(log.find("=== MYSQL ERROR LOG TAIL ===" + tail + "\n======================\n"),
            std::string::npos)
      << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  EXPECT_EQ(runner.finish(), 0);
  fs::remove_all(fake);
  fs::remove_all(dir);
}

// Listens on a loopback port for the length of a test.
class Occupied {
 public:
  // Nothing is thrown when the socket cannot be set up. The caller must check bound() before
  // relying on the port being taken.
  explicit Occupied(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The option must be set before bind. It lets bind succeed while old connections on the port
    // are still in TIME_WAIT, which a quick rerun of the suite could meet.
    int one = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The address structure holds the port in network byte order: 13307 is 0x33FB and has to be
    // stored as the bytes 33 FB.
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // listen is tried only after a successful bind, and bound_ becomes true only when both worked.
    // Binding alone would not make the port accept connections.
    bound_ = ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
             ::listen(fd_.get(), 4) == 0;
  }
  bool bound() const { return bound_; }

 private:
  base::UniqueFd fd_;
  bool bound_ = false;
};

TEST_F(DatabaseServices, PortInUseIsRefusedAndNoServerIsLeft) {
  const DbStack& s = stack();
  // Both listeners must exist before the start commands run, and they hold their ports until the
  // end of the test.
  Occupied mysql_port(kMysqlBusyPort), pg_port(kPgBusyPort);
  ASSERT_TRUE(mysql_port.bound() && pg_port.bound());
  Invoker runner(options());
  EXPECT_EQ(runner.error("start_mysql", {{"version", s.mysql_version}, {"port", kMysqlBusyPort}}),
            "Lỗi start MySQL: cổng 13307 đang được một tiến trình khác sử dụng");
  EXPECT_EQ(runner.error("start_postgresql", {{"version", s.pg_version}, {"port", kPgBusyPort}}),
            "Lỗi khởi chạy PostgreSQL: cổng 15433 đang được một tiến trình khác sử dụng");
  EXPECT_TRUE(ours(platform::kMysqldProgram).empty());
  EXPECT_TRUE(ours(platform::kPostgresProgram).empty());
  EXPECT_EQ(runner.finish(), 0);
}

TEST_F(DatabaseServices, InitialiserFailuresAreReported) {
  const DbStack& s = stack();
  // A MySQL version whose initialiser lacks its share files, and a PostgreSQL
  // cluster folder holding a stranger's file, which initdb refuses.
  const fs::path broken = s.data / db_servers::kMysqlVersionsFolder / "99.1";
  fs::remove_all(broken);
  fs::create_directories(broken / "bin");
  fs::create_symlink(s.mysql_base / "bin" / "mysqld", broken / "bin" / "mysqld");
  fs::create_symlink(s.mysql_base / "bin" / "mariadb-install-db",
                     broken / "bin" / "mariadb-install-db");
  const fs::path mysql_dir = fresh("mysql_data_99");

  const fs::path pg_alias = s.data / db_servers::kPostgresqlVersionsFolder / "14.0";
  fs::remove_all(pg_alias);
  // Linking the real installation under another version number gives it a separate data folder,
  // postgresql_data_14, so the stranger's file never touches the cluster of the provisioned
  // version.
  fs::create_directory_symlink(s.pg_base, pg_alias);
  const fs::path pg_dir = fresh("postgresql_data_14");
  write_file(pg_dir / "notes.txt", "mine");

  Invoker runner(options());
  const std::string mysql_error =
      runner.error("start_mysql", {{"version", "99.1"}, {"port", kMysqlPort}});
  EXPECT_EQ(mysql_error.rfind("Khởi tạo Data thất bại: ", 0), 0u) << mysql_error;
  EXPECT_NE(mysql_error.find("Could not find"), std::string::npos) << mysql_error;
  // A failed initialisation must not leave the system schema folder behind, as a later start could
  // then take the data folder for an initialised one.
  EXPECT_FALSE(fs::exists(mysql_dir / "mysql"));

  const std::string pg_error =
      runner.error("start_postgresql", {{"version", "14.0"}, {"port", kPgPort}});
  EXPECT_EQ(pg_error.rfind("Khởi tạo PostgreSQL Data thất bại: initdb: error: directory", 0), 0u)
      << pg_error;
  EXPECT_NE(pg_error.find("is not empty"), std::string::npos) << pg_error;
  // The refusal must also leave the user's file as it was.
  EXPECT_EQ(read_file(pg_dir / "notes.txt"), "mine");
  EXPECT_TRUE(ours(platform::kMysqldProgram).empty());
  EXPECT_TRUE(ours(platform::kPostgresProgram).empty());
  EXPECT_EQ(runner.finish(), 0);
  // remove_all deletes the symbolic links inside the folder without following them, and remove
  // below takes away only the link itself. The provisioned installations they point to stay whole.
  fs::remove_all(broken);
  fs::remove(pg_alias);
}

TEST_F(DatabaseServices, PostgresqlWithConfigSavedBeforeTheFirstStart) {
  const DbStack& s = stack();
  const fs::path dir = fresh(db_servers::postgresql_data_dir_name(s.pg_version));
  Invoker runner(options());
  const Json version = s.pg_version;
  // No cluster exists yet when the configuration is read and saved. The extra comment line marks
  // the text, so a file written anew by initdb could not pass for it.
  const std::string saved =
      runner.value("get_postgresql_config", {{"version", version}}).get<std::string>() +
      "# kept through the first start\n";
  ASSERT_TRUE(
      runner.call("save_postgresql_config", {{"version", version}, {"content", saved}})["ok"]);

  const pid_t pid =
      pid_of(runner.value("start_postgresql", {{"version", version}, {"port", kPgPort}}));
  EXPECT_TRUE(fs::exists(dir / "PG_VERSION"));
  // initdb refuses a folder that holds files, yet the start has to create the cluster and still
  // end with the saved text, byte for byte.
  EXPECT_EQ(read_file(dir / "postgresql.conf"), saved);
  ASSERT_TRUE(eventually([] { return psql(kPgPort, "select 1").out == "1\n"; }));
  EXPECT_TRUE(fs::exists(dir / (".s.PGSQL." + std::to_string(kPgPort))));
  EXPECT_EQ(runner.value("check_service_status", {{"serviceId", "postgresql"}}), pid);
  const auto args = cmdline(pid);
  // The full command line is compared, order included. -k puts the Unix socket into the data
  // folder, which is why .s.PGSQL.15432 is expected there.
  EXPECT_EQ(args,
            (std::vector<std::string>{(s.pg_base / "bin" / "postgres").string(), "-D", dir.string(),
                                      "-p", std::to_string(kPgPort), "-k", dir.string()}));
  auto created = psql(kPgPort, "CREATE DATABASE kept_across_restarts");
  ASSERT_TRUE(created.success()) << created.err;

  // Initialised once: a restart keeps the cluster.
  EXPECT_EQ(runner.value("stop_service", {{"serviceId", "postgresql"}}),
            "Đã dừng thành công service postgresql");
  ASSERT_TRUE(eventually([] { return !platform::tcp_port_accepts("127.0.0.1", kPgPort, 100ms); }));
  pid_of(runner.value("start_postgresql", {{"version", version}, {"port", kPgPort}}));
  ASSERT_TRUE(eventually([] {
    return psql(kPgPort, "SELECT datname FROM pg_database WHERE datname = 'kept_across_restarts'")
               .out == "kept_across_restarts\n";
  }));
  EXPECT_EQ(runner.finish(), 0);
}

// A server that stops during its start is a failed start, with the cause
// from its log, which stays in the data folder for the user.
TEST_F(DatabaseServices, PostgresqlThatStopsDuringItsStartIsAnErrorWithItsLog) {
  const DbStack& s = stack();
  const fs::path dir = fresh(db_servers::postgresql_data_dir_name(s.pg_version));
  Invoker runner(options());
  const Json version = s.pg_version;
  // A good first start creates the cluster and its postgresql.conf, so that only the setting added
  // below can cause the later failure.
  pid_of(runner.value("start_postgresql", {{"version", version}, {"port", kPgFailPort}}));
  runner.value("stop_service", {{"serviceId", "postgresql"}});
  const std::string good = read_file(dir / "postgresql.conf");
  // When a setting occurs twice in postgresql.conf the last one counts, so appending is enough to
  // override the value from initdb. 'plenty' is not a size, and the server gives up while reading
  // it.
  runner.value("save_postgresql_config",
               {{"version", version}, {"content", good + "shared_buffers = 'plenty'\n"}});

  const std::string error =
      runner.error("start_postgresql", {{"version", version}, {"port", kPgFailPort}});
  EXPECT_EQ(error.rfind("PostgreSQL đã dừng khi đang khởi động: ", 0), 0u) << error;
  EXPECT_NE(error.find("FATAL:"), std::string::npos) << error;
  EXPECT_TRUE(ours(platform::kPostgresProgram).empty());
  EXPECT_NE(read_file(dir / "postgresql.log").find("\"shared_buffers\""), std::string::npos);

  // Restoring the file shows that the failed start did no lasting damage, and leaves the cluster
  // usable for later tests.
  runner.value("save_postgresql_config", {{"version", version}, {"content", good}});
  pid_of(runner.value("start_postgresql", {{"version", version}, {"port", kPgFailPort}}));
  // The query is sent once, without eventually(), because the start command itself must wait until
  // the server takes connections.
  EXPECT_EQ(psql(kPgFailPort, "select 1").out, "1\n") << "answered once it accepts connections";
  EXPECT_EQ(runner.finish(), 0);
}

// Stopping asks the servers to shut down: MariaDB closes its files cleanly
// (no crash recovery at the next start), PostgreSQL finishes its shutdown.
TEST_F(DatabaseServices, StoppedServersShutDownCleanly) {
  const DbStack& s = stack();
  Invoker runner(options());
  pid_of(runner.value("start_mysql", {{"version", s.mysql_version}, {"port", kMysqlStackPort}}));
  pid_of(runner.value("start_postgresql", {{"version", s.pg_version}, {"port", kPgStackPort}}));
  const fs::path mysql_log =
      s.data / db_servers::mysql_data_dir_name(s.mysql_version) / "error.log";
  const fs::path pg_log =
      s.data / db_servers::postgresql_data_dir_name(s.pg_version) / "postgresql.log";
  // Both logs may hold shutdown messages from earlier tests, so only the text added after these
  // sizes is searched. The logs must not shrink in between: substr throws when its start lies
  // beyond the end.
  const size_t mysql_before = read_file(mysql_log).size();
  const size_t pg_before = read_file(pg_log).size();
  runner.value("stop_service", {{"serviceId", "mysql"}});
  runner.value("stop_service", {{"serviceId", "postgresql"}});
  EXPECT_NE(read_file(mysql_log).substr(mysql_before).find("Shutdown complete"), std::string::npos)
      << read_file(mysql_log).substr(mysql_before);
  EXPECT_NE(read_file(pg_log).substr(pg_before).find("database system is shut down"),
            std::string::npos)
      << read_file(pg_log).substr(pg_before);
  EXPECT_EQ(runner.finish(), 0);
}

// The PHP that provisioning lays out reaches both databases of the same
// stack: with mysqli, pdo_mysql and pgsql switched on in the PHP manager, a
// page served by the provisioned Apache connects to MariaDB and PostgreSQL.
TEST_F(DatabaseServices, ProvisionedPhpReachesBothDatabasesThroughApache) {
  const DbStack& s = stack();
  Invoker runner(options());
  // The first version folder listed is used. Provisioning must have laid out at least one PHP,
  // since front() on an empty list is undefined.
  const std::string php =
      db_servers::list_version_folders(platform::layout::php_root(s.data)).front();
  pid_of(runner.value("start_mysql", {{"version", s.mysql_version}, {"port", kMysqlStackPort}}));
  pid_of(runner.value("start_postgresql", {{"version", s.pg_version}, {"port", kPgStackPort}}));
  auto toggle = [&](bool enabled) {
    for (const char* extension : {"mysqli", "pdo_mysql", "pgsql"}) {
      runner.value("toggle_php_extension",
                   {{"version", php}, {"extensionName", extension}, {"enabled", enabled}});
    }
  };
  // PHP loads its extensions when it starts, so they are switched on before Apache is.
  toggle(true);
  const fs::path www = s.data_home / "www-databases";
  write_file(www / "index.php",
             "<?php\n"
             "$m = mysqli_connect('127.0.0.1', 'root', '', '', " +
                 std::to_string(kMysqlStackPort) +
                 ");\n"
                 "echo 'mysqli:', mysqli_query($m, 'SELECT 1 + 1')->fetch_row()[0];\n"
                 "$p = new PDO('mysql:host=127.0.0.1;port=" +
                 std::to_string(kMysqlStackPort) +
                 "', 'root', '');\n"
                 "echo '|pdo:', $p->query('SELECT 2 + 2')->fetchColumn();\n"
                 "$g = pg_connect('host=127.0.0.1 port=" +
                 std::to_string(kPgStackPort) +
                 " user=postgres dbname=postgres');\n"
                 "echo '|pgsql:', pg_fetch_result(pg_query($g, 'SELECT 3 + 3'), 0, 0);\n");
  // The fixture stops only the database servers. This local object stops Apache when the test
  // ends, also when an ASSERT returns early.
  struct StopApache {
    ~StopApache() { (void)platform::kill_by_image("httpd", {stack().install, stack().data}); }
  } stop_apache;
  runner.value("start_apache",
               {{"documentRoot", www.string()}, {"port", kApachePort}, {"phpVersion", php}});
  auto page = http_get_when_up(kApachePort, "/index.php");
  // The extensions are switched off before the first check on the page, because a failing ASSERT
  // would return and leave them on for other tests.
  toggle(false);
  ASSERT_TRUE(page.has_value()) << read_file(platform::layout::apache_dir(s.install) /
                                             "logs/error_log");
  EXPECT_EQ(page->body, "mysqli:2|pdo:4|pgsql:6");
  EXPECT_EQ(runner.finish(), 0);
}

TEST_F(DatabaseServices, PostgresqlFirstStartKeepsInitdbsOwnConfig) {
  const DbStack& s = stack();
  const fs::path dir = fresh(db_servers::postgresql_data_dir_name(s.pg_version));
  Invoker runner(options());
  pid_of(runner.value("start_postgresql", {{"version", s.pg_version}, {"port", kPgPort}}));
  // No configuration command ran before this start, so the file must be the one initdb wrote. The
  // two headers differ in case and wording, so the second search cannot match the first header by
  // accident.
  const std::string conf = read_file(dir / "postgresql.conf");
  EXPECT_NE(conf.find("# PostgreSQL configuration file"), std::string::npos);
  EXPECT_EQ(conf.find("# PostgreSQL Configuration\n"), std::string::npos);
  EXPECT_EQ(runner.finish(), 0);
}

// A server of the system (or of anyone else) runs from outside the app's
// folders: the app never reports it as its own and never stops it.
TEST_F(DatabaseServices, ServersOutsideTheAppAreNeitherReportedNorStopped) {
  const DbStack& s = stack();
  // Declared before the two child handles, the folder is destroyed after them, as locals go in
  // reverse order.
  TempDir outside("db-outside");
  const fs::path maria = outside / "maria";
  // This test needs MariaDB and PostgreSQL 15 installed on the system at these fixed paths, apart
  // from the provisioned stack.
  auto installed = run_program("/usr/bin/mariadb-install-db",
                               {"--no-defaults", "--datadir=" + maria.string(),
                                "--auth-root-authentication-method=normal", "--skip-test-db"});
  ASSERT_TRUE(installed.success()) << installed.out << installed.err;
  const fs::path pg = outside / "pg";
  auto initdb =
      run_program("/usr/lib/postgresql/15/bin/initdb", {"-D", pg.string(), "-U", "postgres"});
  ASSERT_TRUE(initdb.success()) << initdb.err;

  // The server is spawned directly and not through a command. Its data, socket and PID file all
  // lie in the temporary folder, away from those of the app's server.
  platform::Command maria_server;
  maria_server.program = "/usr/sbin/mysqld";
  maria_server.args = {"--no-defaults",
                       "--datadir=" + maria.string(),
                       "--port=" + std::to_string(kMysqlOutsidePort),
                       "--bind-address=127.0.0.1",
                       "--socket=" + (maria / "s.sock").string(),
                       "--pid-file=" + (maria / "s.pid").string()};
  auto maria_child = platform::spawn(maria_server);
  ASSERT_TRUE(maria_child.ok()) << maria_child.error();
  platform::Command pg_server;
  pg_server.program = "/usr/lib/postgresql/15/bin/postgres";
  pg_server.args = {"-D", pg.string(), "-p", std::to_string(kPgOutsidePort), "-k", pg.string()};
  auto pg_child = platform::spawn(pg_server);
  ASSERT_TRUE(pg_child.ok()) << pg_child.error();
  // Both outside servers must be up before the app's commands run; otherwise the test could pass
  // without anything foreign to confuse them with.
  ASSERT_TRUE(
      eventually([] { return platform::tcp_port_accepts("127.0.0.1", kMysqlOutsidePort, 100ms); }));
  ASSERT_TRUE(
      eventually([] { return platform::tcp_port_accepts("127.0.0.1", kPgOutsidePort, 100ms); }));

  // Ours run beside them: only ours are reported and stopped.
  Invoker runner(options());
  const pid_t mysqld =
      pid_of(runner.value("start_mysql", {{"version", s.mysql_version}, {"port", kMysqlPort}}));
  const pid_t postgres =
      pid_of(runner.value("start_postgresql", {{"version", s.pg_version}, {"port", kPgPort}}));
  ASSERT_TRUE(eventually([] { return platform::tcp_port_accepts("127.0.0.1", kPgPort, 100ms); }));
  EXPECT_EQ(runner.value("check_service_status", {{"serviceId", "mysql"}}), mysqld);
  EXPECT_EQ(runner.value("check_service_status", {{"serviceId", "postgresql"}}), postgres);

  for (const char* id : {"mysql", "postgresql"}) {
    EXPECT_EQ(runner.value("stop_service", {{"serviceId", id}}),
              std::string("Đã dừng thành công service ") + id);
    // null is expected although an outside server of the same kind is still running, which a
    // search by program name alone would find.
    EXPECT_EQ(runner.value("check_service_status", {{"serviceId", id}}), nullptr) << id;
  }
  EXPECT_FALSE(platform::tcp_port_accepts("127.0.0.1", kMysqlPort, 500ms));
  EXPECT_FALSE(platform::tcp_port_accepts("127.0.0.1", kPgPort, 500ms));
  // The process and the port are both checked, so an outside server that is alive but no longer
  // serving would also be noticed.
  EXPECT_TRUE(maria_child->running());
  EXPECT_TRUE(pg_child->running());
  EXPECT_TRUE(platform::tcp_port_accepts("127.0.0.1", kMysqlOutsidePort, 500ms));
  EXPECT_TRUE(platform::tcp_port_accepts("127.0.0.1", kPgOutsidePort, 500ms));
  EXPECT_EQ(runner.finish(), 0);
}

}  // namespace
}  // namespace varnoke::test

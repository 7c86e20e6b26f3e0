// Database administration against a real MariaDB (Debian's MySQL), started
// once through the runner for the whole suite: databases through the client
// tools with gzip dumps, the root-password reset, and the takeover of data
// folders that another MariaDB wrote.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "base/fd_io.h"
#include "base/unique_fd.h"
#include "db_servers/version_names.h"
#include "platform/constants.h"
#include "platform/layout.h"
#include "platform/process.h"
#include "platform/tcp.h"
#include "support/db_stack.h"
#include "support/file_tree.h"
#include "support/invoker.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace varnoke::test {
namespace {

constexpr uint16_t kPort = 13350;         // our server
constexpr uint16_t kForeignPort = 13351;  // the other installation's server

const std::string kOk = "Reset mật khẩu thành công và đã đồng bộ hệ thống!";

// The files a run of ours may leave in the temporary folder.
std::vector<std::string> leftover_secrets() {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    const std::string name = entry.path().filename().string();
    for (const char* prefix : {"varnoke-client-", "mysql_varnoke_reset", "varnoke-reset-"}) {
      if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
  }
  return found;
}

class DbAdmin : public ::testing::Test {
 protected:
  static inline std::unique_ptr<DbStack> stack_;
  static inline std::string version_;
  static inline fs::path base_;
  static inline std::string password_;  // root's password on our server now

  static void SetUpTestSuite() {
    stack_ = std::make_unique<DbStack>(provision_db_stack("dbadmin"));
    version_ = stack_->mysql_version;
    base_ = stack_->mysql_base;
    start();
  }

  static void TearDownTestSuite() {
    stop();
    stack_.reset();
  }

  static void start() {
    Invoker runner(stack_->options());
    auto answer = runner.call("start_mysql", {{"version", version_}, {"port", kPort}});
    if (!answer["ok"].get<bool>()) throw std::runtime_error(answer.dump());
    (void)runner.finish();
  }

  static std::vector<pid_t> servers() {
    auto found = platform::find_by_image(platform::kMysqldProgram, {stack_->install, stack_->data});
    return found ? *found : std::vector<pid_t>{};
  }

  static void stop() {
    for (pid_t pid : servers()) (void)platform::terminate_process(pid, 60s);
  }

  std::unique_ptr<Invoker> runner() const { return std::make_unique<Invoker>(stack_->options()); }
  fs::path data_dir() const { return stack_->data / db_servers::mysql_data_dir_name(version_); }

  // SQL through the client as root over TCP, with `password` when not empty.
  static platform::Completed sql(const std::string& statements, const std::string& password = "",
                                 uint16_t port = kPort) {
    TempDir dir("dbadmin-login");
    std::vector<std::string> args;
    if (password.empty()) {
      args.push_back("--no-defaults");
    } else {
      std::string escaped;
      for (char c : password) {
        if (c == '\\' || c == '"') escaped += '\\';
        if (c == '\n') {
          escaped += "\\n";
          continue;
        }
        escaped += c;
      }
      write_file(dir / "my.cnf", "[client]\npassword=\"" + escaped + "\"\n");
      ::chmod((dir / "my.cnf").c_str(), 0600);
      args.push_back("--defaults-file=" + (dir / "my.cnf").string());
    }
    for (std::string arg : {"--protocol=TCP", "-h", "127.0.0.1", "-u", "root", "-N", "-B"}) {
      args.push_back(arg);
    }
    args.push_back("-P" + std::to_string(port));
    args.push_back("-e");
    args.push_back(statements);
    return run_program(base_ / "bin" / "mysql", args);
  }
};

TEST_F(DbAdmin, DatabasesRoundTripThroughGzipDumps) {
  auto app = runner();
  const Json v = version_;
  TempDir out("dbadmin-dumps");
  const std::string name = "shop-db.1";

  EXPECT_EQ(app->value("create_database", {{"version", v}, {"dbName", name}}),
            "Đã tạo Database 'shop-db.1' thành công!");
  // Again: it exists already, which is fine.
  EXPECT_EQ(app->value("create_database", {{"version", v}, {"dbName", name}}),
            "Đã tạo Database 'shop-db.1' thành công!");
  auto filled =
      sql("CREATE TABLE `shop-db.1`.items (id INT PRIMARY KEY, b MEDIUMBLOB, t TEXT);"
          "INSERT INTO `shop-db.1`.items VALUES (1, 0x00FF0A0D5C2722601A, 'it''s \\\\ \"q\"'),"
          "(2, REPEAT(0xAB, 70000), CONCAT('line', CHAR(10), 'two'));"
          "CREATE TABLE `shop-db.1`.`odd``name` (x INT); INSERT INTO `shop-db.1`.`odd``name` "
          "VALUES (7);");
  ASSERT_TRUE(filled.success()) << filled.err;
  const std::string rows_query = "SELECT id, HEX(b), HEX(t) FROM `shop-db.1`.items ORDER BY id";
  const std::string rows = sql(rows_query).out;
  ASSERT_FALSE(rows.empty());

  // Export: gzip whatever the extension.
  for (const char* file : {"shop.sql.gz", "shop.sql"}) {
    EXPECT_EQ(app->value("export_database",
                         {{"version", v}, {"dbName", name}, {"savePath", (out / file).string()}}),
              "Backup thành công!");
    const std::string bytes = read_file(out / file);
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << file;
  }
  const auto unzipped = run_program("/bin/gzip", {"-dc", (out / "shop.sql").string()});
  EXPECT_NE(unzipped.out.find("CREATE TABLE `items`"), std::string::npos);

  EXPECT_EQ(app->value("drop_database", {{"version", v}, {"dbName", name}}),
            "Đã xóa Database 'shop-db.1' thành công!");
  EXPECT_EQ(sql("SHOW DATABASES LIKE 'shop-db.1'").out, "");
  EXPECT_EQ(app->value("drop_database", {{"version", v}, {"dbName", name}}),
            "Đã xóa Database 'shop-db.1' thành công!");

  // Import, from the .sql.gz and from the gzip saved as .sql.
  ASSERT_TRUE(app->call("create_database", {{"version", v}, {"dbName", name}})["ok"]);
  EXPECT_EQ(
      app->value("import_database",
                 {{"version", v}, {"dbName", name}, {"filePath", (out / "shop.sql.gz").string()}}),
      "Phục hồi dữ liệu thành công!");
  EXPECT_EQ(sql(rows_query).out, rows);
  const std::string copy = "-copy";  // a name like an option
  ASSERT_TRUE(app->call("create_database", {{"version", v}, {"dbName", copy}})["ok"]);
  EXPECT_EQ(
      app->value("import_database",
                 {{"version", v}, {"dbName", copy}, {"filePath", (out / "shop.sql").string()}}),
      "Phục hồi dữ liệu thành công!");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM `-copy`.items").out, "2\n");
  EXPECT_EQ(
      app->value("export_database",
                 {{"version", v}, {"dbName", copy}, {"savePath", (out / "copy.gz").string()}}),
      "Backup thành công!");
  EXPECT_NE(run_program("/bin/gzip", {"-dc", (out / "copy.gz").string()}).out.find("`items`"),
            std::string::npos);

  // Rename moves every table, odd names included, and drops the old name.
  const std::string renamed = "shop`new";
  EXPECT_EQ(
      app->value("rename_database", {{"version", v}, {"oldName", name}, {"newName", renamed}}),
      "Đổi tên shop-db.1 thành shop`new thành công!");
  EXPECT_EQ(sql("SHOW DATABASES LIKE 'shop-db.1'").out, "");
  EXPECT_EQ(sql("SELECT x FROM `shop``new`.`odd``name`").out, "7\n");
  EXPECT_EQ(sql("SELECT id, HEX(b), HEX(t) FROM `shop``new`.items ORDER BY id").out, rows);
  // A database without tables: only CREATE and DROP.
  ASSERT_TRUE(app->call("create_database", {{"version", v}, {"dbName", "empty_one"}})["ok"]);
  EXPECT_EQ(app->value("rename_database",
                       {{"version", v}, {"oldName", "empty_one"}, {"newName", "empty_two"}}),
            "Đổi tên empty_one thành empty_two thành công!");
  EXPECT_EQ(sql("SHOW DATABASES LIKE 'empty%'").out, "empty_two\n");

  for (const char* bad : {"", "a`b", "a'b", "a\"b", "a;b"}) {
    EXPECT_EQ(app->error("create_database", {{"version", v}, {"dbName", bad}}),
              "Tên Database không hợp lệ hoặc chứa ký tự cấm!");
    EXPECT_EQ(app->error("drop_database", {{"version", v}, {"dbName", bad}}),
              "Tên Database không hợp lệ hoặc chứa ký tự cấm!");
  }
  // The server's own error text, unchanged.
  EXPECT_NE(
      app->error("rename_database", {{"version", v}, {"oldName", "no_such_db"}, {"newName", "x"}})
          .find("ERROR 1049"),
      std::string::npos);
  // Create and drop refuse a backtick; the name stays reachable by SQL.
  ASSERT_TRUE(sql("DROP DATABASE `shop``new`").success());
  for (const char* db : {"-copy", "empty_two"}) {
    ASSERT_TRUE(app->call("drop_database", {{"version", v}, {"dbName", db}})["ok"]) << db;
  }
  EXPECT_TRUE(leftover_secrets().empty());
  EXPECT_EQ(app->finish(), 0);
}

TEST_F(DbAdmin, BrokenDumpsAndFailedExportsLoseNothing) {
  auto app = runner();
  const Json v = version_;
  TempDir out("dbadmin-bad");
  ASSERT_TRUE(app->call("create_database", {{"version", v}, {"dbName", "safe"}})["ok"]);
  auto import = [&](const fs::path& file) {
    return app->call("import_database",
                     {{"version", v}, {"dbName", "safe"}, {"filePath", file.string()}});
  };

  // A shell escape in a dump runs nothing.
  const fs::path marker = out / "escaped";
  write_file(out / "shell.sql", "CREATE TABLE a (x INT);\n\\! touch " + marker.string() +
                                    "\nINSERT INTO a VALUES (1);\n");
  import(out / "shell.sql");
  EXPECT_FALSE(fs::exists(marker));

  // Two gzip members are one dump; a cut-off one is an error, and the half
  // statement it ends in never runs.
  write_file(out / "one.sql", "CREATE TABLE m (x INT);\n");
  write_file(out / "two.sql", "INSERT INTO m VALUES (1),(2);\n");
  const std::string first = run_program("/bin/gzip", {"-c", (out / "one.sql").string()}).out;
  const std::string second = run_program("/bin/gzip", {"-c", (out / "two.sql").string()}).out;
  write_file(out / "multi.sql.gz", first + second);
  EXPECT_EQ(import(out / "multi.sql.gz")["value"], "Phục hồi dữ liệu thành công!");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM safe.m").out, "2\n");

  std::string big = "CREATE TABLE cut (x INT);\nSTART TRANSACTION;\n";
  for (int i = 0; i < 20000; ++i) big += "INSERT INTO cut VALUES (" + std::to_string(i) + ");\n";
  big += "COMMIT;\n";
  write_file(out / "big.sql", big);
  const std::string whole = run_program("/bin/gzip", {"-c", (out / "big.sql").string()}).out;
  write_file(out / "cut.sql.gz", whole.substr(0, whole.size() / 2));
  auto cut = import(out / "cut.sql.gz");
  EXPECT_FALSE(cut["ok"].get<bool>());
  EXPECT_EQ(
      cut["error"].get<std::string>().rfind("Lỗi trong quá trình giải nén và nạp dữ liệu: ", 0), 0u)
      << cut;
  EXPECT_EQ(sql("SELECT COUNT(*) FROM safe.cut").out, "0\n");
  write_file(out / "junk.sql.gz", "this is not gzip");
  EXPECT_FALSE(import(out / "junk.sql.gz")["ok"].get<bool>());

  EXPECT_EQ(import(out / "missing.sql")["error"], "File được chọn không tồn tại.");
  for (const char* name : {"dump.SQL", "dump.txt", "dump"}) {
    write_file(out / name, "SELECT 1;");
    EXPECT_EQ(import(out / name)["error"],
              "Định dạng file không được hỗ trợ. Vui lòng chọn tệp .sql hoặc .sql.gz");
  }
  write_file(out / "wrong.sql", "THIS IS NOT SQL;");
  EXPECT_EQ(import(out / "wrong.sql")["error"],
            "Lỗi Import. Vui lòng kiểm tra định dạng file hoặc cấu trúc dữ liệu!");

  // A failed export leaves the earlier backup as it was, and no part file.
  write_file(out / "old.sql.gz", "earlier backup");
  EXPECT_EQ(app->error("export_database", {{"version", v},
                                           {"dbName", "no_such_database"},
                                           {"savePath", (out / "old.sql.gz").string()}}),
            "Quá trình Export thất bại (Vui lòng kiểm tra lại quyền hoặc DB)");
  EXPECT_EQ(read_file(out / "old.sql.gz"), "earlier backup");
  const std::string no_folder = app->error(
      "export_database",
      {{"version", v}, {"dbName", "safe"}, {"savePath", (out / "nowhere" / "x.sql.gz").string()}});
  EXPECT_EQ(no_folder.rfind("Không thể tạo file lưu: ", 0), 0u) << no_folder;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }

  // A version that names no folder finds no tool.
  EXPECT_EQ(app->error("export_database",
                       {{"version", ".."}, {"dbName", "safe"}, {"savePath", (out / "x").string()}}),
            "Không tìm thấy công cụ mysqldump!");
  EXPECT_EQ(app->error("import_database", {{"version", "../" + version_},
                                           {"dbName", "safe"},
                                           {"filePath", (out / "one.sql").string()}}),
            "Không tìm thấy tệp thực thi mysql!");
  EXPECT_EQ(app->error("create_database", {{"version", ".."}, {"dbName", "x"}})
                .rfind("Lỗi thực thi: ", 0),
            0u);

  ASSERT_TRUE(app->call("drop_database", {{"version", v}, {"dbName", "safe"}})["ok"]);
  EXPECT_EQ(app->finish(), 0);
}

// An export replaces only a regular file: a named pipe, a socket, a device,
// a link to one, or a link that leads nowhere, is refused before mysqldump
// runs and stays what it was.
// An import reads only a regular file: a pipe without a writer or a link to
// /dev/zero is refused at once, before the client runs. A regular file
// reached through a link is replaced and keeps its mode; the link stays.
TEST_F(DbAdmin, ExportsAndImportsTakeOnlyRegularFiles) {
  auto app = runner();
  const Json v = version_;
  TempDir out("dbadmin-nodes");
  ASSERT_TRUE(app->call("create_database", {{"version", v}, {"dbName", "nodes"}})["ok"]);

  const fs::path pipe = out / "pipe.sql.gz", socket = out / "socket.sql.gz",
                 device = out / "device.sql.gz", null_link = out / "null.sql.gz",
                 pipe_link = out / "to-pipe.sql.gz", in_pipe = out / "in.sql",
                 zero = out / "zero.sql", folder = out / "folder.sql";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(in_pipe.c_str(), 0600), 0);
  {
    base::UniqueFd bound(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(bound);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket.string().size(), sizeof(address.sun_path));
    socket.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(bound.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }
  const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  fs::create_symlink("/dev/null", null_link);
  fs::create_symlink(pipe, pipe_link);
  fs::create_symlink("/dev/zero", zero);
  fs::create_directories(folder);
  const fs::path dangling = out / "dangling.sql.gz", gone = out / "gone.sql.gz";
  fs::create_symlink(gone, dangling);

  // Every mysqldump or mysql run is a connection to the server.
  auto connections = [] { return sql("SHOW GLOBAL STATUS LIKE 'Connections'", password_).out; };
  const std::string before = connections();
  const struct {
    fs::path path;
    std::string refusal;
    fs::file_type kind;  // of the path, links not followed
  } exports[] = {
      {pipe, "not a regular file (a named pipe): " + pipe.string(), fs::file_type::fifo},
      {socket, "not a regular file (a socket): " + socket.string(), fs::file_type::socket},
      {device, "not a regular file (a device): " + device.string(), fs::file_type::character},
      {null_link, "not a regular file (a device): /dev/null", fs::file_type::symlink},
      {pipe_link, "not a regular file (a named pipe): " + fs::canonical(pipe).string(),
       fs::file_type::symlink},
      {folder, "Is a directory (os error 21)", fs::file_type::directory},
      {dangling, "the link points to nothing: " + dangling.string() + " → " + gone.string(),
       fs::file_type::symlink},
  };
  for (const auto& c : exports) {
    if (c.path == device && !have_device) continue;  // only root may make a device
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(app->error("export_database",
                         {{"version", v}, {"dbName", "nodes"}, {"savePath", c.path.string()}}),
              "Không thể tạo file lưu: " + c.refusal);
    EXPECT_EQ(fs::symlink_status(c.path).type(), c.kind);
  }
  EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
  EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
  EXPECT_EQ(fs::read_symlink(dangling), gone);
  EXPECT_FALSE(fs::exists(fs::symlink_status(gone)));

  const struct {
    fs::path path;
    std::string refusal;
  } imports[] = {
      {in_pipe, "not a regular file: " + in_pipe.string()},
      {zero, "not a regular file: " + zero.string()},
      {folder, "Is a directory (os error 21)"},
  };
  for (const auto& c : imports) {
    SCOPED_TRACE(c.path.string());
    // Bounded: a pipe without a writer would hold the runner in open() for
    // good, and the test with it.
    const Json answer =
        app->call("import_database",
                  {{"version", v}, {"dbName", "nodes"}, {"filePath", c.path.string()}}, 30s);
    EXPECT_EQ(answer.value("error", ""), "Không thể mở file import: " + c.refusal);
  }
  // Only the count's own query connected in between. The exact count
  // assumes that nothing else connects to the server meanwhile: server tests
  // run one at a time, and the program opens no connection in the background.
  const std::regex count(R"(Connections\t(\d+)\n)");
  std::smatch first, second;
  const std::string after = connections();
  ASSERT_TRUE(std::regex_match(before, first, count)) << before;
  ASSERT_TRUE(std::regex_match(after, second, count)) << after;
  EXPECT_EQ(std::stoull(second[1]), std::stoull(first[1]) + 1);
  for (const auto& entry : fs::directory_iterator(out.path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }

  // A regular file through a link: its target takes the dump, with its mode.
  const fs::path kept = out / "kept.sql.gz", kept_link = out / "kept-link.sql.gz";
  write_file(kept, "earlier backup");
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  fs::create_symlink(kept, kept_link);
  EXPECT_EQ(app->value("export_database",
                       {{"version", v}, {"dbName", "nodes"}, {"savePath", kept_link.string()}}),
            "Backup thành công!");
  EXPECT_TRUE(fs::is_symlink(kept_link));
  EXPECT_EQ(read_file(kept).substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::mask, static_cast<fs::perms>(0640));

  ASSERT_TRUE(app->call("drop_database", {{"version", v}, {"dbName", "nodes"}})["ok"]);
  EXPECT_EQ(app->finish(), 0);
}

// When the server drops a database but cannot remove its folder (a file of
// someone else's is left in it), the folder is removed by name: the server's
// encoded name first, then the name as given; a link is never followed.
TEST_F(DbAdmin, DropRemovesAFolderTheServerLeftBehind) {
  auto app = runner();
  const Json v = version_;
  auto create = [&](const std::string& name) {
    ASSERT_TRUE(app->call("create_database", {{"version", v}, {"dbName", name}})["ok"]) << name;
  };
  auto drop = [&](const std::string& name) {
    return app->call("drop_database", {{"version", v}, {"dbName", name}});
  };

  // The encoded folder.
  create("shop-db.2024");
  const fs::path folder = data_dir() / "shop@002ddb@002e2024";
  ASSERT_TRUE(fs::is_directory(folder));
  write_file(folder / "stray.txt", "left by someone");
  EXPECT_EQ(drop("shop-db.2024")["value"],
            "Đã xóa Database 'shop-db.2024' thành công (Varnoke force cleanup)!");
  EXPECT_FALSE(fs::exists(folder));

  // The folder of the name as given: the database's folder was moved there
  // and linked from its encoded name. The server removes the link and cannot
  // remove the folder.
  create("raw-db");
  const fs::path raw = data_dir() / "raw-db";
  fs::rename(data_dir() / "raw@002ddb", raw);
  fs::create_directory_symlink("raw-db", data_dir() / "raw@002ddb");
  write_file(raw / "stray.txt", "left by someone");
  EXPECT_EQ(drop("raw-db")["value"], "Đã xóa Database 'raw-db' thành công (Varnoke raw cleanup)!");
  EXPECT_FALSE(fs::exists(raw));
  EXPECT_FALSE(fs::is_symlink(data_dir() / "raw@002ddb"));

  // A folder elsewhere, reached by a link: neither name finds it, so the
  // server's error stands and nothing outside the data folder is removed.
  TempDir elsewhere("dbadmin-far");
  create("far-db");
  const fs::path far = elsewhere / "far-db";
  fs::rename(data_dir() / "far@002ddb", far);
  fs::create_directory_symlink(far, data_dir() / "far@002ddb");
  write_file(far / "stray.txt", "left by someone");
  const Json kept = drop("far-db");
  ASSERT_FALSE(kept["ok"]) << kept;
  const std::string error = kept["error"];
  EXPECT_NE(error.find("ERROR 1010"), std::string::npos) << error;
  EXPECT_NE(error.find("Directory not empty"), std::string::npos) << error;
  EXPECT_EQ(read_file(far / "stray.txt"), "left by someone");

  // A folder that cannot be removed: the answer says why.
  create("stuck");
  const fs::path stuck = data_dir() / "stuck";
  write_file(stuck / "sub" / "stray.txt", "left by someone");
  fs::permissions(stuck / "sub", fs::perms::owner_read | fs::perms::owner_exec);
  if (::access((stuck / "sub").c_str(), W_OK) != 0) {  // not as root
    EXPECT_EQ(drop("stuck")["error"],
              "Lỗi: MySQL không thể xóa thư mục, và Varnoke cũng không thể xóa cưỡng ép: "
              "Permission denied (os error 13)");
    EXPECT_EQ(read_file(stuck / "sub" / "stray.txt"), "left by someone");
  }
  fs::permissions(stuck / "sub", fs::perms::owner_all);
  fs::remove_all(stuck);
  EXPECT_EQ(app->finish(), 0);
}

TEST_F(DbAdmin, PasswordChangesWhileTheServerRunsAndEveryToolLogsIn) {
  auto app = runner();
  const Json v = version_;
  const pid_t before = servers().at(0);
  const std::string password = "p'a\\ss\"w\nord #1";

  EXPECT_EQ(app->value("change_password", {{"version", v}, {"newPassword", password}}), kOk);
  // Our server runs again, on its port, with the new password.
  ASSERT_EQ(servers().size(), 1u);
  EXPECT_NE(servers().at(0), before);
  EXPECT_EQ(sql("SELECT 1", password).out, "1\n");
  EXPECT_FALSE(sql("SELECT 1").success());
  const std::string stored = read_file(stack_->data / "varnoke_db.json");
  EXPECT_EQ(stored.find("p'a"), std::string::npos);
  EXPECT_NE(stored.find("\"mysql_root_password_" + db_servers::version_major(version_) + "\": \""),
            std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((stack_->data / "varnoke_db.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The tools log in with the stored password; it never shows in their arguments.
  TempDir out("dbadmin-pw");
  EXPECT_EQ(app->value("create_database", {{"version", v}, {"dbName", "locked"}}),
            "Đã tạo Database 'locked' thành công!");
  EXPECT_EQ(
      app->value("export_database",
                 {{"version", v}, {"dbName", "locked"}, {"savePath", (out / "l.sql.gz").string()}}),
      "Backup thành công!");
  EXPECT_EQ(
      app->value("import_database",
                 {{"version", v}, {"dbName", "locked"}, {"filePath", (out / "l.sql.gz").string()}}),
      "Phục hồi dữ liệu thành công!");
  EXPECT_EQ(app->value("drop_database", {{"version", v}, {"dbName", "locked"}}),
            "Đã xóa Database 'locked' thành công!");

  // The empty password: root logs in without one; the store holds "".
  EXPECT_EQ(app->value("force_reset_mysql_password", {{"version", v}, {"newPassword", ""}}), kOk);
  EXPECT_EQ(sql("SELECT 1").out, "1\n");
  EXPECT_NE(read_file(stack_->data / "varnoke_db.json")
                .find("\"mysql_root_password_" + db_servers::version_major(version_) + "\": \"\""),
            std::string::npos);
  EXPECT_TRUE(leftover_secrets().empty());
  EXPECT_EQ(app->finish(), 0);
}

TEST_F(DbAdmin, AResetThatCannotTakeEffectStoresNothing) {
  auto app = runner();
  // A version whose server cannot run on its data folder.
  const fs::path broken = platform::layout::mysql_versions_dir(stack_->data) / "77.1";
  fs::create_directories(broken / "bin");
  write_file(broken / "bin" / "mysqld",
             "#!/bin/sh\necho '[ERROR] cannot start here' >&2\nexit 1\n");
  fs::permissions(broken / "bin" / "mysqld", fs::perms::owner_all);
  fs::create_symlink(base_ / "bin" / "mysql", broken / "bin" / "mysql");
  fs::create_directories(stack_->data / "mysql_data_77" / "mysql");
  const fs::path store = stack_->data / "varnoke_db.json";
  const std::string before = fs::exists(store) ? read_file(store) : "";

  const std::string error =
      app->error("change_password", {{"version", "77.1"}, {"newPassword", "never"}});
  EXPECT_NE(error.find("cannot start here"), std::string::npos) << error;
  EXPECT_EQ(fs::exists(store) ? read_file(store) : "", before);
  EXPECT_TRUE(leftover_secrets().empty());

  // Refused before anything runs.
  EXPECT_EQ(app->error("change_password", {{"version", "9.9.9"}, {"newPassword", "x"}}),
            "Không tìm thấy binary mysqld để reset password tại: \"" +
                (platform::layout::mysql_versions_dir(stack_->install) / "9.9.9" / "bin" / "mysqld")
                    .string() +
                "\"");
  EXPECT_FALSE(
      app->call("force_reset_mysql_password", {{"version", ".."}, {"newPassword", ""}})["ok"]
          .get<bool>());
  EXPECT_EQ(fs::exists(store) ? read_file(store) : "", before);
  EXPECT_EQ(app->finish(), 0);
  fs::remove_all(broken);
  fs::remove_all(stack_->data / "mysql_data_77");
}

// The tools read only the options the program hands them: a user's own
// ~/.my.cnf (another user, password and port) and MYSQL_PWD change nothing,
// with no password stored and with one.
TEST_F(DbAdmin, TheUsersOwnClientOptionsAreNeverRead) {
  TempDir home("dbadmin-home");
  write_file(home / ".my.cnf",
             "[client]\nuser=nobody\npassword=\"not-ours\"\nport=1\n"
             "[mysqldump]\npassword=\"not-ours\"\n[mysql]\ndatabase=nowhere\n");
  Invoker::Options options = stack_->options();
  options.home = home.path();
  options.env["MYSQL_PWD"] = "not-ours";
  Invoker app(options);
  const Json v = version_;
  TempDir out("dbadmin-mycnf");
  auto round_trip = [&] {
    EXPECT_EQ(app.value("create_database", {{"version", v}, {"dbName", "mycnf"}}),
              "Đã tạo Database 'mycnf' thành công!");
    ASSERT_TRUE(
        sql("CREATE TABLE mycnf.t (x INT); INSERT INTO mycnf.t VALUES (5);", password_).success());
    const std::string dump = (out / "mycnf.sql.gz").string();
    EXPECT_EQ(
        app.value("export_database", {{"version", v}, {"dbName", "mycnf"}, {"savePath", dump}}),
        "Backup thành công!");
    EXPECT_EQ(
        app.value("rename_database", {{"version", v}, {"oldName", "mycnf"}, {"newName", "mycnf2"}}),
        "Đổi tên mycnf thành mycnf2 thành công!");
    EXPECT_EQ(
        app.value("import_database", {{"version", v}, {"dbName", "mycnf2"}, {"filePath", dump}}),
        "Phục hồi dữ liệu thành công!");
    EXPECT_EQ(sql("SELECT x FROM mycnf2.t", password_).out, "5\n");
    EXPECT_EQ(app.value("drop_database", {{"version", v}, {"dbName", "mycnf2"}}),
              "Đã xóa Database 'mycnf2' thành công!");
  };
  round_trip();
  EXPECT_EQ(app.value("change_password", {{"version", v}, {"newPassword", "ours"}}), kOk);
  password_ = "ours";
  EXPECT_EQ(sql("SELECT 1", password_).out, "1\n");
  round_trip();
  EXPECT_EQ(app.value("force_reset_mysql_password", {{"version", v}, {"newPassword", ""}}), kOk);
  password_.clear();
  EXPECT_EQ(sql("SELECT 1").out, "1\n");
  EXPECT_EQ(app.finish(), 0);
}

// The new password is proven the way every later login goes, root on
// 127.0.0.1 over TCP: a data folder without root@localhost (a folder taken
// over from elsewhere, say) is reset and stored all the same.
TEST_F(DbAdmin, AResetFollowsTheServerWithoutALocalhostRoot) {
  auto made =
      sql("CREATE USER IF NOT EXISTS 'root'@'127.0.0.1';"
          "GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;"
          "DROP USER 'root'@'localhost';");
  ASSERT_TRUE(made.success()) << made.err;
  ASSERT_EQ(sql("SELECT 1").out, "1\n");
  auto app = runner();
  const Json v = version_;
  EXPECT_EQ(app->value("change_password", {{"version", v}, {"newPassword", "tcp only"}}), kOk);
  EXPECT_EQ(sql("SELECT 1", "tcp only").out, "1\n");
  EXPECT_EQ(app->value("get_tables", {{"version", v}, {"dbName", "mysql"}}).empty(), false);
  auto restored =
      sql("CREATE USER 'root'@'localhost' IDENTIFIED BY 'tcp only';"
          "GRANT ALL PRIVILEGES ON *.* TO 'root'@'localhost' WITH GRANT OPTION;",
          "tcp only");
  ASSERT_TRUE(restored.success()) << restored.err;
  EXPECT_EQ(app->value("force_reset_mysql_password", {{"version", v}, {"newPassword", ""}}), kOk);
  EXPECT_EQ(sql("SELECT 1").out, "1\n");
  EXPECT_EQ(app->finish(), 0);
}

// Versions of one major share a data folder: after a reset, the version that
// ran on it runs again, whatever version the reset was asked for.
TEST_F(DbAdmin, AResetRestartsTheVersionThatRan) {
  const std::string alias = db_servers::version_major(version_) + ".99.1";
  const fs::path alias_dir = platform::layout::mysql_versions_dir(stack_->data) / alias;
  fs::create_directory_symlink(base_, alias_dir);
  auto app = runner();
  EXPECT_EQ(app->value("change_password", {{"version", alias}, {"newPassword", ""}}), kOk);
  ASSERT_EQ(servers().size(), 1u);
  auto args = platform::process_arguments(servers().at(0));
  ASSERT_TRUE(args.ok()) << args.error();
  EXPECT_EQ(args->at(0), (base_ / "bin" / platform::kMysqldProgram).string());
  EXPECT_EQ(sql("SELECT 1").out, "1\n");
  EXPECT_EQ(app->finish(), 0);
  fs::remove(alias_dir);
}

// What a rename cannot take along (views, triggers, routines, events stay
// bound to the old name) is refused before anything changes; an import
// needs a database to go into.
TEST_F(DbAdmin, RenameRefusesWhatItCannotMoveAndImportNeedsADatabase) {
  auto app = runner();
  const Json v = version_;
  struct Case {
    const char* db;
    const char* object;
    const char* named;
  };
  const Case cases[] = {
      {"rn_proc", "CREATE PROCEDURE rn_proc.p() SELECT 1", "1 procedure/function"},
      {"rn_func", "CREATE FUNCTION rn_func.f() RETURNS INT RETURN 7", "1 procedure/function"},
      {"rn_view", "CREATE VIEW rn_view.v AS SELECT x FROM rn_view.t", "1 view"},
      {"rn_trig", "CREATE TRIGGER rn_trig.tr BEFORE INSERT ON rn_trig.t FOR EACH ROW SET NEW.x = 1",
       "1 trigger"},
      {"rn_event", "CREATE EVENT rn_event.e ON SCHEDULE EVERY 1 DAY DO SELECT 1", "1 event"},
  };
  for (const auto& c : cases) {
    const std::string db = c.db;
    auto made = sql("CREATE DATABASE " + db + "; CREATE TABLE " + db + ".t (x INT); INSERT INTO " +
                    db + ".t VALUES (3); " + c.object);
    ASSERT_TRUE(made.success()) << made.err;
    const std::string error =
        app->error("rename_database", {{"version", v}, {"oldName", db}, {"newName", db + "_new"}});
    EXPECT_EQ(error.rfind("Không thể đổi tên " + db + ": database có " + c.named, 0), 0u) << error;
    EXPECT_EQ(sql("SHOW DATABASES LIKE '" + db + "_new'").out, "");
    EXPECT_EQ(sql("SELECT x FROM " + db + ".t").out, "3\n");
    ASSERT_TRUE(sql("DROP DATABASE " + db).success());
  }

  TempDir out("dbadmin-import");
  write_file(out / "stray.sql", "CREATE DATABASE stray_import;");
  EXPECT_EQ(
      app->error("import_database",
                 {{"version", v}, {"dbName", ""}, {"filePath", (out / "stray.sql").string()}}),
      "Tên Database không hợp lệ hoặc chứa ký tự cấm!");
  EXPECT_EQ(sql("SHOW DATABASES LIKE 'stray_import'").out, "");
  EXPECT_EQ(app->finish(), 0);
}

// Data folders that another MariaDB wrote: scanned, copied per database,
// and cloned whole with the old folder kept.
TEST_F(DbAdmin, DataFromAnotherInstallationIsTakenOver) {
  TempDir other("dbadmin-other");
  const fs::path foreign = other / "data";
  auto installed = run_program("/usr/bin/mariadb-install-db",
                               {"--no-defaults", "--datadir=" + foreign.string(),
                                "--auth-root-authentication-method=normal", "--skip-test-db"});
  ASSERT_TRUE(installed.success()) << installed.out << installed.err;
  {
    platform::Command server;
    server.program = "/usr/sbin/mariadbd";
    server.args = {"--no-defaults",
                   "--datadir=" + foreign.string(),
                   "--port=" + std::to_string(kForeignPort),
                   "--bind-address=127.0.0.1",
                   "--socket=" + (other / "s.sock").string(),
                   "--pid-file=" + (other / "s.pid").string()};
    auto child = platform::spawn(server);
    ASSERT_TRUE(child.ok()) << child.error();
    ASSERT_TRUE(eventually([] { return sql("SELECT 1", "", kForeignPort).success(); }));
    auto made =
        sql("CREATE DATABASE legacy; CREATE TABLE legacy.t (x INT) ENGINE=InnoDB;"
            "INSERT INTO legacy.t VALUES (1),(2),(3);"
            "CREATE DATABASE myisam_db; CREATE TABLE myisam_db.a (x INT) ENGINE=MyISAM;"
            "INSERT INTO myisam_db.a VALUES (42);",
            "", kForeignPort);
    ASSERT_TRUE(made.success()) << made.err;
    ASSERT_TRUE(child->kill(SIGTERM).ok());
    ASSERT_TRUE(child->wait(60s).has_value());
  }
  auto app = runner();

  const Json scan = app->value("list_external_databases", {{"path", foreign.string()}});
  ASSERT_EQ(scan.size(), 2u);
  EXPECT_EQ(scan[1], true);
  std::map<std::string, Json> found;
  for (const Json& db : scan[0]) found[db["name"].get<std::string>()] = db;
  ASSERT_EQ(found.size(), 2u) << scan;
  EXPECT_EQ(found["legacy"]["db_type"], "Standalone");
  EXPECT_EQ(found["legacy"]["path"], (foreign / "legacy").string());
  std::vector<std::string> keys;
  for (auto it = found["legacy"].begin(); it != found["legacy"].end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "size_mb", "db_type", "file_count"}));

  // One database, into the version's folder with the server stopped; the
  // start shows it.
  stop();
  EXPECT_EQ(app->value("migrate_mysql_databases", {{"sourcePath", foreign.string()},
                                                   {"dbNames", {"myisam_db", "..", "nothing"}},
                                                   {"version", version_}}),
            "Đã di chuyển thành công 1 database. Vui lòng khởi động lại MySQL để áp dụng.");
  start();
  EXPECT_EQ(sql("SELECT x FROM myisam_db.a").out, "42\n");

  // The whole folder: refused while our server runs on the target, then
  // cloned with the old folder kept and root without a password.
  ASSERT_TRUE(sql("CREATE DATABASE mine_before").success());
  const std::string refused = app->error("migrate_full_mysql_instance",
                                         {{"sourcePath", foreign.string()}, {"version", version_}});
  EXPECT_NE(refused.find("đang chạy"), std::string::npos) << refused;
  stop();
  EXPECT_EQ(app->value("migrate_full_mysql_instance",
                       {{"sourcePath", foreign.string()}, {"version", version_}}),
            "Nhân bản dữ liệu thành công! Mật khẩu Root đã được cưỡng chế Reset về TRỐNG theo yêu "
            "cầu. Vui lòng khởi động lại MySQL để bắt đầu sử dụng.");
  std::vector<fs::path> backups;
  for (const auto& entry : fs::directory_iterator(stack_->data)) {
    if (entry.path().filename().string().rfind("mysql_data_bak_", 0) == 0) {
      backups.push_back(entry.path());
    }
  }
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(fs::is_directory(backups[0] / "mine_before"));
  start();
  EXPECT_EQ(sql("SELECT SUM(x) FROM legacy.t").out, "6\n");
  EXPECT_EQ(sql("SHOW DATABASES LIKE 'mine_before'").out, "");
  EXPECT_TRUE(leftover_secrets().empty());
  EXPECT_EQ(app->finish(), 0);
}

// A migration never leaves a database half there. Into our running server it
// is refused as the whole-folder migration is (the live table of the same
// name stays readable); with the server stopped, a database whose source
// does not read throughout leaves nothing of it, whether new or merged into
// one of the same name, and those migrated before it in the same call stay.
TEST_F(DbAdmin, AMigrationLeavesNoDatabaseHalfThere) {
  auto app = runner();
  const Json v = version_;
  ASSERT_TRUE(sql("CREATE DATABASE mig_shop; CREATE TABLE mig_shop.t1 (id INT PRIMARY KEY, v "
                  "VARCHAR(20)) ENGINE=InnoDB; INSERT INTO mig_shop.t1 VALUES (1, 'keep-me'), "
                  "(2, 'two'); CREATE DATABASE mig_own; CREATE TABLE mig_own.a (x INT) "
                  "ENGINE=MyISAM; INSERT INTO mig_own.a VALUES (42);")
                  .success());
  TempDir other("dbadmin-half");
  const fs::path source = other / "data";
  // Another installation's files for the live table, which this server
  // cannot read as a table.
  std::mt19937 random(7);
  auto noise = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  write_file(source / "mig_shop" / "t1.frm", noise(1000));
  write_file(source / "mig_shop" / "t1.ibd", noise(65536));

  const std::string running =
      "MySQL của Varnoke đang chạy trên thư mục dữ liệu này. Vui lòng dừng MySQL trước khi "
      "nhân bản.";
  EXPECT_EQ(
      app->error("migrate_full_mysql_instance", {{"sourcePath", source.string()}, {"version", v}}),
      running);
  EXPECT_EQ(
      app->error("migrate_mysql_databases",
                 {{"sourcePath", source.string()}, {"dbNames", {"mig_shop"}}, {"version", v}}),
      running);
  ASSERT_TRUE(sql("FLUSH TABLES").success());
  EXPECT_EQ(sql("SELECT v FROM mig_shop.t1 ORDER BY id").out, "keep-me\ntwo\n");

  // A database of our own server, as another installation would hold it.
  stop();
  fs::create_directories(source / "copied");
  for (const auto& entry : fs::directory_iterator(data_dir() / "mig_own")) {
    fs::copy_file(entry.path(), source / "copied" / entry.path().filename());
  }
  ASSERT_FALSE(fs::is_empty(source / "copied"));
  // Sources with one unreadable file among readable ones.
  for (int i = 0; i < 20; ++i) {
    write_file(source / "unread" / ("t" + std::to_string(i) + ".frm"), noise(100));
  }
  for (const char* db : {"unread", "mig_shop"}) {
    write_file(source / db / "zz_locked.ibd", "no access");
    fs::permissions(source / db / "zz_locked.ibd", fs::perms::none);
  }
  struct Case {
    std::vector<std::string> names;
    std::string failing;
  };
  const Case cases[] = {
      {{"copied", "unread"}, "unread"},  // a new database after one that goes in
      {{"mig_shop"}, "mig_shop"},        // merged into a database of the same name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    const auto before = tree_of(data_dir() / "mig_shop");
    EXPECT_EQ(app->error("migrate_mysql_databases",
                         {{"sourcePath", source.string()}, {"dbNames", c.names}, {"version", v}}),
              "Lỗi copy " + c.failing + ": Không thể copy file " +
                  (source / c.failing / "zz_locked.ibd").string() + " sang " +
                  (data_dir() / c.failing / "zz_locked.ibd").string() + ": " +
                  base::os_error_message(EACCES));
    EXPECT_EQ(tree_of(data_dir() / "mig_shop"), before);
  }
  EXPECT_FALSE(fs::exists(data_dir() / "unread"));
  EXPECT_TRUE(fs::exists(data_dir() / "copied"));
  EXPECT_FALSE(fs::exists(platform::layout::database_staging_dir(data_dir())));

  start();
  std::vector<std::string> listed;
  for (const Json& db : app->value("get_databases", {{"version", v}})) {
    listed.push_back(db["name"].get<std::string>());
  }
  EXPECT_NE(std::find(listed.begin(), listed.end(), "copied"), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), "unread"), listed.end());
  EXPECT_EQ(sql("SHOW DATABASES LIKE '%unread%'").out, "");
  EXPECT_EQ(sql("SELECT x FROM copied.a").out, "42\n");
  EXPECT_EQ(sql("SELECT v FROM mig_shop.t1 ORDER BY id").out, "keep-me\ntwo\n");
  ASSERT_TRUE(sql("DROP DATABASE mig_shop; DROP DATABASE mig_own; DROP DATABASE copied").success());
  EXPECT_EQ(app->finish(), 0);
}

}  // namespace
}  // namespace varnoke::test

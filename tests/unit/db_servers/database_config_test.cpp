// Version texts, installed-version lists and the my.ini / postgresql.conf
// commands of the MySQL and PostgreSQL services, through the runner.
#include <gtest/gtest.h>

#include <regex>

#include "db_servers/installed_versions.h"
#include "db_servers/version_names.h"
#include "platform/layout.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// Checks how a version text picks a data folder, how configuration files are created, read and
// replaced there, how installed versions are listed and looked up, and which errors a start gives
// before a server runs. Most cases send a named command with JSON arguments to an Invoker, compare
// its answer and then look at the files below the runner's data folder. The folder naming and the
// version lookup are called directly in db_servers. Versions with the same major number share one
// data folder, so the order of calls inside a test matters: a later call sees the file an earlier
// one left.
TEST(ServerVersions, DataFoldersFollowTheMajorPart) {
  struct Case {
    const char* version;
    const char* mysql;
    const char* postgresql;
  };
  // The whole number before the first dot decides, not the first digit: "50.1" and "55.1" begin
  // with 5 but must give mysql_data_50 and mysql_data_55. MySQL's major 5 has the bare name
  // mysql_data, while the PostgreSQL name carries its number there too.
  const Case cases[] = {
      {"5.7.44", "mysql_data", "postgresql_data_5"},
      {"5", "mysql_data", "postgresql_data_5"},
      {"8.0.36", "mysql_data_8", "postgresql_data_8"},
      {"8", "mysql_data_8", "postgresql_data_8"},
      {"50.1", "mysql_data_50", "postgresql_data_50"},
      {"10.11.19", "mysql_data_10", "postgresql_data_10"},
      {"16.2", "mysql_data_16", "postgresql_data_16"},
      {"9.6.24", "mysql_data_9", "postgresql_data_9"},
      {"55.1", "mysql_data_55", "postgresql_data_55"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db_servers::mysql_data_dir_name(c.version), c.mysql) << c.version;
    EXPECT_EQ(db_servers::postgresql_data_dir_name(c.version), c.postgresql) << c.version;
  }
}

const std::string k57 =
    "[mysqld]\n# MySQL 5.7 Configuration\nport=3306\nbind-address=127.0.0.1\n\n"
    "# Optimized settings\ninnodb_buffer_pool_size=128M\ninnodb_log_file_size=64M\n"
    "innodb_flush_log_at_trx_commit=2\nmax_allowed_packet=32M\n";
// Differs from k57 in its larger buffer pool, log file and packet sizes, in performance_schema=OFF
// and in the utf8mb4 lines, so a mixed-up template cannot compare equal.
const std::string k80 =
    "[mysqld]\n# MySQL 8.0 Configuration\nport=3306\nbind-address=127.0.0.1\n\n"
    "# Optimized settings\ninnodb_buffer_pool_size=256M\ninnodb_log_file_size=128M\n"
    "innodb_flush_log_at_trx_commit=2\nperformance_schema=OFF\nmax_allowed_packet=64M\n"
    "character-set-server=utf8mb4\ncollation-server=utf8mb4_unicode_ci\n";
const std::string kPg =
    "# PostgreSQL Configuration\nlisten_addresses = '*'\nport = 5432\nmax_connections = 100\n"
    "shared_buffers = 128MB\ndynamic_shared_memory_type = posix\nlog_timezone = 'UTC'\n"
    "datestyle = 'iso, mdy'\ntimezone = 'UTC'\n";

TEST(DatabaseConfig, TemplatesAreWrittenOnceIntoTheMajorsFolder) {
  // The sizes pin the expected texts themselves. A constant edited together with the template
  // would still stop here, before a comparison could agree with it.
  ASSERT_EQ(k57.size(), 200u);
  ASSERT_EQ(k80.size(), 289u);
  ASSERT_EQ(kPg.size(), 203u);
  Invoker runner;
  const fs::path data = runner.data_dir();

  // No file exists yet, so this read creates it from the template and answers the same text. 8.4.0
  // gets the template headed 8.0 because the choice goes by the major number.
  EXPECT_EQ(runner.value("get_mysql_config", {{"version", "8.4.0"}}), k80);
  EXPECT_EQ(read_file(data / "mysql_data_8" / "my.ini"), k80);
  // A higher major does not mean the newer template: 9 and 10 get the 5.7 text, just as 5 does.
  EXPECT_EQ(runner.value("get_mysql_config", {{"version", "9.1.0"}}), k57);
  EXPECT_EQ(runner.value("get_mysql_config", {{"version", "10.11.19"}}), k57);
  EXPECT_EQ(runner.value("get_mysql_config", {{"version", "5.7.44"}}), k57);
  EXPECT_EQ(read_file(data / "mysql_data" / "my.ini"), k57);
  // 8.0.36 shares mysql_data_8 with 8.4.0: its file is read, not replaced.
  write_file(data / "mysql_data_8" / "my.ini", "[mysqld]\r\nport=3307\r\n");
  // The changed port shows that the answer comes from the file, and the \r\n line ends show that
  // it is passed on without newline conversion.
  EXPECT_EQ(runner.value("get_mysql_config", {{"version", "8.0.36"}}), "[mysqld]\r\nport=3307\r\n");

  EXPECT_EQ(runner.value("get_postgresql_config", {{"version", "16.2"}}), kPg);
  EXPECT_EQ(read_file(data / "postgresql_data_16" / "postgresql.conf"), kPg);
  EXPECT_EQ(runner.finish(), 0);
}

TEST(DatabaseConfig, SaveThenGetRoundTrips) {
  Invoker runner;
  // Carriage returns and multi-byte UTF-8 letters must survive both the JSON lines and the file,
  // byte for byte.
  const std::string content = "[mysqld]\r\n# ghi chú tiếng Việt\r\nmax_connections=50\r\n";
  // The command names are put together from the kind: "mysql" gives save_mysql_config and
  // get_mysql_config.
  for (const char* kind : {"mysql", "postgresql"}) {
    const std::string save = std::string("save_") + kind + "_config";
    const std::string get = std::string("get_") + kind + "_config";
    // No earlier step made the data folder, so saving has to create it. The text is saved under
    // 15.20 and read back under 15 and 15.1, which share the folder of major 15.
    EXPECT_EQ(runner.value(save, {{"version", "15.20"}, {"content", content}}),
              "Lưu cấu hình thành công");
    EXPECT_EQ(runner.value(get, {{"version", "15"}}), content) << kind;
    // A shorter text replaces the whole file.
    EXPECT_EQ(runner.value(save, {{"version", "15"}, {"content", "x"}}), "Lưu cấu hình thành công");
    // A write that did not truncate would answer "x" followed by the rest of the longer text.
    EXPECT_EQ(runner.value(get, {{"version", "15.1"}}), "x") << kind;
  }
  EXPECT_EQ(read_file(runner.data_dir() / "mysql_data_15" / "my.ini"), "x");
  EXPECT_EQ(read_file(runner.data_dir() / "postgresql_data_15" / "postgresql.conf"), "x");
  EXPECT_EQ(runner.finish(), 0);
}

// The right-to-left mark and the 15 after it are separate literals because a hex escape takes in
// every hex digit that follows; written together, \x8F15 would be one escape that is out of range.
TEST(DatabaseConfig, VersionsThatAreNoFolderNameAreRefusedWithoutTouchingTheDisk) {
  Invoker runner;
  // Control and invisible characters too: "15\t", a zero-width space, a
  // right-to-left mark, a no-break space.
  for (const char* version : {"", ".", "..", "../../x", "a\\b", "c:", "15\t", "15\xE2\x80\x8B",
                              "\xE2\x80\x8F"
                              "15",
                              "15\xC2\xA0"}) {
    // Reading counts as a risk to the disk too, since a get for a new version writes the template.
    // The error repeats the version unchanged, invisible characters included.
    for (const char* cmd : {"get_mysql_config", "get_postgresql_config"}) {
      EXPECT_EQ(runner.error(cmd, {{"version", version}}),
                std::string("Phiên bản không hợp lệ: ") + version);
    }
    for (const char* cmd :
         {"save_mysql_config", "save_postgresql_config", "start_mysql", "start_postgresql"}) {
      // One argument object serves the four commands: the saves need the content, the starts need
      // the port.
      Json args = {{"version", version}, {"content", "x"}, {"port", 13399}};
      EXPECT_EQ(runner.error(cmd, args), std::string("Phiên bản không hợp lệ: ") + version) << cmd;
    }
  }
  // Nothing but the data folder's own marker appeared.
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(runner.data_dir())) {
    entries.push_back(e.path().filename().string());
  }
  // With a single expected entry, the unspecified order of directory_iterator does not matter.
  EXPECT_EQ(entries, std::vector<std::string>{".migrated"});
  EXPECT_EQ(runner.finish(), 0);
}

TEST(DatabaseConfig, UnwritableFileAnswersTheSystemText) {
  Invoker runner;
  // A folder where the file should be: neither reading nor writing works.
  fs::create_directories(runner.data_dir() / "postgresql_data_15" / "postgresql.conf");
  // A folder in the file's place fails even for a test run as root, which permission bits would
  // not stop. Error 21 is EISDIR on Linux.
  EXPECT_EQ(runner.error("save_postgresql_config", {{"version", "15"}, {"content", "x"}}),
            "Is a directory (os error 21)");
  EXPECT_EQ(runner.error("get_postgresql_config", {{"version", "15"}}),
            "Is a directory (os error 21)");
  EXPECT_EQ(runner.finish(), 0);
}

TEST(InstalledVersions, FoldersOnlyInByteOrder) {
  Invoker runner;
  // Nothing installed yet.
  EXPECT_EQ(runner.value("get_mysql_versions"), Json::array());
  EXPECT_EQ(runner.value("get_postgresql_versions"), Json::array());

  for (const fs::path& dir : {platform::layout::mysql_versions_dir(runner.data_dir()),
                              platform::layout::postgresql_versions_dir(runner.data_dir())}) {
    // Created in an order that is neither numeric nor the expected one, so the listing has to
    // sort.
    for (const char* v : {"8.4.0", "10.1.0", "8.0.36", "5.7.44"}) fs::create_directories(dir / v);
    write_file(dir / "9.9.9", "a file beside the folders");
    // JSON text must be UTF-8, so this folder cannot be reported and is missing from the expected
    // list.
    fs::create_directories(dir / "\xff\xfe");  // not UTF-8
    // A link that leads to a folder counts as a folder, so 8.5.0 is listed.
    fs::create_directory_symlink(dir / "8.4.0", dir / "8.5.0");
  }
  // The names compare as bytes, not as numbers: "10.1.0" comes before "5.7.44" because '1' is less
  // than '5'.
  const Json expected = {"10.1.0", "5.7.44", "8.0.36", "8.4.0", "8.5.0"};
  EXPECT_EQ(runner.value("get_mysql_versions"), expected);
  EXPECT_EQ(runner.value("get_postgresql_versions"), expected);
  EXPECT_EQ(runner.finish(), 0);
}

TEST(VersionLookup, DataFolderThenInstallFolderThenFlatInstall) {
  TestInstall site;
  const fs::path data = platform::layout::mysql_versions_dir(site.data);
  const fs::path install = platform::layout::mysql_versions_dir(site.install);
  // Relative to a version folder. The lookup tests for this file, so a version folder without it
  // does not count as found.
  const fs::path program = fs::path("bin") / "mysqld";
  auto place = [&](const fs::path& base) { write_file(base / program, "#!/bin/sh\n"); };
  auto find = [&](const char* version) {
    return db_servers::find_version_folder(site.data, site.install,
                                           platform::layout::kMysqlVersions, version, program);
  };

  // With nothing placed, found is empty but both candidates are filled in, which lets a caller
  // name the paths that were tried.
  auto none = find("8.0.36");
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.data_candidate, data / "8.0.36");
  EXPECT_EQ(none.install_candidate, install / "8.0.36");

  // The install folder is filled first so that its use as a fallback can be seen; once the data
  // folder has the same version, that one wins.
  place(install / "8.0.36");
  EXPECT_EQ(find("8.0.36").found, install / "8.0.36");
  place(data / "8.0.36");
  EXPECT_EQ(find("8.0.36").found, data / "8.0.36");
  // A flat install serves any version without a folder of its own.
  place(data);
  // Here the program lies directly at bin/mysqld below the versions folder, and the answer is that
  // folder itself.
  EXPECT_EQ(find("5.7.44").found, data);
  EXPECT_EQ(find("8.0.36").found, data / "8.0.36");
  // A link to a program that is gone counts as missing.
  fs::create_directories(data / "9.0.0/bin");
  // The link exists but its target does not, so the lookup must follow it. 9.0.0 is passed over
  // and the flat install answers instead.
  fs::create_symlink(site.root / "gone", data / "9.0.0" / program);
  EXPECT_EQ(find("9.0.0").found, data);
}

TEST(DatabaseStart, MissingServerProgramTexts) {
  TestInstall site;
  Invoker runner(site.options());
  const fs::path data = site.data;
  // The text names both candidates in the order in which they are tried, the data folder before
  // the install folder.
  EXPECT_EQ(
      runner.error("start_mysql", {{"version", "8.0.36"}, {"port", 13399}}),
      "Không tìm thấy file thực thi MySQL!\n- Đã thử tìm ở AppData: " +
          (platform::layout::mysql_versions_dir(data) / "8.0.36/bin/mysqld").string() +
          "\n- Đã thử tìm ở Resource: " +
          (platform::layout::mysql_versions_dir(site.install) / "8.0.36/bin/mysqld").string() +
          "\nVui lòng xoá thư mục phiên bản cũ hoặc bấm Download lại để App tự sửa lỗi.");
  EXPECT_EQ(runner.error("start_postgresql", {{"version", "16.2"}, {"port", 15499}}),
            "Không tìm thấy file thực thi PostgreSQL!\nĐã thử tìm ở AppData và Resource.");
  // Only the first start-up log entry was written, and no data folder made.
  const std::string log = read_file(data / "mysql_startup_debug.log");
  // regex_match has to cover the whole log, so a second entry would fail the test. The time is
  // checked by its shape alone.
  EXPECT_TRUE(std::regex_match(
      log,
      std::regex(
          R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] === STARTING MYSQL v8\.0\.36 on port 13399 ===\n)")))
      << log;
  // The program is looked up before a data folder is made, so a failed start leaves no empty
  // folder that could pass for a database.
  EXPECT_FALSE(fs::exists(data / "mysql_data_8"));
  EXPECT_FALSE(fs::exists(data / "postgresql_data_16"));
  EXPECT_EQ(runner.finish(), 0);
}

// The server programs below are never run: each case fails before a start.
TEST(DatabaseStart, DataFolderProblemsAreClearErrors) {
  TestInstall site;
  // A data home deep enough that PostgreSQL's socket path would not fit.
  Invoker::Options options = site.options();
  // The two names and their slashes add 92 bytes and "/postgresql_data_15/.s.PGSQL.15499" adds 34,
  // so the socket path passes 107 bytes whatever the length of the temporary root.
  options.data_home = site.root / std::string(60, 'd') / std::string(30, 'e');
  Invoker runner(options);
  const fs::path data = runner.data_dir();
  // Empty files are enough to get past the program lookup, so the errors below come from the later
  // steps.
  write_file(platform::layout::mysql_versions_dir(data) / "10.11.19/bin/mysqld", "");
  write_file(platform::layout::postgresql_versions_dir(data) / "15.20/bin/postgres", "");
  write_file(platform::layout::postgresql_versions_dir(data) / "16.1/bin/postgres", "");

  // Files in the way of the data folders.
  write_file(data / "mysql_data_10", "not a folder");
  write_file(data / "postgresql_data_16", "not a folder");
  EXPECT_EQ(runner.error("start_mysql", {{"version", "10.11.19"}, {"port", 13399}}),
            "Không thể tạo thư mục dữ liệu MySQL: Not a directory (os error 20)");
  EXPECT_EQ(runner.error("start_postgresql", {{"version", "16.1"}, {"port", 15499}}),
            "Không thể tạo thư mục dữ liệu PostgreSQL: Not a directory (os error 20)");
  // The file in the way may be a user's own and must be left as it was, not replaced by a folder.
  EXPECT_EQ(read_file(data / "mysql_data_10"), "not a folder");

  // An initialised cluster whose socket path is too long for the system.
  write_file(data / "postgresql_data_15" / "PG_VERSION", "15\n");
  const std::string socket = (data / "postgresql_data_15" / ".s.PGSQL.15499").string();
  // A Linux socket address holds 108 bytes of path including the ending NUL, which leaves 107. The
  // assertion makes sure the case really exceeds that before the error is judged.
  ASSERT_GT(socket.size(), 107u);
  EXPECT_EQ(runner.error("start_postgresql", {{"version", "15.20"}, {"port", 15499}}),
            "Lỗi khởi chạy PostgreSQL: đường dẫn socket quá dài (tối đa 107 byte): " + socket);
  EXPECT_EQ(runner.finish(), 0);
}

}  // namespace
}  // namespace varnoke::test

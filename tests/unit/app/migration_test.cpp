// The one-time move of an older installation's data into the data folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "app/data_dir.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// Starts the runner (which runs the setup hook), then stops it.
void start_once(Invoker::Options options, std::optional<fs::path> diagnostics = std::nullopt) {
  options.stderr_file = std::move(diagnostics);
  Invoker runner(std::move(options));
  EXPECT_EQ(runner.value("get_platform_key"), "linux");
  EXPECT_EQ(runner.finish(), 0);
}

// An installation whose install folder may hold an older installation's data.
struct Layout : TestInstall {
  Layout() : TestInstall("varnoke-migration") {}
  fs::path old_data = install / "data";
  void run(std::optional<fs::path> diagnostics = std::nullopt) const {
    start_once(options(), std::move(diagnostics));
  }
};

TEST(Migration, FreshInstallWritesOnlyTheMarker) {
  Layout l;
  l.run();
  EXPECT_EQ(read_file(l.data / ".migrated"), "migrated");
  EXPECT_FALSE(fs::exists(l.data / "vhosts.json"));
  struct stat st {};
  ASSERT_EQ(::stat(l.data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Migration, CarriesAllItemsAndKeepsExistingFiles) {
  Layout l;
  write_file(l.old_data / "vhosts.json", "[old vhosts]");
  write_file(l.old_data / "servers.json", "{\"servers\":[],\"groups\":[\"g\"]}");
  write_file(l.old_data / "mysql_data" / "ibdata1", "innodb");
  write_file(l.old_data / "mysql_data" / "mysql" / "user.frm", "users");
  fs::create_directories(l.old_data / "mysql_data" / "empty");
  write_file(l.data / "vhosts.json", "[current]");
  l.run();
  EXPECT_EQ(read_file(l.data / "vhosts.json"), "[current]");
  EXPECT_EQ(read_file(l.data / "servers.json"), "{\"servers\":[],\"groups\":[\"g\"]}");
  EXPECT_TRUE(fs::exists(l.old_data / "servers.json"));
  EXPECT_EQ(read_file(l.data / "mysql_data" / "mysql" / "user.frm"), "users");
  EXPECT_TRUE(fs::is_directory(l.data / "mysql_data" / "empty"));
  EXPECT_FALSE(fs::exists(l.old_data / "mysql_data"));  // moved within one file system
  EXPECT_EQ(read_file(l.data / ".migrated"), "migrated");
}

TEST(Migration, AnItemThatNeverCopiesIsTriedAFewTimesThenLeftWhereItIs) {
  Layout l;
  write_file(l.old_data / "servers.json", "{\"servers\":[],\"groups\":[]}");
  // A FIFO cannot be copied as a file, even by root.
  fs::create_directories(l.old_data);
  ASSERT_EQ(::mkfifo((l.old_data / "vhosts.json").c_str(), 0600), 0);
  const fs::path diagnostics = l.root / "stderr.log";
  for (int start = 1; start <= 3; ++start) {
    l.run(diagnostics);
    EXPECT_EQ(fs::exists(l.data / ".migrated"), start == 3) << "start " << start;
  }
  EXPECT_EQ(read_file(l.data / ".migrated"), "migrated");
  EXPECT_EQ(read_file(l.data / "servers.json"), "{\"servers\":[],\"groups\":[]}");
  EXPECT_FALSE(fs::exists(l.data / "vhosts.json"));
  EXPECT_EQ(fs::status(l.old_data / "vhosts.json").type(), fs::file_type::fifo) << "left in place";
  const std::string said = read_file(diagnostics);
  EXPECT_NE(said.find("these items stay in " + l.old_data.string() + ": vhosts.json"),
            std::string::npos)
      << said;
  for (const auto& entry : fs::directory_iterator(l.data)) {
    const std::string name = entry.path().filename();
    if (name != ".migrated") {
      EXPECT_EQ(name.find("migrat"), std::string::npos) << name;
    }
  }
  // Later starts try nothing more.
  l.run();
  EXPECT_FALSE(fs::exists(l.data / "vhosts.json"));
}

TEST(Migration, MarkerStopsEverything) {
  Layout l;
  fs::create_directories(l.data / ".migrated");  // a folder counts as the marker
  write_file(l.old_data / "vhosts.json", "[old]");
  l.run();
  EXPECT_FALSE(fs::exists(l.data / "vhosts.json"));
}

TEST(Migration, TheTreeCopyFollowsLinksInsideAndKeepsTheOthersAsLinks) {
  TempDir root{"varnoke-copy-tree"};
  const fs::path from = root / "from";
  const fs::path elsewhere = root / "elsewhere";
  write_file(elsewhere / "ibdata1", "shared");
  write_file(elsewhere / "db2" / "t.frm", "table");
  write_file(from / "db" / "t.ibd", "rows");
  fs::create_symlink(elsewhere / "ibdata1", from / "ibdata1");  // out of the folder
  fs::create_symlink(elsewhere / "db2", from / "db2");
  fs::create_symlink("../../elsewhere/db2", from / "db" / "relative");
  fs::create_symlink("t.ibd", from / "db" / "inside");  // inside: copied
  fs::create_symlink("db", from / "inside_dir");
  fs::create_symlink("..", from / "db" / "up");          // back into the tree: a loop
  fs::create_symlink(root / "none", from / "dangling");  // points nowhere
  const fs::path to = root / "to";
  ::testing::internal::CaptureStdout();
  const Status copied = app::copy_dir_all(from, to);
  const std::string said = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(read_file(to / "db" / "t.ibd"), "rows");
  for (const char* copy : {"db/inside", "inside_dir/inside"}) {
    EXPECT_FALSE(fs::is_symlink(to / copy)) << copy;
    EXPECT_EQ(read_file(to / copy), "rows") << copy;
  }
  const std::map<std::string, fs::path> kept = {
      {"ibdata1", elsewhere / "ibdata1"},
      {"db2", elsewhere / "db2"},
      {"db/relative", elsewhere / "db2"},  // still reaches what it reached
      {"db/up", ".."},
      {"dangling", root / "none"},
  };
  for (const auto& [name, target] : kept) {
    ASSERT_TRUE(fs::is_symlink(to / name)) << name;
    EXPECT_EQ(fs::read_symlink(to / name), target) << name;
    EXPECT_NE(said.find((from / name).string()), std::string::npos) << said;
  }
  EXPECT_EQ(read_file(to / "db2" / "t.frm"), "table");
  EXPECT_EQ(said.find((from / "db" / "inside").string()), std::string::npos) << said;
}

// The data home on another file system (tmpfs): the folder is copied, not
// moved, and lands whole.
class CrossDeviceMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat a {
    }, b{};
    if (::stat("/dev/shm", &a) != 0 || ::access("/dev/shm", W_OK) != 0)
      GTEST_SKIP() << "no /dev/shm";
    ::stat(layout.root.path().c_str(), &b);
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";
    char pattern[] = "/dev/shm/varnoke-mig.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    data_home = pattern;
    data = app_data_dir(data_home);
  }
  void TearDown() override {
    if (!data_home.empty()) fs::remove_all(data_home);
  }
  // One start with the data home on /dev/shm.
  void start() {
    Invoker::Options options = layout.options();
    options.data_home = data_home;
    start_once(options);
  }
  Layout layout;
  fs::path data_home, data;
};

TEST_F(CrossDeviceMigration, CopiesAcrossFileSystems) {
  write_file(layout.old_data / "mysql_data" / "db" / "t.ibd", "rows");
  fs::create_symlink("db/t.ibd", layout.old_data / "mysql_data" / "link");
  start();
  EXPECT_EQ(read_file(data / "mysql_data" / "db" / "t.ibd"), "rows");
  // A link is copied as what it points to, which the old folder may lose.
  EXPECT_FALSE(fs::is_symlink(data / "mysql_data" / "link"));
  EXPECT_EQ(read_file(data / "mysql_data" / "link"), "rows");
  EXPECT_TRUE(fs::exists(layout.old_data / "mysql_data" / "db" / "t.ibd"));  // source stays
  EXPECT_EQ(read_file(data / ".migrated"), "migrated");
}

TEST_F(CrossDeviceMigration, HalfFailedCopyLeavesNothingAndIsRetried) {
  write_file(layout.old_data / "mysql_data" / "a" / "first", "1");
  // A FIFO cannot be copied as a file, even by root: the copy fails midway.
  fs::create_directories(layout.old_data / "mysql_data" / "z");
  ASSERT_EQ(::mkfifo((layout.old_data / "mysql_data" / "z" / "pipe").c_str(), 0600), 0);
  start();
  EXPECT_FALSE(fs::exists(data / "mysql_data"));
  EXPECT_FALSE(fs::exists(data / ".migrated"));
  for (const auto& entry : fs::directory_iterator(data)) {
    EXPECT_EQ(entry.path().filename().string().find("migrating"), std::string::npos)
        << entry.path();
  }
  EXPECT_TRUE(fs::exists(layout.old_data / "mysql_data" / "a" / "first"));

  // Once the obstacle is gone, the next start completes the move.
  fs::remove(layout.old_data / "mysql_data" / "z" / "pipe");
  start();
  EXPECT_EQ(read_file(data / "mysql_data" / "a" / "first"), "1");
  EXPECT_EQ(read_file(data / ".migrated"), "migrated");
}

}  // namespace
}  // namespace varnoke::test

// Taking MySQL data over from another installation: the scan, the copy and
// the refusals, on folders made here (no server needed).
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "base/fd_io.h"
#include "base/unique_fd.h"
#include "db_admin/migration.h"
#include "platform/layout.h"
#include "support/file_tree.h"
#include "support/invoker.h"
#include "support/scoped_mount.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// The bytes are really written, not left as a hole, so that the file takes up its full size on the
// small disk used further down.
void sized_file(const fs::path& path, size_t size) {
  fs::create_directories(path.parent_path());
  write_file(path, std::string(size, 'x'));
}

TEST(MysqlMigration, ScanListsDatabaseFoldersWithTheirKind) {
  TempDir source("scan");
  write_file(source / "ibdata1", "");
  write_file(source / "top.ibd", "a file at the top is never a database");
  // A .frm without any data file of its own beside it is what makes this database "Shared" below.
  sized_file(source / "shop" / "orders.frm", 10);
  write_file(source / "shop" / "db.opt", "");
  // Exactly 1 MiB here and one byte less in "small" show that size_mb is rounded down: 1 and 0.
  sized_file(source / "blog" / "posts.ibd", 1048576);
  write_file(source / "blog" / "posts.frm", "");
  fs::create_directories(source / "blog" / "sub");
  // Were the link followed, "blog" would count three files and two megabytes.
  fs::create_symlink(source / "blog" / "posts.ibd", source / "blog" / "link.ibd");
  sized_file(source / "small" / "t.MYD", 1048575);
  // These names are passed over although each folder holds a table file, and the capitals in
  // "MySQL" and "SYS" do not save them.
  for (const char* skipped : {"MySQL", "SYS", "performance_schema", "phpMyAdmin", "test"}) {
    write_file(source / skipped / "x.frm", "");
  }
  // A folder without table files is no database.
  write_file(source / "notes" / "readme.txt", "");

  auto scan = db_admin::list_external_databases(source.path().string());
  ASSERT_TRUE(scan.ok()) << scan.error();
  // The answer is a pair: the list of databases, then whether the source has an ibdata1 at its
  // top.
  ASSERT_EQ(scan->size(), 2u);
  EXPECT_EQ((*scan)[1], true);
  // Keyed by name, so the test does not depend on the order in which the folders are listed.
  std::map<std::string, Json> found;
  for (const Json& db : (*scan)[0]) found[db["name"].get<std::string>()] = db;
  ASSERT_EQ(found.size(), 3u) << scan->dump();
  // file_count takes in db.opt as well as the .frm, and ten bytes come to 0 MB.
  EXPECT_EQ(found["shop"], Json({{"name", "shop"},
                                 {"path", (source / "shop").string()},
                                 {"size_mb", 0},
                                 {"db_type", "Shared"},
                                 {"file_count", 2}}));
  EXPECT_EQ(found["blog"]["db_type"], "Standalone");
  EXPECT_EQ(found["blog"]["size_mb"], 1);
  EXPECT_EQ(found["blog"]["file_count"], 2);  // the link and the folder do not count
  EXPECT_EQ(found["small"]["size_mb"], 0);
  // A .MYD alone is enough for "Standalone", as the .ibd is for "blog".
  EXPECT_EQ(found["small"]["db_type"], "Standalone");

  // Only the second half of the answer hangs on this file.
  fs::remove(source / "ibdata1");
  EXPECT_EQ((*db_admin::list_external_databases(source.path().string()))[1], false);
  // A missing path and a path to a plain file get the same refusal.
  for (const std::string& bad : {(source / "missing").string(), (source / "top.ibd").string()}) {
    EXPECT_EQ(db_admin::list_external_databases(bad).error(),
              "Đường dẫn không tồn tại hoặc không phải là thư mục");
  }
}

TEST(MysqlMigration, CopyMergesAndNeverLeavesTheSource) {
  TempDir dir("copy");
  const fs::path from = dir / "from", to = dir / "to";
  // Targets outside the source: their content must not reach the copy through the links made
  // below.
  write_file(dir / "outside.txt", "secret outside the source");
  fs::create_directories(dir / "outside_dir");
  write_file(dir / "outside_dir" / "f", "outside");
  sized_file(from / "a.ibd", 100);
  write_file(from / "nested" / "deeper" / "b.frm", "b");
  fs::create_symlink(dir / "outside.txt", from / "link.txt");
  fs::create_directory_symlink(dir / "outside_dir", from / "link_dir");
  fs::create_symlink(from / "gone", from / "dangling");
  // Links that stay inside the source are copied as what they point to: a
  // database folder and ibdata1 kept elsewhere in it, and a link back up
  // (which would never end) is left out.
  write_file(from / "store" / "shop" / "t.ibd", "shop data");
  write_file(from / "store" / "ibdata1.real", "shared");
  fs::create_directory_symlink("store/shop", from / "shop");
  fs::create_symlink("store/ibdata1.real", from / "ibdata1");
  fs::create_directory_symlink("..", from / "nested" / "up");
  // Opening a FIFO for reading blocks until someone writes to it, so a copy that treated this as a
  // file would hang.
  ASSERT_EQ(::mkfifo((from / "pipe").c_str(), 0600), 0);
  // The target already holds one file that the source has too and one that it lacks, to tell
  // replacing from merging.
  write_file(to / "a.ibd", "old");
  write_file(to / "kept.txt", "kept");

  auto copied = db_admin::copy_dir_recursive(from, to);
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(read_file(to / "a.ibd"), std::string(100, 'x'));
  EXPECT_EQ(read_file(to / "nested" / "deeper" / "b.frm"), "b");
  EXPECT_EQ(read_file(to / "kept.txt"), "kept");
  EXPECT_EQ(read_file(to / "shop" / "t.ibd"), "shop data");
  // Reading t.ibd is not proof enough: "store" is copied too, so a relative link "store/shop"
  // copied as a link would resolve in the target as well.
  EXPECT_FALSE(fs::is_symlink(to / "shop"));
  EXPECT_EQ(read_file(to / "ibdata1"), "shared");
  EXPECT_FALSE(fs::is_symlink(to / "ibdata1"));
  // symlink_status() looks at the entry itself. With a plain exists(), a dangling link wrongly
  // copied would pass as absent.
  for (const char* left_out : {"link.txt", "link_dir", "dangling", "pipe", "nested/up"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(to / left_out))) << left_out;
  }
  // Only the four links are reported; the pipe is left out without a word. The list is sorted
  // because directory order is not fixed.
  std::vector<std::string> skipped = *copied;
  std::sort(skipped.begin(), skipped.end());
  std::vector<std::string> expected = {(from / "dangling").string(), (from / "link.txt").string(),
                                       (from / "link_dir").string(),
                                       (from / "nested" / "up").string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(skipped, expected);
  const auto error = db_admin::copy_dir_recursive(dir / "missing", to);
  // Only the start is compared, as the system's own reason follows the colon.
  EXPECT_EQ(error.error().rfind("Không thể đọc " + (dir / "missing").string() + ": ", 0), 0u);
}

TEST(MysqlMigration, CommandsRefuseBeforeTouchingAnything) {
  TestInstall install("migrate");
  auto app = install.runner();
  TempDir source("migrate-source");
  write_file(source / "shop" / "t.frm", "frm");
  write_file(source / "shop" / "t.ibd", "ibd");

  // The target folder is not made on demand: without mysql_data the command refuses.
  EXPECT_EQ(app->error("migrate_mysql_databases",
                       {{"sourcePath", source.path().string()}, {"dbNames", {"shop"}}}),
            "Không tìm thấy thư mục dữ liệu MySQL của Varnoke");
  fs::create_directories(install.data / "mysql_data" / "shop");
  write_file(install.data / "mysql_data" / "shop" / "other.frm", "stays");
  // An empty list of names is a success that moves nothing, not an error.
  EXPECT_EQ(app->value("migrate_mysql_databases",
                       {{"sourcePath", source.path().string()}, {"dbNames", Json::array()}}),
            "Đã di chuyển thành công 0 database. Vui lòng khởi động lại MySQL để áp dụng.");
  // Names that would lead out of a database folder, the empty name and one the source lacks are
  // passed over without failing the rest, so five names count as 1.
  EXPECT_EQ(
      app->value("migrate_mysql_databases", {{"sourcePath", source.path().string()},
                                             {"dbNames", {"..", "shop/..", "", "absent", "shop"}}}),
      "Đã di chuyển thành công 1 database. Vui lòng khởi động lại MySQL để áp dụng.");
  EXPECT_EQ(read_file(install.data / "mysql_data" / "shop" / "t.ibd"), "ibd");
  // The database is merged into the one of the same name, so a table file that only the target has
  // stays.
  EXPECT_EQ(read_file(install.data / "mysql_data" / "shop" / "other.frm"), "stays");
  // A link the copy leaves out is named in the answer.
  fs::create_symlink("/etc/hostname", source / "shop" / "elsewhere.frm");
  // The link does not fail the migration: the database still counts, and the answer names the link
  // by its full path.
  EXPECT_EQ(app->value("migrate_mysql_databases",
                       {{"sourcePath", source.path().string()}, {"dbNames", {"shop"}}}),
            "Đã di chuyển thành công 1 database. Vui lòng khởi động lại MySQL để áp dụng. Các "
            "liên kết sau trỏ ra ngoài thư mục nguồn hoặc không tồn tại nên không được sao chép: " +
                (source / "shop" / "elsewhere.frm").string() + ".");
  // Gone again, so that the later answers end without the list of links.
  fs::remove(source / "shop" / "elsewhere.frm");
  // With a version, into that version's folder.
  EXPECT_EQ(app->error("migrate_mysql_databases", {{"sourcePath", source.path().string()},
                                                   {"dbNames", {"shop"}},
                                                   {"version", "8.0.36"}}),
            "Không tìm thấy thư mục dữ liệu MySQL của Varnoke");
  // Version 8.0.36 uses the folder named after its major number, mysql_data_8, and the unnumbered
  // mysql_data does not stand in for it.
  fs::create_directories(install.data / "mysql_data_8");
  EXPECT_EQ(app->value("migrate_mysql_databases", {{"sourcePath", source.path().string()},
                                                   {"dbNames", {"shop"}},
                                                   {"version", "8.0.36"}}),
            "Đã di chuyển thành công 1 database. Vui lòng khởi động lại MySQL để áp dụng.");
  EXPECT_TRUE(fs::exists(install.data / "mysql_data_8" / "shop" / "t.frm"));
  // A bad version is an error here, unlike a bad database name, which is merely passed over.
  EXPECT_FALSE(app->call("migrate_mysql_databases", {{"sourcePath", source.path().string()},
                                                     {"dbNames", {"shop"}},
                                                     {"version", ".."}})["ok"]
                   .get<bool>());

  // The whole folder: a bad version, a bad source, and MariaDB data for a
  // server that is not MariaDB are refused with the old folder in place.
  write_file(install.data / "mysql_data_8" / "marker", "old data");
  EXPECT_FALSE(app->call("migrate_full_mysql_instance",
                         {{"sourcePath", source.path().string()}, {"version", "../8"}})["ok"]
                   .get<bool>());
  EXPECT_EQ(app->error("migrate_full_mysql_instance",
                       {{"sourcePath", (source / "none").string()}, {"version", "8.0.36"}}),
            "Thư mục nguồn không hợp lệ");
  // This file at the top of the source is what marks it as MariaDB data.
  write_file(source / "aria_log_control", "");
  EXPECT_EQ(app->error("migrate_full_mysql_instance",
                       {{"sourcePath", source.path().string()}, {"version", "8.0.36"}}),
            "Pha\u0301t hiện dữ liệu nguồn là MariaDB (thường có trong XAMPP bản mới). MariaDB "
            "không thể 'nhân bản thô' sang MySQL 5.7 của Varnoke do khác biệt cấu trúc hệ thống. "
            "Vui lòng sử dụng tính năng Export SQL từ app cũ và Import vào Varnoke.");
  // Removed so that the following calls get past the MariaDB check and reach the later ones.
  fs::remove(source / "aria_log_control");
  // This source lies inside the very folder that the clone would replace.
  EXPECT_EQ(app->error("migrate_full_mysql_instance",
                       {{"sourcePath", (install.data / "mysql_data_8" / "shop").string()},
                        {"version", "8.0.36"}})
                .rfind("Thư mục nguồn không hợp lệ", 0),
            0u);
  // None of the refusals so far has touched the old folder.
  EXPECT_EQ(read_file(install.data / "mysql_data_8" / "marker"), "old data");

  // What the reset after the clone needs is checked before anything moves:
  // a version name that names an installed server, a store that can be
  // written, and a source that reads throughout.
  auto no_backup = [&] {
    // The old data folder is set aside under a name with this prefix, so finding one means that a
    // refused call had already begun to move things.
    for (const auto& entry : fs::directory_iterator(install.data)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("mysql_data_bak_", 0) == 0) return false;
    }
    return true;
  };
  // The source stays valid throughout, so the refusal depends on the version and on the state the
  // test sets up around it.
  auto refused = [&](const std::string& version) {
    return app->error("migrate_full_mysql_instance",
                      {{"sourcePath", source.path().string()}, {"version", version}});
  };
  // No server is installed yet. The message names the path under the install folder, though a
  // server under the data folder is accepted too, as shown below.
  EXPECT_EQ(
      refused("8.0.36"),
      "Không tìm thấy binary mysqld để reset password tại: \"" +
          (platform::layout::mysql_versions_dir(install.install) / "8.0.36/bin/mysqld").string() +
          "\"");
  // Any refusal will do here. The last name differs from the valid one only by a trailing space,
  // which is not trimmed away.
  for (const char* junk : {"${HOME}", "a`b", "--help", "   ", "8.0.36 "}) {
    EXPECT_FALSE(refused(junk).empty()) << junk;
  }
  // A huge version comes back cut short, in either refusal.
  const std::string huge(1000000, 'B');
  // A million letters are still a plain name, so the call gets as far as looking for the server;
  // the message shows the first 64 and an ellipsis.
  EXPECT_EQ(refused(huge), "Không tìm thấy binary mysqld để reset password tại: \"" +
                               (platform::layout::mysql_versions_dir(install.install) /
                                (std::string(64, 'B') + "…") / "bin/mysqld")
                                   .string() +
                               "\"");
  // The added slash makes it no version name at all, so the earlier check refuses it with its own
  // text.
  EXPECT_EQ(refused(huge + "/x"), "Phiên bản không hợp lệ: " + std::string(64, 'B') + "…");
  const fs::path server = platform::layout::mysql_versions_dir(install.data) / "8.0.36/bin/mysqld";
  // The script is enough to pass as an installed server, and its exit status of 1 is what makes
  // the password reset fail at the end of this test.
  write_file(server, "#!/bin/sh\nexit 1\n");
  fs::permissions(server, fs::perms::owner_all);
  // A folder in the place of the store file cannot be read as a file, which brings out the store's
  // refusal now that the server is found.
  fs::create_directory(install.data / "varnoke_db.json");
  EXPECT_EQ(refused("8.0.36").rfind("Không thể đọc varnoke_db.json: ", 0), 0u);
  fs::remove(install.data / "varnoke_db.json");
  write_file(source / "shop" / "private.ibd", "no access");
  fs::permissions(source / "shop" / "private.ibd", fs::perms::none);
  // Root can read a file without any permission bits, and the copy would then succeed, so the
  // check is made only where reading is really denied.
  if (::access((source / "shop" / "private.ibd").c_str(), R_OK) != 0) {  // not as root
    EXPECT_EQ(
        refused("8.0.36").rfind(
            "Lỗi clone: Không thể copy file " + (source / "shop" / "private.ibd").string(), 0),
        0u);
  }
  // It has to go before the clone below, which needs a source that reads throughout.
  fs::remove(source / "shop" / "private.ibd");
  EXPECT_EQ(read_file(install.data / "mysql_data_8" / "marker"), "old data");
  EXPECT_TRUE(no_backup());
  // Besides backups, no other folder named after the data folder may be left, such as one used
  // while copying.
  for (const auto& entry : fs::directory_iterator(install.data)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind("mysql_data", 0) != 0 || name == "mysql_data" || name == "mysql_data_8")
        << name;
  }

  // Copied with the old folder kept aside; a reset that then fails is said,
  // not hidden.
  const std::string error =
      app->error("migrate_full_mysql_instance",
                 {{"sourcePath", source.path().string()}, {"version", "8.0.36"}});
  EXPECT_EQ(error.rfind("Nhân bản dữ liệu thành công nhưng không thể reset mật khẩu Root", 0), 0u)
      << error;
  EXPECT_EQ(read_file(install.data / "mysql_data_8" / "shop" / "t.ibd"), "ibd");
  // The folder is replaced as a whole, not merged as single databases are, so the marker is found
  // only in the backup.
  EXPECT_FALSE(fs::exists(install.data / "mysql_data_8" / "marker"));
  size_t backups = 0;
  for (const auto& entry : fs::directory_iterator(install.data)) {
    if (entry.path().filename().string().rfind("mysql_data_bak_", 0) == 0) {
      ++backups;
      EXPECT_EQ(read_file(entry.path() / "marker"), "old data");
    }
  }
  // Exactly one backup: the refused calls made none, and the failed reset neither removed this one
  // nor put it back.
  EXPECT_EQ(backups, 1u);
  EXPECT_FALSE(fs::exists(platform::layout::data_folder_staging_dir(install.data)));
  EXPECT_EQ(app->finish(), 0);
}

// The data folder on a small disk of its own: a migration that runs out of
// room leaves nothing half copied, and the room comes back.
class MigrationOnAFullDisk : public ::testing::Test {
 protected:
  // Without the small disk the copies would fit and the tests would fail for the wrong reason. A
  // skip in SetUp() also keeps the test body from running.
  void SetUp() override {
    if (!disk_.mounted()) GTEST_SKIP() << disk_.why_not();
  }
  // Looks only at the top of the data folder, for an old folder set aside or a staging folder
  // named ".partial".
  bool has_leftovers() const {
    for (const auto& entry : fs::directory_iterator(install_.data)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("mysql_data_bak_", 0) == 0 || name == ".partial") return true;
    }
    return false;
  }
  // The order of the members matters: the disk is mounted on the data folder of install_, so
  // install_ is built first and, as members are destroyed in reverse, outlives the mount.
  TestInstall install_{"migrate-full"};
  ScopedMount disk_{install_.data, "tmpfs", "size=512k,mode=0755"};
  // The source lies outside the small disk and takes none of its 512 KiB.
  TempDir source_{"migrate-full-source"};
};

TEST_F(MigrationOnAFullDisk, ADatabaseThatDoesNotFitLeavesNothingOfIt) {
  const fs::path target = install_.data / "mysql_data";
  // "kept" is not named in any migration; "shop" has one file that the source would replace and
  // one that it lacks.
  write_file(target / "kept" / "t.frm", "kept");
  write_file(target / "shop" / "t.frm", "old shop");
  write_file(target / "shop" / "other.MYD", "other");
  sized_file(source_ / "small" / "a.frm", 1000);
  write_file(source_ / "shop" / "t.frm", "new shop");
  // 1 MiB is twice the size of the disk, so this file can never fit.
  sized_file(source_ / "shop" / "zz.ibd", 1 << 20);
  // Each file fits alone, but 300 * 4096 bytes are 1200 KiB, so the disk fills up with many files
  // already copied.
  for (int i = 0; i < 300; ++i)
    sized_file(source_ / "big" / ("t" + std::to_string(i) + ".frm"), 4096);
  // 300 KiB of 512 fit only if the failed copies before it have given their room back.
  sized_file(source_ / "fits" / "f.ibd", 300 << 10);
  auto app = install_.runner();
  auto migrate = [&](const std::vector<std::string>& names) {
    return app->call("migrate_mysql_databases",
                     {{"sourcePath", source_.path().string()}, {"dbNames", names}});
  };
  const std::string full = ": " + base::os_error_message(ENOSPC);

  struct Case {
    std::vector<std::string> names;
    std::string failing, file;  // the database and the file it fails on ("" any)
  };
  const Case cases[] = {
      {{"small", "shop"}, "shop", "zz.ibd"},  // merged into a database of the same name
      {{"big"}, "big", ""},                   // a new one of many files
  };
  // Both cases work on the same target, one after the other, so the snapshot is taken anew for
  // each.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    auto before = tree_of(target);
    const Json answer = migrate(c.names);
    ASSERT_FALSE(answer["ok"].get<bool>()) << answer;
    const std::string error = answer["error"].get<std::string>();
    // With an empty file name the path ends in "big/", which matches whichever file was the first
    // not to fit.
    EXPECT_EQ(error.rfind("Lỗi copy " + c.failing + ": Không thể copy file " +
                              (source_ / c.failing / c.file).string(),
                          0),
              0u)
        << error;
    EXPECT_TRUE(error.ends_with(full)) << error;
    // Databases are taken one at a time: "small" was complete before "shop" failed, and it stays.
    if (c.names.front() == "small") before.insert({"small/", "small/a.frm"});
    EXPECT_EQ(tree_of(target), before);
  }
  // The new t.frm may well have been copied before zz.ibd ran out of room; it must not have
  // replaced the old one.
  EXPECT_EQ(read_file(target / "shop" / "t.frm"), "old shop");

  // What the failed copies took is free again.
  EXPECT_EQ(migrate({"fits"})["value"],
            "Đã di chuyển thành công 1 database. Vui lòng khởi động lại MySQL để áp dụng.");
  EXPECT_EQ(fs::file_size(target / "fits" / "f.ibd"), 300u << 10);
  // The folder in which databases are prepared is cleared away after failures and success alike.
  EXPECT_FALSE(fs::exists(platform::layout::database_staging_dir(target)));
  EXPECT_EQ(app->finish(), 0);
}

TEST_F(MigrationOnAFullDisk, AWholeFolderThatDoesNotFitLeavesTheOldOneInPlace) {
  const fs::path target = install_.data / "mysql_data_8";
  write_file(target / "precious" / "t.frm", "precious");
  // The old data takes 100 KiB of the disk and stays there during the clone, leaving even less
  // room for the new.
  sized_file(target / "ibdata1", 100 << 10);
  // The server the reset after the clone needs, outside the small disk.
  const fs::path server =
      platform::layout::mysql_versions_dir(install_.install) / "8.0.36/bin/mysqld";
  // Its presence satisfies the check made before the clone; the copy fails before a reset could
  // matter.
  write_file(server, "#!/bin/sh\nexit 1\n");
  fs::permissions(server, fs::perms::owner_all);
  write_file(source_ / "mysql" / "user.frm", "user");
  // 1 MiB cannot fit on the disk of 512 KiB, whatever is copied first.
  sized_file(source_ / "ibdata1", 1 << 20);
  const auto before = tree_of(target);

  auto app = install_.runner();
  const std::string error =
      app->error("migrate_full_mysql_instance",
                 {{"sourcePath", source_.path().string()}, {"version", "8.0.36"}});
  EXPECT_EQ(error.rfind("Lỗi clone: Không thể copy file ", 0), 0u) << error;
  // The message gives the destination as a path under the real data folder. The slash at the end
  // rules out a folder beside it whose name merely begins the same way.
  EXPECT_NE(error.find(" sang " + target.string() + "/"), std::string::npos) << error;
  EXPECT_TRUE(error.ends_with(": " + base::os_error_message(ENOSPC))) << error;
  EXPECT_EQ(tree_of(target), before);
  EXPECT_EQ(read_file(target / "precious" / "t.frm"), "precious");
  // Neither a backup nor a staging folder remains, so the old folder is in its place and not just
  // saved under another name.
  EXPECT_FALSE(has_leftovers());
  EXPECT_EQ(app->finish(), 0);
}

}  // namespace
}  // namespace varnoke::test

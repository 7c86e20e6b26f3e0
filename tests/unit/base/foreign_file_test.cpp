// Writes of a file the program does not own: by rename where it may, else
// in place and recorded; a full disk on either path; a recorded write that
// was stopped, put right or, when the file changed since, left alone.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/fd_io.h"
#include "base/foreign_file.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

uint64_t inode_of(const fs::path& path) {
  return base::file_info(path)->inode;
}

std::vector<std::string> names_in(const fs::path& folder) {
  auto names = base::folder_names(folder);
  EXPECT_TRUE(names.ok());
  std::vector<std::string> sorted = names ? *names : std::vector<std::string>{};
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

TEST(ForeignFile, KeepsModeOrIsWrittenWholeInPlace) {
  TempDir dir;
  TempDir records;
  const base::ForeignWrite how{.record = records / "hosts.record"};
  const fs::path file = dir / "hosts";
  write_file(file, "127.0.0.1 localhost\n# a long line of the old text\n");
  ::chmod(file.c_str(), 0604);
  const uint64_t before = inode_of(file);
  ASSERT_TRUE(base::write_foreign_file(file, "short\n", how).ok());
  EXPECT_EQ(read_file(file), "short\n");
  EXPECT_NE(inode_of(file), before) << "replaced by rename where the folder allows it";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  // In place: longer, then shorter than what is there; the record goes.
  base::ForeignWrite in_place = how;
  in_place.in_place = true;
  const uint64_t kept = inode_of(file);
  ASSERT_TRUE(base::write_foreign_file(file, "a longer replacement\n", in_place).ok());
  EXPECT_EQ(read_file(file), "a longer replacement\n");
  ASSERT_TRUE(base::write_foreign_file(file, "cut\n", in_place).ok());
  EXPECT_EQ(read_file(file), "cut\n");
  EXPECT_EQ(inode_of(file), kept);
  EXPECT_TRUE(names_in(records.path()).empty());

  if (::geteuid() == 0) return;  // root may write any folder: the rest needs a normal user
  ::chmod(dir.path().c_str(), 0555);
  EXPECT_TRUE(base::write_foreign_file(file, "without the seam\n", how).ok());
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(read_file(file), "without the seam\n");
  EXPECT_EQ(inode_of(file), kept) << "in place when the folder may not be written";
}

TEST(ForeignFile, AWriteThatCannotBeRecordedWritesNothing) {
  TempDir dir;
  const fs::path file = dir / "hosts";
  write_file(file, "old\n");
  auto written = base::write_foreign_file(
      file, "new\n", {.record = dir / "missing-folder/hosts.record", .in_place = true});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(read_file(file), "old\n");
}

// A recorded write stopped part-way, then a change by someone else: the
// file is taken as it stands, and the record goes.
TEST(ForeignFile, AFileChangedSinceAStopIsTakenAsItStands) {
  TempDir dir;
  TempDir records;
  const fs::path file = dir / "hosts";
  const base::ForeignWrite stopped{
      .record = records / "hosts.record", .in_place = true, .stop_after = 4};
  const std::string old_text = "127.0.0.1 localhost\n10.0.0.5 nas\n";
  struct Case {
    const char* name;
    std::string change;  // what the file holds once someone changed it
    std::string settled;
  };
  const std::vector<Case> cases = {
      {"a line added", "new!.0.0.1 localhost\n10.0.0.5 nas\n10.0.0.6 box\n",
       "new!.0.0.1 localhost\n10.0.0.5 nas\n10.0.0.6 box\n"},
      {"a byte neither text holds", "new!x0.0.1 localhost\n10.0.0.5 nas\n",
       "new!x0.0.1 localhost\n10.0.0.5 nas\n"},
      {"left as the stop left it", "", old_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file, old_text);
    ASSERT_FALSE(base::write_foreign_file(file, "new!\n", stopped).ok());
    ASSERT_EQ(read_file(file), "new!" + old_text.substr(4));
    if (!c.change.empty()) {
      // Changed in place, as an editor that keeps the file does.
      auto fd =
          base::open_file(file, {.access = base::Access::Write, .create = base::Create::Truncate});
      ASSERT_TRUE(fd.ok());
      ASSERT_TRUE(base::write_all(fd->get(), c.change).ok());
    }
    ASSERT_TRUE(base::settle_foreign_write(file, stopped.record).ok());
    EXPECT_EQ(read_file(file), c.settled);
    EXPECT_FALSE(fs::exists(stopped.record));
  }
}

// A small file system of its own, filled up: only root may mount one.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_mount_.mounted()) GTEST_SKIP() << "no tmpfs here: " << disk_mount_.failure();
  }
  // Fills what room is left with one file.
  void fill() {
    auto fd = base::open_file(disk_ / "filler",
                              {.access = base::Access::Write, .create = base::Create::Truncate});
    ASSERT_TRUE(fd.ok());
    const std::string chunk(4096, 'x');
    while (base::write_all(fd->get(), chunk).ok()) {
    }
    const std::string byte(1, 'x');
    while (base::write_all(fd->get(), byte).ok()) {
    }
  }
  TempDir disk_{"varnoke-full-disk"};
  SmallDisk disk_mount_{disk_.path(), "64k"};
  TempDir records_;
};

std::string hosts_text(int names) {
  std::string text = "127.0.0.1 localhost\n10.0.0.5 nas\n# user line above our block\n";
  text += "# === VARNOKE VHOSTS ===\n";
  for (int i = 0; i < names; ++i) text += "127.0.0.1 s" + std::to_string(i) + ".test\n";
  return text + "# === END VARNOKE VHOSTS ===\n192.168.1.9 printer # after our block\n";
}

TEST_F(FullDisk, AWriteThatMeetsAFullDiskLeavesTheFileAsItWasOnBothPaths) {
  const fs::path file = disk_ / "hosts";
  const std::string old_text = hosts_text(300);
  const std::string new_text = hosts_text(500);
  write_file(file, old_text);
  fill();
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "by rename");
    const base::ForeignWrite how{.record = records_ / "hosts.record", .in_place = in_place};
    auto written = base::write_foreign_file(file, new_text, how);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "No space left on device (os error 28)");
    EXPECT_EQ(read_file(file), old_text);
    EXPECT_EQ(names_in(disk_.path()), (std::vector<std::string>{"filler", "hosts"}));
    EXPECT_TRUE(names_in(records_.path()).empty());
  }
  fs::remove(disk_ / "filler");
  for (const bool in_place : {false, true}) {
    const base::ForeignWrite how{.record = records_ / "hosts.record", .in_place = in_place};
    const std::string text = in_place ? new_text : hosts_text(400);
    ASSERT_TRUE(base::write_foreign_file(file, text, how).ok());
    EXPECT_EQ(read_file(file), text);
  }
}

}  // namespace
}  // namespace varnoke::test

// Writes of a file the program does not own: by rename where it may, else
// in place and recorded; a link judged by its target; a full disk on either
// path; a recorded write that was stopped, put right or, when the file
// changed since, left alone; a record that cannot be used, set aside.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/fd_io.h"
#include "base/foreign_file.h"
#include "support/scoped_mount.h"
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
  const fs::path record = dir / "missing-folder/hosts.record";
  auto written = base::write_foreign_file(file, "new\n", {.record = record, .in_place = true});
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find(record.string()), std::string::npos) << written.error();
  EXPECT_EQ(read_file(file), "old\n");
}

// A link in a folder its user may write, to that user's own file in a
// folder the user may not: judged by the file it leads to, which is written
// in place, and the link stays.
TEST(ForeignFile, ALinkIsJudgedByTheFileItLeadsTo) {
  TempDir dir;
  const fs::path links = dir / "links";
  const fs::path sub = dir / "sub";
  const fs::path records = dir / "records";
  for (const fs::path& folder : {links, sub, records}) fs::create_directories(folder);
  const fs::path target = sub / "hosts.real";
  write_file(target, "old\n");
  const fs::path link = links / "hosts";
  fs::create_symlink(target, link);
  // Root may write any folder: as root, the files are nobody's, who writes.
  constexpr unsigned kNobody = 65534;
  const bool as_nobody = ::geteuid() == 0;
  if (as_nobody) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const fs::path& p : {links, sub, records, target}) {
      ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
    }
  }
  ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
  const uint64_t before = inode_of(target);
  auto write_as_its_user = [&] {
    if (as_nobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      std::_Exit(3);
    }
    auto written = base::write_foreign_file(link, "new\n", {.record = records / "hosts.record"});
    if (!written) std::fprintf(stderr, "%s\n", written.error().c_str());
    std::_Exit(written ? 0 : 1);
  };
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes the files of this test
  EXPECT_EXIT(write_as_its_user(), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  ::chmod(sub.c_str(), 0755);
  EXPECT_EQ(read_file(target), "new\n");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(inode_of(target), before) << "written in place";
  EXPECT_TRUE(names_in(records).empty());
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

// A stop while the old bytes of a recorded write were put back over the
// shorter new text leaves a file shorter than the old text (where room is
// reserved past the end) or padded with line feeds (where it is not): the
// next settle puts the old text back exactly.
TEST(ForeignFile, AStopWhileTheOldBytesArePutBackIsPutRight) {
  TempDir dir;
  TempDir records;
  const fs::path file = dir / "hosts";
  const std::string old_text = "127.0.0.1 localhost\n10.0.0.5 nas\n# a long line of the old text\n";
  const std::string new_text = "127.0.0.1 a.test\n";
  const std::string padded = new_text + std::string(old_text.size() - new_text.size(), '\n');
  // Stopped after the cut: the new text whole, and the record left.
  const base::ForeignWrite stopped{
      .record = records / "hosts.record", .in_place = true, .stop_after = old_text.size() + 1};
  for (size_t put_back = 0; put_back < old_text.size(); ++put_back) {
    for (const bool line_feeds : {false, true}) {
      SCOPED_TRACE(std::to_string(put_back) + " old bytes put back" +
                   (line_feeds ? " over line feeds" : ""));
      write_file(file, old_text);
      ASSERT_FALSE(base::write_foreign_file(file, new_text, stopped).ok());
      ASSERT_EQ(read_file(file), new_text);
      const std::string& under = line_feeds ? padded : new_text;
      const std::string left =
          old_text.substr(0, put_back) + (put_back < under.size() ? under.substr(put_back) : "");
      auto fd =
          base::open_file(file, {.access = base::Access::Write, .create = base::Create::Truncate});
      ASSERT_TRUE(fd.ok());
      ASSERT_TRUE(base::write_all(fd->get(), left).ok());
      ASSERT_TRUE(base::settle_foreign_write(file, stopped.record).ok());
      EXPECT_EQ(read_file(file), old_text);
      EXPECT_FALSE(fs::exists(stopped.record));
    }
  }
}

// A hosts file of 34 MiB (a large blocking list) written in place and
// stopped leaves a record of its old and new text, over 64 MiB: it is read
// whole, and the file put right.
TEST(ForeignFile, ARecordOfALargeFileIsReadWhole) {
  TempDir dir;
  TempDir records;
  const fs::path file = dir / "hosts";
  std::string old_text;
  for (int i = 0; old_text.size() < (size_t{34} << 20); ++i) {
    old_text += "0.0.0.0 ads-" + std::to_string(i) + ".example.test\n";
  }
  const std::string new_text = "127.0.0.1 a.test\n" + old_text;
  write_file(file, old_text);
  const base::ForeignWrite stopped{
      .record = records / "hosts.record", .in_place = true, .stop_after = 100};
  ASSERT_FALSE(base::write_foreign_file(file, new_text, stopped).ok());
  ASSERT_GT(fs::file_size(stopped.record), size_t{64} << 20);
  auto settled = base::settle_foreign_write(file, stopped.record);
  ASSERT_TRUE(settled.ok()) << settled.error();
  EXPECT_TRUE(read_file(file) == old_text) << "the old text is back";
  EXPECT_FALSE(fs::exists(stopped.record));
}

// A record that cannot be used is set aside beside itself, and the file is
// taken as it stands: the next write goes on as for a file without one.
TEST(ForeignFile, ARecordThatCannotBeUsedIsSetAsideAndTheWriteGoesOn) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // over the record of a stopped write
  };
  const std::vector<Case> cases = {
      {"a named pipe",
       [](const fs::path& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       }},
      {"a link to a device",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink("/dev/zero", p);
       }},
      {"a link to a record",
       [](const fs::path& p) {
         fs::rename(p, p.string() + ".elsewhere");
         fs::create_symlink(p.string() + ".elsewhere", p);
       }},
      {"a folder",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directories(p / "inside");
       }},
      {"larger than any record",
       [](const fs::path& p) {
         auto fd =
             base::open_file(p, {.access = base::Access::Write, .create = base::Create::Truncate});
         ASSERT_TRUE(fd.ok());
         ASSERT_EQ(::ftruncate(fd->get(), off_t{300} << 20), 0);  // sparse: no room taken
       }},
      {"not a record", [](const fs::path& p) { write_file(p, "varnoke write in place 1\n1 2"); }},
      {"another user's (or, for a user, one it may not read)",
       [](const fs::path& p) {
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         } else {
           ASSERT_EQ(::chmod(p.c_str(), 0), 0);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir records;
    const fs::path file = dir / "hosts";
    const fs::path record = records / "hosts.record";
    write_file(file, "old\n");
    // A write stopped before its first byte: the file intact, its record left.
    ASSERT_FALSE(base::write_foreign_file(file, "new\n",
                                          {.record = record, .in_place = true, .stop_after = 0})
                     .ok());
    c.make(record);
    auto settled = base::settle_foreign_write(file, record);
    ASSERT_TRUE(settled.ok()) << settled.error();
    EXPECT_EQ(read_file(file), "old\n");
    std::vector<std::string> left = names_in(records.path());
    std::erase(left, "hosts.record.elsewhere");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("hosts.record.corrupt-", 0), 0u) << left[0];
    ASSERT_TRUE(base::write_foreign_file(file, "new\n", {.record = record, .in_place = true}).ok());
    EXPECT_EQ(read_file(file), "new\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(record)));
  }
}

// A small file system of its own, filled up: only root may mount one.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmpfs_.mounted()) GTEST_SKIP() << tmpfs_.why_not();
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
  ScopedMount tmpfs_{disk_.path(), "tmpfs", "size=64k,mode=0755"};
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

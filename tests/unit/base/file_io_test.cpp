// Whole-file reads, atomic and in-place writes, and setting a file aside.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ino;
}

TEST(FileIo, ReadTellsMissingFromUnreadable) {
  TempDir dir;
  auto missing = base::read_file_bytes(dir / "none");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  auto folder = base::read_file_bytes(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");

  write_file(dir / "f", std::string("a\0\r\n\xff", 5));
  auto bytes = base::read_file_bytes(dir / "f");
  ASSERT_TRUE(bytes.ok() && bytes->has_value());
  EXPECT_EQ(**bytes, std::string("a\0\r\n\xff", 5));
}

TEST(FileIo, AtomicWriteReplacesWholeAndKeepsMode) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  ASSERT_TRUE(base::write_file_atomic(file, "first").ok());
  ::chmod(file.c_str(), 0640);
  const ino_t before = inode_of(file);
  ASSERT_TRUE(base::write_file_atomic(file, "second").ok());
  EXPECT_EQ(read_file(file), "second");
  EXPECT_NE(inode_of(file), before);  // a new file took the name
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";

  auto failed = base::write_file_atomic(dir / "no-folder" / "x", "y");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

TEST(FileIo, InPlaceWriteKeepsTheInode) {
  TempDir dir;
  const fs::path file = dir / "hosts";
  write_file(file, "a much longer old content\n");
  const ino_t before = inode_of(file);
  ASSERT_TRUE(base::write_file_in_place(file, "short\n").ok());
  EXPECT_EQ(read_file(file), "short\n");
  EXPECT_EQ(inode_of(file), before);

  ASSERT_TRUE(base::write_file_in_place(dir / "new", "n").ok());
  EXPECT_EQ(read_file(dir / "new"), "n");
}

TEST(FileIo, SetAsideKeepsTheBytesUnderANewName) {
  TempDir dir;
  write_file(dir / "vhosts.json", "[broken");
  auto first = base::set_file_aside(dir / "vhosts.json");
  ASSERT_TRUE(first.ok()) << first.error();
  write_file(dir / "vhosts.json", "[broken again");
  auto second = base::set_file_aside(dir / "vhosts.json");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(*first, *second);
  EXPECT_FALSE(fs::exists(dir / "vhosts.json"));
  EXPECT_EQ(first->filename().string().rfind("vhosts.json.corrupt-", 0), 0u);
  EXPECT_EQ(read_file(*first), "[broken");
  EXPECT_EQ(read_file(*second), "[broken again");
}

}  // namespace
}  // namespace varnoke::test

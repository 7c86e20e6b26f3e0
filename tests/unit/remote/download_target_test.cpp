// The local file a download lands in: parts written at their offsets, the
// file in place only once committed, nothing left behind otherwise.
#include <gtest/gtest.h>

#include <thread>

#include "remote/download_target.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// The names in `folder`, whatever they are.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(DownloadTarget, TwoPartsAtTheirOffsetsLandByteForByte) {
  TempDir dir("varnoke-target");
  const fs::path file = dir / "sub" / "file.bin";
  std::string first(3 * 1024 * 1024 + 7, '\0');
  std::string second(5 * 1024 * 1024 + 3, '\0');
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>(i * 7);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>(i * 13 + 1);
  remote::DownloadTarget target(file);
  {
    // The second part arrives first, from another thread, in pieces.
    std::jthread other([&] {
      remote::ByteSink sink = target.sink_from(first.size());
      for (size_t at = 0; at < second.size(); at += 100000) {
        ASSERT_TRUE(sink(std::string_view(second).substr(at, 100000)));
      }
    });
    remote::ByteSink sink = target.sink_from(0);
    for (size_t at = 0; at < first.size(); at += 65536) {
      ASSERT_TRUE(sink(std::string_view(first).substr(at, 65536)));
    }
  }
  EXPECT_FALSE(fs::exists(file));  // not before the commit
  ASSERT_TRUE(target.commit());
  EXPECT_TRUE(read_file(file) == first + second);
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"file.bin"});
}

TEST(DownloadTarget, CommitWithNothingWrittenMakesAnEmptyFile) {
  TempDir dir("varnoke-target");
  const fs::path file = dir / "empty.bin";
  remote::DownloadTarget target(file);
  ASSERT_TRUE(target.commit());
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(DownloadTarget, WhatIsNotCommittedLeavesNothingBehind) {
  TempDir dir("varnoke-target");
  // A failure before the first byte: not even the folder is made.
  const fs::path never = dir / "never" / "x.bin";
  { remote::DownloadTarget target(never); }
  EXPECT_FALSE(fs::exists(never.parent_path()));
  // A failure midway: the temporary goes, an older file stays as it was.
  const fs::path file = dir / "kept.bin";
  write_file(file, "old");
  {
    remote::DownloadTarget target(file);
    ASSERT_TRUE(target.sink_from(0)("new bytes"));
  }
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kept.bin"});
  // A failure midway into folders made for the file: they go with it.
  {
    remote::DownloadTarget target(dir / "new" / "deeper" / "x.bin");
    ASSERT_TRUE(target.sink_from(0)("new bytes"));
    EXPECT_TRUE(fs::is_directory(dir / "new" / "deeper"));
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kept.bin"});
}

// A path that names no file (it ends in "/", where a folder is or none) is
// refused before anything is made, and the folders made for a file that
// cannot be made in them (a name too long) go again.
TEST(DownloadTarget, WhatCannotBeMadeLeavesNoFolder) {
  TempDir dir("varnoke-target");
  fs::create_directories(dir / "present");
  const std::string folder = "Is a directory (os error 21)";
  const struct {
    fs::path path;
    std::string error;
  } cases[] = {
      {dir / "missing/", folder},
      {dir / "missing" / "deeper/", folder},
      {dir / "present/", folder},
      {dir / "missing" / "deeper" / std::string(300, 'n'), "File name too long (os error 36)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    remote::DownloadTarget target(c.path);
    const Status written = target.sink_from(0)("bytes");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), c.error);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"present"});
    const Status committed = target.commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), c.error);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"present"});
    EXPECT_TRUE(fs::is_empty(dir / "present"));
  }
}

TEST(DownloadTarget, AFolderThatCannotBeMadeIsTold) {
  TempDir dir("varnoke-target");
  write_file(dir / "plain", "a file where the folder should be");
  remote::DownloadTarget target(dir / "plain" / "sub" / "x.bin");
  const Status written = target.sink_from(0)("bytes");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("Not a directory"), std::string::npos) << written.error();
  const Status committed = target.commit();
  ASSERT_FALSE(committed);
  EXPECT_NE(committed.error().find("Not a directory"), std::string::npos) << committed.error();
}

}  // namespace
}  // namespace varnoke::test

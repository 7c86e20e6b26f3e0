// The local side of the file manager through the runner: listing a folder
// and deleting files, folders and links.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <set>

#include "support/invoker.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// Nine things are made in the folder and eight are expected back: .DS_Store is left out of the
// listing.
TEST(LocalFiles, ListsAFolder) {
  TestInstall site("varnoke-local");
  auto runner = site.runner();
  const fs::path dir = site.root / "dir";
  fs::create_directories(dir / "zeta");
  fs::create_directories(dir / "target");
  write_file(dir / "b.txt", "bb");
  write_file(dir / "A.txt", "a");
  // These two differ only in case, so the test needs a file system that tells them apart.
  write_file(dir / "Readme", "1");
  write_file(dir / "README", "22");
  write_file(dir / ".DS_Store", "x");
  write_file(dir / "back\\slash", "xyz");
  // The link points to a folder but is expected among the files, since the listing describes the
  // link itself.
  fs::create_symlink(dir / "target", dir / "link");
  // A file last written before 1970.
  timeval old[2] = {{-100, 0}, {-100, 0}};
  // The time is 100 seconds before the epoch. It must come back as 0, not as a negative number or
  // one wrapped round to a huge unsigned value.
  ASSERT_EQ(::utimes((dir / "A.txt").c_str(), old), 0);

  const Json listed = runner->value("list_local_dir", {{"path", dir.string()}});
  std::vector<std::string> names;
  for (const Json& e : listed) names.push_back(e["name"]);
  // Folders, then names without regard to case; equal names keep the folder's order.
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[0], "target");
  EXPECT_EQ(names[1], "zeta");
  EXPECT_EQ(names[2], "A.txt");
  EXPECT_EQ(names[3], "b.txt");
  EXPECT_EQ(names[4], "back\\slash");
  EXPECT_EQ(names[5], "link");
  // The two names are equal without regard to case, and the order in which a folder hands out its
  // entries is not fixed, so they are compared as a set.
  EXPECT_EQ((std::set<std::string>{names[6], names[7]}),
            (std::set<std::string>{"Readme", "README"}));
  for (const Json& e : listed) {
    EXPECT_EQ(e["path"], (dir / e["name"].get<std::string>()).string());
    if (e["name"] == "A.txt") {
      EXPECT_EQ(e["lastModified"], 0);
    }
    if (e["name"] == "b.txt") {
      EXPECT_EQ(e["size"], 2);
      EXPECT_GT(e["lastModified"].get<uint64_t>(), 1600000000u);
    }
    if (e["name"] == "link") {
      EXPECT_EQ(e["isDir"], false);
      // The size of a symbolic link is the length of the path it holds, not the size of what it
      // points to.
      EXPECT_EQ(e["size"], (dir / "target").string().size());
    }
    if (e["name"] == "zeta") {
      EXPECT_EQ(e["isDir"], true);
      EXPECT_EQ(e["size"], 0);
    }
  }
  // Comparing the text also fixes the order of the keys, which a comparison of Json values would
  // not show. The time is taken from the answer because it cannot be known beforehand.
  EXPECT_EQ(listed[0].dump(), R"({"name":"target","path":")" + (dir / "target").string() +
                                  R"(","isDir":true,"size":0,"lastModified":)" +
                                  std::to_string(listed[0]["lastModified"].get<uint64_t>()) + "}");

  // The slash at the end must not be doubled in the paths of the entries, or the two answers would
  // differ.
  EXPECT_EQ(runner->value("list_local_dir", {{"path", dir.string() + "/"}}), listed);
  // A path that is a file gives an empty list, while a missing path is an error.
  EXPECT_EQ(runner->value("list_local_dir", {{"path", (dir / "b.txt").string()}}), Json::array());
  EXPECT_EQ(runner->error("list_local_dir", {{"path", (dir / "missing").string()}}),
            "Đường dẫn không tồn tại: " + (dir / "missing").string());
  bool has_etc = false;
  // An empty path stands for the root folder, where /etc is expected.
  for (const Json& e : runner->value("list_local_dir", {{"path", ""}})) {
    has_etc = has_etc || e["path"] == "/etc";
  }
  EXPECT_TRUE(has_etc);
}

TEST(LocalFiles, DeletesWithoutFollowingLinks) {
  TestInstall site("varnoke-local");
  auto runner = site.runner();
  const fs::path outside = site.root / "outside";
  write_file(outside / "keep.txt", "keep");
  const fs::path tree = site.root / "tree";
  write_file(tree / "a" / "b" / "c.txt", "c");
  // One link lies inside the tree and one is deleted by its own path, so both the walk through a
  // tree and the direct delete are tried.
  fs::create_symlink(outside, tree / "a" / "out");
  fs::create_symlink(outside, site.root / "link");

  EXPECT_EQ(runner->value("delete_local", {{"path", (site.root / "link").string()}}),
            "Đã xoá thành công");
  // symlink_status looks at the link itself. Plain fs::exists follows it and would also call a
  // link gone that was left pointing to nothing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(site.root / "link")));
  EXPECT_EQ(runner->value("delete_local", {{"path", tree.string()}}), "Đã xoá thành công");
  EXPECT_FALSE(fs::exists(tree));
  // Both links led to this folder, so the file would be lost if either delete had followed one.
  EXPECT_EQ(read_file(outside / "keep.txt"), "keep");
  EXPECT_EQ(runner->value("delete_local", {{"path", (outside / "keep.txt").string()}}),
            "Đã xoá thành công");
  EXPECT_FALSE(fs::exists(outside / "keep.txt"));
  EXPECT_EQ(runner->error("delete_local", {{"path", (site.root / "missing").string()}}),
            "File/Thư mục không tồn tại");
}

TEST(LocalFiles, DeleteRefusesDotPartsBeforeRemovingAnything) {
  TestInstall site("varnoke-local");
  auto runner = site.runner();
  const fs::path tree = site.root / "tree";
  write_file(tree / "a" / "b" / "c.txt", "c");
  write_file(tree / "top.txt", "top");
  // "tree/a/.." spells tree itself, "tree/a/." the folder a: neither is emptied.
  for (const std::string& path : {(tree / "a" / "..").string(), (tree / "a" / ".").string(),
                                  (tree / "a/../a").string(), (tree / "a/./b").string()}) {
    // Joining paths with "/" does not resolve the dots, so the command receives them as written,
    // and the error repeats the path in that form.
    EXPECT_EQ(runner->error("delete_local", {{"path", path}}),
              "Đường dẫn không được chứa \".\" hay \"..\": " + path);
  }
  // The refusal has to come before the first removal, so the files must still be whole after all
  // four tries.
  EXPECT_EQ(read_file(tree / "a" / "b" / "c.txt"), "c");
  EXPECT_EQ(read_file(tree / "top.txt"), "top");
  // A file the system will not let go of.
  const std::string error = runner->error("delete_local", {{"path", "/proc/self/status"}});
  EXPECT_EQ(error, "Lỗi xoá file: Operation not permitted (os error 1)");
}

}  // namespace
}  // namespace varnoke::test

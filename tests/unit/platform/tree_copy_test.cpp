// A tree copy's rule for the links it meets: those that stay inside the tree
// are copied as what they point to; the others (out of the tree, to nothing,
// back up into a folder being copied) are left out or made again as links,
// and named either way.
#include "platform/tree_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// What is at `path`: "file:<content>", "folder", "link:<target>", or ""
// when nothing is.
std::string what_is(const fs::path& path) {
  const fs::file_status status = fs::symlink_status(path);
  if (fs::is_symlink(status)) return "link:" + fs::read_symlink(path).string();
  if (fs::is_directory(status)) return "folder";
  if (fs::is_regular_file(status)) return "file:" + read_file(path);
  return "";
}

TEST(TreeCopy, LinksInsideAreCopiedAndTheOthersGoByTheRule) {
  TempDir tmp;
  const fs::path base = fs::canonical(tmp.path());  // the targets the copy writes are resolved
  const fs::path src = base / "src";
  const std::string outside = (base / "outside.txt").string();
  write_file(src / "file.txt", "data");
  write_file(src / "sub" / "inner.txt", "inner");
  write_file(outside, "out");
  const struct {
    std::string target;
    std::string name;
  } links[] = {
      {"file.txt", "in_file"},
      {(src / "file.txt").string(), "in_absolute"},
      {"sub", "in_folder"},
      {"../file.txt", "sub/in_parent"},
      {"../outside.txt", "out_relative"},
      {outside, "out_absolute"},
      {"sub/../../outside.txt", "out_through_sub"},
      {"nowhere", "dangling"},
      {"..", "sub/up"},
      {".", "here"},
  };
  for (const auto& l : links) fs::create_symlink(l.target, src / l.name);

  const std::string file = "file:data";
  const struct {
    std::string name;
    std::string left_out;  // what the copy holds under LeaveOthersOut
    std::string kept;      // and under KeepOthersAsLinks
    bool named;            // listed in the copy's links
  } cases[] = {
      {"in_file", file, file, false},
      {"in_absolute", file, file, false},
      {"in_folder", "folder", "folder", false},
      {"in_folder/inner.txt", "file:inner", "file:inner", false},
      {"sub/in_parent", file, file, false},
      {"in_folder/in_parent", file, file, false},
      // A relative target out of the tree becomes the absolute path it reaches.
      {"out_relative", "", "link:" + outside, true},
      {"out_absolute", "", "link:" + outside, true},
      {"out_through_sub", "", "link:" + outside, true},
      // Targets that stay inside the tree are kept as written.
      {"dangling", "", "link:nowhere", true},
      {"sub/up", "", "link:..", true},
      {"in_folder/up", "", "link:..", true},
      {"here", "", "link:.", true},
  };
  for (const platform::LinkRule rule :
       {platform::LinkRule::LeaveOthersOut, platform::LinkRule::KeepOthersAsLinks}) {
    const bool keep = rule == platform::LinkRule::KeepOthersAsLinks;
    SCOPED_TRACE(keep ? "KeepOthersAsLinks" : "LeaveOthersOut");
    const fs::path to = base / (keep ? "kept" : "left");
    const platform::TreeCopy copied = platform::copy_tree(src, to, {.links = rule});
    EXPECT_FALSE(copied.failure);
    std::vector<fs::path> named;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(what_is(to / c.name), keep ? c.kept : c.left_out);
      if (c.named) named.push_back(src / c.name);
    }
    std::vector<fs::path> listed = copied.links;
    std::sort(listed.begin(), listed.end());
    std::sort(named.begin(), named.end());
    EXPECT_EQ(listed, named);
    // The source is left as it was.
    EXPECT_EQ(what_is(src / "out_relative"), "link:../outside.txt");
  }
}

}  // namespace
}  // namespace varnoke::test

#pragma once

#include <filesystem>
#include <optional>
#include <vector>

// Copying a folder tree, with a named rule for the links met on the way.
namespace varnoke::platform {

// What a copy does with a symbolic link. Under every rule a link whose
// target lies inside the tree being copied is copied as what it points to (a
// file, or a folder that is not one of the folders being copied above it).
// The rules differ for the others: links that point out of the tree, to
// nothing, or back up into a folder being copied.
enum class LinkRule {
  // Left out.
  LeaveOthersOut,
  // Made again as links to the same place: a target that stays inside the
  // tree, or an absolute one, as it is; a relative target that leaves the
  // tree as the absolute path it reaches from the link's folder.
  KeepOthersAsLinks,
};

// What a copy does with an entry that is neither a regular file, a folder
// nor a link (a named pipe, a device, a socket), or a link to one.
enum class SpecialRule { Fail, LeaveOut };

struct TreeCopyOptions {
  LinkRule links = LinkRule::LeaveOthersOut;
  SpecialRule special = SpecialRule::Fail;
  bool check_only = false;  // walk, list every folder and open every file; write nothing
};

// Where a copy stopped: the entry (as walked) and where it was going, and the
// system's error number.
struct TreeCopyFailure {
  enum class Step { Read, MakeFolder, CopyFile, MakeLink };
  Step step;
  std::filesystem::path from;
  std::filesystem::path to;
  int error = 0;
};

struct TreeCopy {
  // The links not copied as what they point to (left out or kept as links,
  // by the rule), and folders met again below themselves (left out), as
  // walked: the source joined with the names.
  std::vector<std::filesystem::path> links;
  // The entries SpecialRule::LeaveOut left out.
  std::vector<std::filesystem::path> left_out;
  // The first failure, which ended the copy; what was copied before it stays.
  std::optional<TreeCopyFailure> failure;
};

// Copies the folder `from` (reached through links) into `to`, which is made
// with its missing parents. Files replace same-named files of `to` (never
// written through a link there); whatever else `to` holds stays. A copied
// file keeps its permission bits, and its owner may always read and write it.
TreeCopy copy_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                   const TreeCopyOptions& options);

}  // namespace varnoke::platform

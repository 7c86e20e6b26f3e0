/*
 * Copies a folder tree depth first, or with check_only walks and opens it without writing.
 * copy_tree resolves the source and starts a TreeWalk, whose folder and entries call each other
 * down the tree while file, link and special deal with the other kinds of entry. Each step answers
 * false once a failure is recorded, and that false unwinds the whole walk. The lists gathered so
 * far and the failure leave together through take.
 */
#include "platform/tree_copy.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "base/fd_io.h"
#include "base/unique_fd.h"
#include "platform/file_copy.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace varnoke::platform {
namespace {

using Step = TreeCopyFailure::Step;

// State of one copy: the result being gathered and the chain of folders now open. The chain must
// match the recursion, so folders are entered through `folder`, which pushes and pops it.
class TreeWalk {
 public:
  TreeWalk(const TreeCopyOptions& options, fs::path root)
      : options_(options), root_(std::move(root)) {}

  // Walks an open folder (at `from`) into `to`, unless it is one of the
  // folders being walked above it.
  bool folder(base::UniqueFd dir, const fs::path& from, const fs::path& to) {
    auto info = base::file_info(dir.get());
    if (!info) return fail(Step::Read, from, to, info.error().code);
    // Only folders on the current path count. One reached twice through sibling links is copied
    // twice, while one met below itself is listed and skipped, which ends the loop.
    if (is_open(*info)) {
      out_.links.push_back(from);
      return true;
    }
    open_folders_.emplace_back(info->device, info->inode);
    const bool done = entries(dir.get(), from, to);
    open_folders_.pop_back();
    return done;
  }

  // Moves the result out, so it is the last call on a walk.
  TreeCopy take() { return std::move(out_); }

  bool is_open(const base::FileInfo& info) const {
    for (const auto& [device, inode] : open_folders_) {
      if (device == info.device && inode == info.inode) return true;
    }
    return false;
  }

  // Returns false so that callers can record the failure and stop in one statement.
  bool fail(Step step, const fs::path& from, const fs::path& to, int error) {
    out_.failure = TreeCopyFailure{step, from, to, error};
    return false;
  }

 private:
  bool entries(int dir, const fs::path& from, const fs::path& to) {
    if (!options_.check_only) {
      std::error_code ec;
      fs::create_directories(to, ec);
      if (ec) return fail(Step::MakeFolder, from, to, ec.value());
    }
    auto names = base::folder_names(dir);
    if (!names) return fail(Step::Read, from, to, names.error().code);
    for (const std::string& name : *names) {
      // Looks at the link itself, so that links reach `link` and its rules instead of passing for
      // their targets.
      auto info = base::file_info_at(dir, name, base::Links::Keep);
      if (!info) return fail(Step::Read, from / name, to / name, info.error().code);
      bool done = true;
      if (info->is_folder()) {
        // Should a link replace the folder after the check above, this open fails instead of
        // leading out of the tree.
        auto sub = base::open_file_at(dir, name, {.follow_links = false, .folder = true});
        if (!sub) return fail(Step::Read, from / name, to / name, sub.error().code);
        done = folder(std::move(*sub), from / name, to / name);
      } else if (info->is_regular()) {
        done = file(dir, name, from / name, to / name, false);
      } else if (info->kind == base::FileKind::Link) {
        done = link(dir, name, from / name, to / name);
      } else {
        done = special(from / name, to / name);
      }
      if (!done) return false;
    }
    return true;
  }

  bool special(const fs::path& from, const fs::path& to) {
    if (options_.special == SpecialRule::Fail) return fail(Step::CopyFile, from, to, ENOTSUP);
    out_.left_out.push_back(from);
    return true;
  }

  // `follow`: open what a link points to (the caller checked where it leads).
  bool file(int dir, const std::string& name, const fs::path& from, const fs::path& to,
            bool follow) {
    // A pipe put in the file's place meanwhile must not hold the open.
    auto in = base::open_file_at(dir, name, {.follow_links = follow, .nonblocking = true});
    if (!in) return fail(Step::CopyFile, from, to, in.error().code);
    // Checked again on the open descriptor, since the name may by now lead to something else than
    // what was listed.
    auto info = base::file_info(in->get());
    if (!info) return fail(Step::CopyFile, from, to, info.error().code);
    if (!info->is_regular()) return special(from, to);
    if (auto blocking = base::set_blocking(in->get()); !blocking) {
      return fail(Step::CopyFile, from, to, blocking.error().code);
    }
    if (options_.check_only) return true;
    // Keeps the permission bits and adds owner read and write: 0444 becomes 0644, and 04755 loses
    // its set-user-ID bit and becomes 0755.
    const unsigned mode = (info->mode & 0777) | 0600;
    auto out = base::open_file(to, {.access = base::Access::Write,
                                    .create = base::Create::Truncate,
                                    .follow_links = false,
                                    .mode = mode});
    if (!out) return fail(Step::CopyFile, from, to, out.error().code);
    // The mode given at opening is cut by the umask and ignored for a file that already existed,
    // so it is set again here.
    base::IoStatus copied = base::set_mode(out->get(), mode);
    if (copied) copied = copy_file_data(in->get(), out->get());
    if (!copied) return fail(Step::CopyFile, from, to, copied.error().code);
    // Closed explicitly because some file systems report a failed write only at close, which a
    // destructor could not pass on.
    if (int error = out->close_now()) return fail(Step::CopyFile, from, to, error);
    return true;
  }

  // A link: what it points to when that lies inside the tree, else as the
  // rule says.
  bool link(int dir, const std::string& name, const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // Resolves the whole chain of links, so a link to an inside link that leads outside counts as
    // outside. A dangling link fails here and goes to other_link.
    const fs::path target = fs::canonical(from, ec);
    if (ec || !path_is_under(target, root_)) return other_link(from, to);
    auto info = base::file_info_at(dir, name);
    if (!info) return other_link(from, to);
    if (info->is_folder()) {
      if (is_open(*info)) return other_link(from, to);  // back up: a loop
      auto sub = base::open_file_at(dir, name, {.folder = true});
      if (!sub) return fail(Step::Read, from, to, sub.error().code);
      return folder(std::move(*sub), from, to);
    }
    if (info->is_regular()) return file(dir, name, from, to, true);
    // A link to a pipe or a device: named with the links when left out.
    if (options_.special == SpecialRule::Fail) return fail(Step::CopyFile, from, to, ENOTSUP);
    out_.links.push_back(from);
    return true;
  }

  // A link out of the tree, to nothing, or back up.
  bool other_link(const fs::path& from, const fs::path& to) {
    // Listed before the rule is looked at, so kept links and those seen by check_only appear too.
    out_.links.push_back(from);
    if (options_.links == LinkRule::LeaveOthersOut || options_.check_only) return true;
    std::error_code ec;
    const fs::path raw = fs::read_symlink(from, ec);
    if (ec) return fail(Step::Read, from, to, ec.value());
    fs::path target = raw;
    if (raw.is_relative()) {
      const fs::path folder = fs::canonical(from.parent_path(), ec);
      if (ec) return fail(Step::Read, from, to, ec.value());
      // With root /src/app, a link in /src/app/conf to ../../shared/x reaches /src/shared/x and is
      // written as that absolute path; one to ../lib reaches /src/app/lib and stays relative,
      // pointing into the copy.
      const fs::path reached = (folder / raw).lexically_normal();
      if (!path_is_under(reached, root_)) target = reached;
    }
    // Does not replace: an entry already at `to` ends the copy with a MakeLink failure.
    fs::create_symlink(target, to, ec);
    if (ec) return fail(Step::MakeLink, from, to, ec.value());
    return true;
  }

  const TreeCopyOptions options_;
  const fs::path root_;  // the source, resolved
  TreeCopy out_;
  // Device and inode together identify a folder whatever path led to it.
  std::vector<std::pair<uint64_t, uint64_t>> open_folders_;  // on the current path
};

}  // namespace

TreeCopy copy_tree(const fs::path& from, const fs::path& to, const TreeCopyOptions& options) {
  std::error_code ec;
  fs::path root = fs::canonical(from, ec);
  // Built before `ec` is checked so that early failures are reported through the same result;
  // `root` is then not used for walking.
  TreeWalk walk(options, root);
  if (ec) {
    walk.fail(Step::Read, from, to, ec.value());
    return walk.take();
  }
  // The walk opens the resolved root but is given `from` as the caller wrote it, so reported paths
  // keep that spelling.
  auto dir = base::open_file(root, {.folder = true});
  if (!dir) {
    walk.fail(Step::Read, from, to, dir.error().code);
    return walk.take();
  }
  (void)walk.folder(std::move(*dir), from, to);
  return walk.take();
}

}  // namespace varnoke::platform

#include "platform/folder_move.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/fd_io.h"
#include "base/unique_fd.h"

namespace fs = std::filesystem;

namespace varnoke::platform {
namespace {

using base::UniqueFd;

// One folder of each side, shared by the steps that happened in it.
using SharedFd = std::shared_ptr<const UniqueFd>;

// A step of a merge, kept so that a failure can take it back.
struct MergeStep {
  SharedFd from;
  SharedFd to;
  std::string name;
  bool swapped = false;  // exchanged with a same-named file of `to`
};

class Merge {
 public:
  std::optional<MoveFailure> run(const SharedFd& from, const SharedFd& to,
                                 const fs::path& shown_to) {
    auto failed = merge_at(from, to, shown_to);
    if (failed) take_back();
    return failed;
  }

 private:
  std::optional<MoveFailure> merge_at(const SharedFd& from, const SharedFd& to,
                                      const fs::path& shown_to) {
    auto listed = base::folder_names(from->get());
    if (!listed) return MoveFailure{shown_to, listed.error().code};
    std::vector<std::string> names = std::move(*listed);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      struct stat info {};
      if (::fstatat(from->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return MoveFailure{shown_to / name, errno};
      }
      if (::renameat2(from->get(), name.c_str(), to->get(), name.c_str(), RENAME_NOREPLACE) == 0) {
        steps_.push_back({from, to, name});
        continue;
      }
      if (errno != EEXIST) return MoveFailure{shown_to / name, errno};
      if (!S_ISDIR(info.st_mode)) {
        if (auto failed = replace_file(from, to, name, shown_to)) return failed;
        continue;
      }
      auto inner_to = std::make_shared<const UniqueFd>(
          ::openat(to->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!*inner_to) return MoveFailure{shown_to / name, errno == ELOOP ? ENOTDIR : errno};
      auto inner_from = std::make_shared<const UniqueFd>(
          ::openat(from->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!*inner_from) return MoveFailure{shown_to / name, errno};
      if (auto failed = merge_at(inner_from, inner_to, shown_to / name)) return failed;
    }
    return std::nullopt;
  }

  // A file (or link) of `from` over the same name in `to`: swapped, so the
  // one it replaces can come back. A folder there is never replaced.
  std::optional<MoveFailure> replace_file(const SharedFd& from, const SharedFd& to,
                                          const std::string& name, const fs::path& shown_to) {
    struct stat there {};
    if (::fstatat(to->get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
      return MoveFailure{shown_to / name, errno};
    }
    if (S_ISDIR(there.st_mode)) return MoveFailure{shown_to / name, EISDIR};
    if (::renameat2(from->get(), name.c_str(), to->get(), name.c_str(), RENAME_EXCHANGE) == 0) {
      steps_.push_back({from, to, name, true});
      return std::nullopt;
    }
    if (errno != EINVAL && errno != ENOTSUP) return MoveFailure{shown_to / name, errno};
    // A file system that cannot swap: the file is replaced, and a take-back
    // can only move the new one out again.
    if (::renameat(from->get(), name.c_str(), to->get(), name.c_str()) != 0) {
      return MoveFailure{shown_to / name, errno};
    }
    steps_.push_back({from, to, name});
    return std::nullopt;
  }

  // Undoes the steps, the last first. Best effort: a step that cannot be
  // undone stays done.
  void take_back() {
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
      const char* name = step->name.c_str();
      (void)::renameat2(step->to->get(), name, step->from->get(), name,
                        step->swapped ? RENAME_EXCHANGE : RENAME_NOREPLACE);
    }
    steps_.clear();
  }

  std::vector<MergeStep> steps_;
};

}  // namespace

Result<bool> move_folder_if_absent(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  return make_error(base::os_error_message(errno));
}

std::optional<MoveFailure> merge_folder(const fs::path& from, const fs::path& to,
                                        const fs::path& shown_to) {
  auto to_fd = std::make_shared<const UniqueFd>(
      ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!*to_fd) return MoveFailure{shown_to, errno == ELOOP ? ENOTDIR : errno};
  auto from_fd = std::make_shared<const UniqueFd>(
      ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!*from_fd) return MoveFailure{shown_to, errno};
  return Merge().run(from_fd, to_fd, shown_to);
}

}  // namespace varnoke::platform

#include "platform/folder_move.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/fd_io.h"
#include "base/unique_fd.h"

namespace fs = std::filesystem;

namespace varnoke::platform {
namespace {

using base::UniqueFd;

std::optional<MoveFailure> merge_at(int from, int to, const fs::path& shown_to) {
  auto names = base::folder_names(from);
  if (!names) return MoveFailure{shown_to, names.error().code};
  for (const std::string& name : *names) {
    struct stat info {};
    if (::fstatat(from, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return MoveFailure{shown_to / name, errno};
    }
    if (!S_ISDIR(info.st_mode)) {
      // A rename replaces a file or a link at the target, never its target.
      if (::renameat(from, name.c_str(), to, name.c_str()) != 0) {
        return MoveFailure{shown_to / name, errno};
      }
      continue;
    }
    if (::renameat2(from, name.c_str(), to, name.c_str(), RENAME_NOREPLACE) == 0) continue;
    if (errno != EEXIST) return MoveFailure{shown_to / name, errno};
    UniqueFd inner_to(::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner_to) return MoveFailure{shown_to / name, errno == ELOOP ? ENOTDIR : errno};
    UniqueFd inner_from(
        ::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner_from) return MoveFailure{shown_to / name, errno};
    if (auto failed = merge_at(inner_from.get(), inner_to.get(), shown_to / name)) return failed;
  }
  return std::nullopt;
}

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
  UniqueFd to_fd(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!to_fd) return MoveFailure{shown_to, errno == ELOOP ? ENOTDIR : errno};
  UniqueFd from_fd(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!from_fd) return MoveFailure{shown_to, errno};
  return merge_at(from_fd.get(), to_fd.get(), shown_to);
}

}  // namespace varnoke::platform

#include "installer/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "platform/remove_tree.h"

namespace fs = std::filesystem;

namespace varnoke::installer {
namespace {

using base::UniqueFd;

constexpr const char* kStagingFolder = "binaries/.partial";

// Staging folders are named "<pid>-<label>-XXXXXX"; those of a process that
// is gone were left by a crash and are removed.
void remove_abandoned(const fs::path& root) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t dash = name.find('-');
    if (dash == 0 || dash == std::string::npos) continue;
    if (name.find_first_not_of("0123456789") != dash) continue;
    const long pid = std::strtol(name.c_str(), nullptr, 10);
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    if (auto removed = platform::remove_tree(it->path()); !removed) {
      log::line("DEBUG: could not remove the abandoned staging folder " + it->path().string() +
                ": " + removed.error());
    }
  }
}

std::vector<std::string> entry_names(int dir_fd, int* error) {
  std::vector<std::string> names;
  int copy = ::dup(dir_fd);
  if (copy < 0) {
    *error = errno;
    return names;
  }
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    *error = errno;
    ::close(copy);
    return names;
  }
  ::rewinddir(dir);
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      *error = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::optional<MoveFailure> merge_at(int from, int to, const fs::path& shown_to) {
  int error = 0;
  const std::vector<std::string> names = entry_names(from, &error);
  if (error != 0) return MoveFailure{shown_to, error};
  for (const std::string& name : names) {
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

Result<StagingDir> StagingDir::create(const fs::path& data_dir, std::string_view label) {
  const fs::path root = data_dir / kStagingFolder;
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return make_error(base::os_error_message(ec));
  remove_abandoned(root);
  std::string pattern =
      (root / (std::to_string(::getpid()) + "-" + std::string(label) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return make_error(base::os_error_message(errno));
  return StagingDir(fs::path(pattern));
}

StagingDir::~StagingDir() {
  if (path_.empty()) return;
  if (auto removed = platform::remove_tree(path_); !removed) {
    log::line("DEBUG: could not remove the staging folder " + path_.string() + ": " +
              removed.error());
  }
}

StagingDir::StagingDir(StagingDir&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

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

}  // namespace varnoke::installer

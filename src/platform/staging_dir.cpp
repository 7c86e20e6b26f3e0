#include "platform/staging_dir.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/fd_io.h"
#include "base/log.h"
#include "platform/remove_tree.h"

namespace fs = std::filesystem;

namespace varnoke::platform {
namespace {

// Staging folders are named "<pid>-<label>-XXXXXX" (the PID only keeps the
// names of different processes apart) and each is held locked (flock on the
// folder) by the work that fills it, from its creation until it is
// removed. A lock tells a live one in any process namespace, or on
// another machine sharing the folder, which a PID cannot.
bool is_staging_name(std::string_view name) {
  const size_t dash = name.find('-');
  return dash != 0 && dash != std::string_view::npos &&
         name.find_first_not_of("0123456789") == dash;
}

// What trying the lock of a staging folder gave.
struct Hold {
  enum class State {
    Locked,  // ours now, and still the folder at that name
    Taken,   // another holds it, or the folder is no longer at that name
    Unknown  // it could not be opened or locked (a file system without locks)
  };
  State state = State::Unknown;
  base::UniqueFd lock;  // when Locked: closing it lets the lock go
};

Hold try_hold(const fs::path& folder) {
  auto fd = base::open_file(folder, {.follow_links = false, .folder = true, .nonblocking = true});
  // A sweep may have removed the folder before it could be opened.
  if (!fd && fd.error().code == ENOENT) return {Hold::State::Taken, {}};
  if (!fd) return {};
  auto locked = base::try_lock_exclusive(fd->get());
  if (!locked) return {};
  if (!*locked) return {Hold::State::Taken, {}};
  // A sweep may have removed the folder between the open and the lock.
  auto held = base::file_info(fd->get());
  auto named = base::file_info(folder, base::Links::Keep);
  if (!held || !named || !named->same_file(*held)) return {Hold::State::Taken, {}};
  return {Hold::State::Locked, std::move(*fd)};
}

// Removes the staging folders that no one holds: a crashed or killed
// program left them. One whose lock cannot be tried stays.
void remove_abandoned(const fs::path& root) {
  auto names = base::folder_names(root);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!is_staging_name(name)) continue;
    const fs::path abandoned = root / name;
    Hold hold = try_hold(abandoned);
    if (hold.state != Hold::State::Locked) continue;
    if (auto removed = remove_tree(abandoned); !removed) {
      log::line("DEBUG: could not remove the abandoned staging folder " + abandoned.string() +
                ": " + removed.error());
    }
  }
}

}  // namespace

Result<StagingDir> StagingDir::create(const fs::path& root, std::string_view label,
                                      const std::function<void(const fs::path&)>& before_hold) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return make_error(base::os_error_message(ec));
  remove_abandoned(root);
  const std::string prefix = std::to_string(::getpid()) + "-" + std::string(label) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto made = base::make_private_folder(root, prefix);
    if (!made) return made.take_error();
    if (before_hold) before_hold(*made);
    Hold hold = try_hold(*made);
    // Where the file system has no locks, no sweep can take the folder either.
    if (hold.state != Hold::State::Taken) return StagingDir(std::move(*made), std::move(hold.lock));
    // Another copy's sweep took the new folder for a leftover before it was
    // locked, and removes it or has removed it: another one is made.
  }
  return make_error(base::os_error_message(EEXIST));
}

StagingDir::~StagingDir() {
  if (path_.empty()) return;
  if (auto removed = remove_tree(path_); !removed) {
    log::line("DEBUG: could not remove the staging folder " + path_.string() + ": " +
              removed.error());
  }
}

StagingDir::StagingDir(StagingDir&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::move(other.lock_)) {
  other.path_.clear();
}

}  // namespace varnoke::platform
